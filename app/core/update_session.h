#pragma once

#include "core/address_list.h"
#include "core/installed_state.h"
#include "core/manifest.h"
#include "core/process.h"
#include "core/screen.h"
#include "core/session_log.h"
#include "core/timings.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace velaron {

class DirectoryProvider;
class HttpClient;

struct SessionOptions {
    TransferTimings timings;
    // Where "ayarlar.json" is looked for: beside this program.
    std::function<std::filesystem::path()> executablePath = currentExecutablePath;
};

// One start of the updater: the run's state and its steps, run as plain blocking code on one worker thread.
// The window, when there is one, is reached only through the attached Screen.
class UpdateSession {
public:
    UpdateSession(DirectoryProvider& directories, SessionOptions options = {});
    ~UpdateSession();
    UpdateSession(const UpdateSession&) = delete;
    UpdateSession& operator=(const UpdateSession&) = delete;

    // "Mounted" = a screen is attached. Detaching may happen from any thread at any time.
    void attachScreen(std::shared_ptr<Screen> screen);
    void detachScreen();
    bool mounted() const;

    // The one run per start. Returns only when the process goes on living (no screen, or error shown).
    void startUpdateProcess();

    // --- reporting ---
    void setStatus(const std::string& text, double progress);
    void writeLog(const std::string& message);
    void flushLog();

    // --- housekeeping ---
    std::filesystem::path getWorkDir();
    void openLog(const std::filesystem::path& workDir);
    void acquireInstanceLock(const std::filesystem::path& workDir);
    void releaseInstanceLock();
    void cleanupStaleTempFiles(const std::filesystem::path& workDir);

    // --- tools and disk ---
    ProcessResult runTool(const std::string& tool, const std::vector<std::string>& arguments);
    std::optional<ProcessResult> runToolBestEffort(const std::string& tool, const std::vector<std::string>& arguments);
    std::optional<std::int64_t> freeDiskSpace(const std::filesystem::path& directory);
    void ensureFreeSpace(const std::filesystem::path& directory, std::int64_t required, const std::string& purpose);

    // --- installed state and decisions ---
    void persistInstalledState(const std::filesystem::path& workDir, const InstalledState& state);
    bool updateRequired(const ReleaseArtifact& artifact, const std::string& targetRelativePath, const std::string& key,
                        const std::optional<std::string>& recordedSha256, const std::filesystem::path& workDir);

    // --- downloads ---
    void downloadVerified(const ReleaseArtifact& artifact, HttpClient& client, const std::filesystem::path& file);
    void streamToFile(const ReleaseArtifact& artifact, HttpClient& client, const std::filesystem::path& file);
    void discardCorruptFile(const std::filesystem::path& file);
    std::string uniqueTempSuffix();

    // --- installation ---
    void installFile(HttpClient& client, const ReleaseArtifact& artifact, const std::string& relativeFile,
                     const std::filesystem::path& workDir, double progress);
    std::string moveFailureMessage(const std::string& relativePath, const std::string& targetPath,
                                   const std::exception& error);
    void installRuntime(HttpClient& client, const RuntimeArtifact& artifact, const std::filesystem::path& workDir,
                        const std::optional<InstalledRuntime>& installed);
    void removeRuntimeTree(const std::filesystem::path& workDir, const std::optional<std::string>& executable,
                           const std::string& label);
    void extractZip(const std::string& archivePath, const std::string& targetDirectory);
    void restoreExecutableBits(const std::filesystem::path& workDir);
    void verifyRuntimeTree(const std::filesystem::path& workDir, const RuntimeArtifact& artifact);

    // --- hand-over ---
    bool cevrimdisiBaslat(const std::filesystem::path& workDir, const std::vector<std::string>& failures);
    void launchApp(const std::filesystem::path& workDir, const std::string& runtimeExecutable,
                   const std::string& applicationFile);

    // --- what the screen shows (read by tests and the UI) ---
    double progress() const;
    double fileProgress() const;
    std::string logPath() const;
    std::vector<std::string> manifestUrls() const;
    std::string activeManifestUrl() const;
    bool holdsInstanceLock() const;
    const TransferTimings& timings() const { return options_.timings; }

private:
    // The run up to the hand-over; true when it has asked the screen to end the process.
    bool runUpdate();
    VersionManifest fetchManifest(HttpClient& client, const std::string& url);
    bool updateComponents(const VersionManifest& manifest, const std::filesystem::path& workDir, HttpClient& client);

    std::shared_ptr<Screen> screen() const;
    void setFileProgress(double value);

    DirectoryProvider& directories_;
    SessionOptions options_;

    mutable std::mutex mutex_; // guards the screen pointer and the displayed values
    std::shared_ptr<Screen> screen_;
    double progress_ = 0.0;
    double fileProgress_ = 0.0;
    std::string logPath_;
    std::vector<std::string> manifestUrls_;
    std::string activeManifestUrl_;

    SessionLog log_;
    int lockFd_ = -1;
    std::mt19937 random_{std::random_device{}()};
};

} // namespace velaron
