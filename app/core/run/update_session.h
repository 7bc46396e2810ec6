#pragma once

// core/run: the run itself. UpdateSession directs the order of the steps (update_run.cpp), falls back to the
// offline start, starts the signer detached and ends the process through the Screen.

#include "core/housekeeping/instance_lock.h"
#include "core/housekeeping/session_log.h"
#include "core/release/address_list.h"
#include "core/release/manifest.h"
#include "core/release/manifest_fetch.h"
#include "core/reporter.h"
#include "core/run/fallback.h"
#include "core/run/outcome_report.h"
#include "core/run/run_session.h"
#include "core/run/screen.h"
#include "core/run/session_options.h"
#include "core/settings/admin_settings.h"
#include "core/state/failed_release.h"
#include "core/state/installed_state.h"
#include "core/timings.h"
#include "core/transfer/proxy_service.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velaron {

class DirectoryProvider;
class HttpClient;

// One start of the updater. It directs the run's steps in their order on one worker thread, holds what the
// window shows, and reaches the window only through the attached Screen. The steps themselves are free functions
// and small types of their own (the watched hand-over and its fall-back, the trial mark) that report through this
// session (it is their Reporter).
class UpdateSession final : public Reporter, public RunSession {
public:
    UpdateSession(DirectoryProvider& directories, SessionOptions options = {});
    ~UpdateSession() override;
    UpdateSession(const UpdateSession&) = delete;
    UpdateSession& operator=(const UpdateSession&) = delete;

    // "Mounted" = a screen is attached. Either may happen from any thread at any time. The lock is kept while a
    // run is in progress or a screen that may still end the process is attached; once neither holds it is
    // released and the log flushed.
    void attachScreen(std::shared_ptr<Screen> screen) override;
    void detachScreen() override;
    bool mounted() const;

    // The one run per start. Returns only when the process goes on living (no screen, or the screen went away).
    void startUpdateProcess() override;

    // Reporter: the session log, the status line with the overall progress, the file bar.
    void log(const std::string& line) override;
    void status(const std::string& text, double progress) override;
    double progress() const override;
    void fileProgress(double value) override;
    void fileBytes(std::int64_t received, std::int64_t total) override;
    void downloaded(std::size_t bytes) override;
    void patched(Component component) override;
    void flush() override;

    // Opens "updater.log" in `workDir` and tells the screen where it is.
    void openLog(const std::filesystem::path& workDir);

    // What the window shows and tests read.
    std::string logPath() const;
    std::vector<std::string> manifestUrls() const;
    std::string activeManifestUrl() const;
    bool holdsInstanceLock() const;

private:
    void runUpdate();
    std::optional<VersionManifest> fetchFirstManifest(HttpClient& client, const std::vector<std::string>& urls,
                                                      ReleaseTrust& trust, std::vector<std::string>& failures);
    void updateComponents(const VersionManifest& manifest, const std::filesystem::path& workDir, HttpClient& client);
    void recordAcceptedRelease(UtcTime published);
    void startHeld(const std::filesystem::path& workDir);
    void handOver(const char* outcome);
    // A watched hand-over ended with the process to exit 0: its outcome reported, the exit requested.
    void handedOver(HandOverEnd end);
    // Sends the run's one entry to the system log: `outcome` is "updated", "current", "offline", "held",
    // "not-offered", "fell-back" or "failed". Later calls in the same run send nothing.
    void reportOutcome(const char* outcome, const std::string& error = {});
    void requestExit(int code);
    void noteStatus(const std::string& text);
    // A status already made loggable.
    void showStatus(const std::string& text, double progress);
    void finishRun();
    void releaseIfIdle(std::unique_lock<std::mutex>& held);
    std::shared_ptr<Screen> screen() const;

    DirectoryProvider& directories_;
    SessionOptions options_;

    mutable std::mutex mutex_; // guards the screen, the displayed values, the run flag and the lock
    std::shared_ptr<Screen> screen_;
    bool running_ = false;
    double progress_ = 0.0;
    std::string logPath_;
    std::vector<std::string> manifestUrls_;
    std::string activeManifestUrl_;
    InstanceLock lock_;
    AdminSettings admin_; // read once per run, on the worker

    // What the run's system log entry tells; written on the worker only (the last status under the mutex).
    OutcomeReport outcome_;
    std::string lastStatus_;

    SessionLog log_;
};

} // namespace velaron
