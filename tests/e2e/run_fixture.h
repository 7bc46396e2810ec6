#pragma once
// A real nginx serving a real release (a jlink runtime, the demo signer jar, a driver), a program folder with
// ayarlar.json and a work directory: one start of the updater at a time, with a recording window.
#include "core/digest.h"
#include "core/platform.h"
#include "core/run/update_session.h"
#include "core/state/installed_state.h"
#include "support/demo_release.h"
#include "support/https_server.h"
#include "support/nginx_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace velaron::testing {

using namespace std::chrono_literals;

inline const std::filesystem::path& kArtifacts = kDemoArtifacts;
inline const std::string kPlatform(kPlatformKey);

class UpdateRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        LocalPki::shared().trust();
        setAddresses({nginx.url("/version.json")});
    }

    // A signer still starting would write its marker into the next run or into a work folder being removed.
    void TearDown() override { settleSigner(); }

    Published publishFile(const std::filesystem::path& source, const std::string& name) {
        return demo.publishFile(source, name);
    }
    static Json artifact(const std::optional<std::string>& id, const Published& p, const char* pathKey,
                         const std::string& path) {
        return DemoRelease::artifact(id, p, pathKey, path);
    }
    Json release(bool withDriver = true) const { return demo.release(withDriver); }
    void publishManifest(const Json& platforms, const std::string& path = "/version.json") {
        demo.publishManifest(DemoRelease::document(platforms), path);
    }
    void publishRelease(bool withDriver = true) { demo.publishRelease(withDriver); }

    void setAddresses(const std::vector<std::string>& urls) {
        Json settings = Json::object();
        settings["manifestUrls"] = urls;
        writeFile(programDir / "ayarlar.json", settings.dump());
    }

    // One start of the updater with a window attached; returns what the window was asked to do.
    std::shared_ptr<RecordingScreen> run(const std::function<void(UpdateSession&, RecordingScreen&)>& prepare = {}) {
        auto screen = std::make_shared<RecordingScreen>();
        runWith(screen, [&](UpdateSession& session) {
            if (prepare)
                prepare(session, *screen);
        });
        return screen;
    }

    // One start with the given window (or none); `prepare` sees the session before the run starts.
    void runWith(std::shared_ptr<Screen> screen, const std::function<void(UpdateSession&)>& prepare = {}) {
        settleSigner();
        std::error_code ec;
        std::filesystem::remove(work / "signer-started.txt", ec);
        SessionOptions options;
        options.timings = timings;
        options.executablePath = [this] { return programDir / "Velaron_e_Imza_Guncelleyici"; };
        options.assetsRoot = assetsRoot;
        options.machineSettingsFile = machineSettings;
        UpdateSession session(provider, options);
        if (screen)
            session.attachScreen(std::move(screen));
        if (prepare)
            prepare(session);
        session.startUpdateProcess();
        lastActiveUrl = session.activeManifestUrl();
        lockHeldAfterRun = session.holdsInstanceLock();
        logBefore = logLines;
        // A run may have had no log to write to.
        logLines = std::filesystem::is_regular_file(work / "updater.log", ec) ? logMessages(work / "updater.log")
                                                                              : std::vector<std::string>{};
        signerUnseen = contains(runLog(), "Uygulama başlatıldı.");
    }

    // Lines this run added to the log.
    std::vector<std::string> runLog() const {
        // A log removed between runs starts over.
        const bool grew =
            logBefore.size() <= logLines.size() && std::equal(logBefore.begin(), logBefore.end(), logLines.begin());
        return std::vector<std::string>(logLines.begin() + (grew ? static_cast<std::ptrdiff_t>(logBefore.size()) : 0),
                                        logLines.end());
    }

    // The started signer writes its marker in its working directory; "ok" proves the module options.
    std::string waitForSigner() {
        const auto marker = work / "signer-started.txt";
        for (int i = 0; i < 300; ++i) {
            std::error_code ec;
            if (std::filesystem::file_size(marker, ec) > 0 && !ec) {
                std::this_thread::sleep_for(50ms);
                signerUnseen = false;
                return readFile(marker);
            }
            std::this_thread::sleep_for(100ms);
        }
        return "";
    }

    // Waits for the signer the last run started, if no one has seen its marker yet: until it writes the marker
    // or no process works in the work folder any more (a signer that could not start writes none).
    void settleSigner() {
        const auto marker = work / "signer-started.txt";
        for (int i = 0; signerUnseen && i < 600; ++i) {
            std::error_code ec;
            if ((std::filesystem::file_size(marker, ec) > 0 && !ec) || !someoneWorksIn(work))
                signerUnseen = false;
            else
                std::this_thread::sleep_for(50ms);
        }
        signerUnseen = false;
    }

    static bool someoneWorksIn(const std::filesystem::path& folder) {
        std::error_code ec;
        const auto wanted = std::filesystem::weakly_canonical(folder, ec);
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
            const auto name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::error_code readError;
            const auto cwd = std::filesystem::read_symlink(entry.path() / "cwd", readError);
            if (!readError && cwd == wanted)
                return true;
        }
        return false;
    }

    std::string installedJson() const { return readFile(work / "installed.json"); }

    static void expectInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
        std::size_t at = 0;
        for (const auto& want : expected) {
            const bool prefix = !want.empty() && want.back() == '*';
            const std::string text = prefix ? want.substr(0, want.size() - 1) : want;
            while (at < lines.size() && !(prefix ? lines[at].rfind(text, 0) == 0 : lines[at] == text))
                ++at;
            ASSERT_LT(at, lines.size()) << "missing (in this order): " << want;
            ++at;
        }
    }

    static bool contains(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    std::string installedRecord(const std::string& key, const std::string& id, const char* pathKey,
                                const std::string& path, const std::string& sha) const {
        return "  \"" + key + "\": {\n    \"id\": \"" + id + "\",\n    \"" + pathKey + "\": \"" + path +
               "\",\n    \"sha256\": \"" + sha + "\"\n  }";
    }

    // The runtime's record as written: its seal, made at installation, follows the digest.
    std::string installedRuntimeRecord(const std::string& id, const std::string& path, const std::string& sha) const {
        const auto state = InstalledState::load(work);
        const std::string seal = state.runtime && state.runtime->seal ? *state.runtime->seal : "(no seal)";
        return "  \"runtime\": {\n    \"id\": \"" + id + "\",\n    \"executable\": \"" + path +
               "\",\n    \"sha256\": \"" + sha + "\",\n    \"seal\": \"" + seal + "\"\n  }";
    }

    NginxServer nginx;
    TempDir home;
    std::filesystem::path programDir = home / "program";
    std::filesystem::path work = home / "work";
    std::filesystem::path assetsRoot; // the folder holding "assets/release-keys"; empty: no bundled keys
    // The machine-wide "ayarlar.json" this run would read (none there unless a test writes it).
    std::filesystem::path machineSettings = home / "etc/ayarlar.json";
    FixedDirectoryProvider provider{work};
    DemoRelease demo{nginx};
    Published &runtime = demo.runtime, &app = demo.app, &driver = demo.driver;
    std::vector<std::string> logLines, logBefore;
    std::string lastActiveUrl;
    bool lockHeldAfterRun = false;
    bool signerUnseen = false; // the last run started a signer whose marker no one has read
    TransferTimings timings = [] {
        TransferTimings t;
        t.finalWaitUpdate = 50ms;
        t.finalWaitOffline = 50ms;
        return t;
    }();
};

} // namespace velaron::testing
