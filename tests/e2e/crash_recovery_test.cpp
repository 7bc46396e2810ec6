// An update killed with SIGKILL at each of its stages, then started again without a server and with one: the
// real run against nginx serving the jlink runtime and the demo signer. Also a disk that fills up while the new
// runtime is unpacked, a jar changed on disk, and what the started signer inherits.
#include "core/digest.h"
#include "core/install/install_runtime.h"
#include "core/platform.h"
#include "core/run/update_session.h"
#include "core/state/installed_state.h"
#include "core/state/runtime_seal.h"
#include "core/transfer/http_client.h"
#include "support/demo_release.h"
#include "support/https_server.h"
#include "support/killing_screen.h"
#include "support/nginx_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

using namespace velaron;
using namespace velaron::testing;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

const fs::path& kArtifacts = kDemoArtifacts;

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

// A window that takes every free descriptor away from its process from the status `from` until the status
// `until`: whatever the run opens in between fails with EMFILE, as in a process that ran out of them.
class StarvingScreen final : public Screen {
public:
    StarvingScreen(std::shared_ptr<RecordingScreen> record, std::string from, std::string until)
        : record_(std::move(record)), from_(std::move(from)), until_(std::move(until)) {}
    ~StarvingScreen() override { restore(); }

    void setProgress(double p) override { record_->setProgress(p); }
    void runGlitch(const std::string& text) override {
        if (text == from_)
            starve();
        if (text == until_)
            restore();
        record_->runGlitch(text);
    }
    void setFileProgress(double p) override { record_->setFileProgress(p); }
    void setLogPath(const std::string& t) override { record_->setLogPath(t); }
    void showErrorDialog(const std::string& t) override { record_->showErrorDialog(t); }
    void exitProcess(int code) override { record_->exitProcess(code); }

private:
    // The lowest free descriptor becomes the limit, so no new one can be handed out.
    void starve() {
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved_), 0);
        int lowestFree = 0;
        while (::fcntl(lowestFree, F_GETFD) != -1)
            ++lowestFree;
        rlimit starved = saved_;
        starved.rlim_cur = static_cast<rlim_t>(lowestFree);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &starved), 0);
        starved_ = true;
    }
    void restore() {
        if (starved_)
            ::setrlimit(RLIMIT_NOFILE, &saved_);
        starved_ = false;
    }

    std::shared_ptr<RecordingScreen> record_;
    std::string from_, until_;
    rlimit saved_{};
    bool starved_ = false;
};

class CrashRecoveryTest : public ::testing::Test {
public: // the stages of the table below reach the fixture through a reference
    void SetUp() override {
        LocalPki::shared().trust();
        setAddresses({nginx.url("/version.json")});
        publishRelease();
    }

    Published publishFile(const fs::path& source, const std::string& name) { return demo.publishFile(source, name); }

    // The release without a driver.
    void publishRelease(const std::string& runtimeId = "17") {
        demo.ids.runtime = runtimeId;
        demo.publishRelease(false);
    }

    // A second runtime release: the demo runtime with one more file, so its digest differs.
    void publishNewRuntime(const std::string& extra = "build 2\n") {
        TempDir scratch;
        fs::copy_file(kArtifacts / "runtime.zip", scratch / "runtime2.zip");
        writeFile(scratch / "jre/release-notes.txt", extra);
        const std::string zip = "cd '" + scratch.path().string() + "' && zip -q runtime2.zip jre/release-notes.txt";
        ASSERT_EQ(std::system(zip.c_str()), 0);
        runtime = publishFile(scratch / "runtime2.zip", "runtime2.zip");
        publishRelease("18");
    }

    void setAddresses(const std::vector<std::string>& urls) {
        writeFile(programDir / "ayarlar.json", Json{{"manifestUrls", urls}}.dump());
    }

    SessionOptions options() {
        SessionOptions o;
        o.timings.finalWaitUpdate = 50ms;
        o.timings.finalWaitOffline = 50ms;
        o.executablePath = [this] { return programDir / "Velaron_e_Imza_Guncelleyici"; };
        return o;
    }

    // One start of the updater with a window attached; `window`, when given, is the window and passes on to the
    // returned record what it is asked.
    std::shared_ptr<RecordingScreen>
    run(const std::function<std::shared_ptr<Screen>(std::shared_ptr<RecordingScreen>)>& window = {}) {
        std::error_code ec;
        fs::remove(work / "signer-started.txt", ec);
        auto screen = std::make_shared<RecordingScreen>();
        UpdateSession session(provider, options());
        session.attachScreen(window ? window(screen) : screen);
        session.startUpdateProcess();
        const auto all = logMessages(work / "updater.log");
        lastLog.assign(all.begin() + static_cast<std::ptrdiff_t>(std::min(logSeen, all.size())), all.end());
        logSeen = all.size();
        return screen;
    }

    // `body` in a child process of its own, which must end by SIGKILL.
    void killedChild(const std::function<void()>& body) {
        velaron::testing::killedChild(body);
        logSeen = logMessages(work / "updater.log").size();
    }

    std::string waitForSigner() const {
        const auto marker = work / "signer-started.txt";
        for (int i = 0; i < 300; ++i) {
            std::error_code ec;
            if (fs::file_size(marker, ec) > 0 && !ec) {
                std::this_thread::sleep_for(50ms);
                return readFile(marker);
            }
            std::this_thread::sleep_for(100ms);
        }
        return "";
    }

    // A run without a server either starts the signer or does not claim to have.
    void expectOfflineStartsTheSigner() {
        setAddresses({"https://127.0.0.1:" + std::to_string(unusedPort()) + "/version.json"});
        const auto screen = run();
        const auto statuses = screen->texts("glitch");
        const bool claimed = std::find(statuses.begin(), statuses.end(),
                                       "Çevrimdışı başlatıldı. Güncelleme YAPILMADI.") != statuses.end();
        if (claimed || !screen->values("exit").empty()) {
            EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n") << "success reported without a started signer";
        }
        // Every stage here leaves a whole runtime and an intact jar behind, so the offline start must work.
        EXPECT_TRUE(claimed);
        setAddresses({nginx.url("/version.json")});
    }

    // A start without a server judges the installation still on trial before it looks for one: the new signer
    // starts watched, and lives.
    void expectTrialJudged() {
        setAddresses({"https://127.0.0.1:" + std::to_string(unusedPort()) + "/version.json"});
        const auto screen = run();
        EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
        EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
        EXPECT_NE(std::find(lastLog.begin(), lastLog.end(),
                            "Önceki çalıştırma yeni sürümün başladığını göremeden sona erdi (" +
                                (work / "release-trial.json").string() +
                                "); sürüm, güncelleme denetiminden önce izlenerek yeniden başlatılıyor."),
                  lastLog.end())
            << ::testing::PrintToString(lastLog);
        EXPECT_FALSE(fs::exists(work / "release-trial.json"));
        EXPECT_FALSE(fs::exists(work / "previous-release"));
        setAddresses({nginx.url("/version.json")});
    }

    // The names of the entries below `dir` other than folders, relative to `base`.
    // A run without a server refuses a runtime that its record cannot prove, naming the first file that differs.
    void expectOfflineRefusesTheRuntime(const std::string& refusal) {
        setAddresses({"https://127.0.0.1:" + std::to_string(unusedPort()) + "/version.json"});
        const auto screen = run();
        EXPECT_TRUE(screen->values("exit").empty());
        EXPECT_NE(std::find(lastLog.begin(), lastLog.end(), refusal), lastLog.end())
            << ::testing::PrintToString(lastLog);
        setAddresses({nginx.url("/version.json")});
    }

    // An online run brings everything to the published release: signer started, tree whole, records right.
    void expectOnlineConverges(const std::string& top = "jre") {
        const auto screen = run();
        EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
        EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
        auto onDisk = filesBelow(work, work / top);
        EXPECT_EQ(onDisk.erase(top + "/.velaron-seal"), 1u); // the sealed list the tree carries
        EXPECT_EQ(onDisk, filesInArchive(nginx.root() / "files" / fs::path(runtime.url).filename()));
        const InstalledState state = InstalledState::load(work);
        ASSERT_TRUE(state.runtime && state.app);
        EXPECT_EQ(state.runtime->sha256, runtime.sha256);
        ASSERT_TRUE(state.runtime->seal);
        EXPECT_FALSE(checkRuntimeSeal(work, top, *state.runtime->seal));
        EXPECT_EQ(state.app->sha256, app.sha256);
        for (const auto& e : fs::directory_iterator(work)) {
            const auto name = e.path().filename().string();
            EXPECT_FALSE(name.starts_with("runtime-")) << "left behind: " << name;
        }
    }

    NginxServer nginx;
    TempDir home;
    fs::path programDir = home / "program";
    fs::path work = home / "work";
    FixedDirectoryProvider provider{work};
    DemoRelease demo{nginx};
    Published &runtime = demo.runtime, &app = demo.app;
    std::vector<std::string> lastLog;
    std::size_t logSeen = 0;
};

TEST_F(CrashRecoveryTest, KilledAtEachStageOfARuntimeUpdate) {
    const struct {
        const char* name;
        std::function<void(CrashRecoveryTest&)> kill;
        bool judged = false; // the installation is whole and still on trial: the next start judges it first
    } cases[] = {
        {"mid-download",
         [](CrashRecoveryTest& t) {
             t.killedChild([&t] {
                 auto screen = std::make_shared<KillingScreen>("");
                 UpdateSession session(t.provider, t.options());
                 session.attachScreen(screen);
                 session.startUpdateProcess();
             });
         }},
        {"mid-unpack, part of the tree written",
         [](CrashRecoveryTest& t) {
             t.killedChild([&t] {
                 // Ends the process once a part of the tree is in the staging folder.
                 const std::string marker = "jre/lib/modules";
                 std::thread watcher([&t, marker] {
                     while (true) {
                         for (const auto& e : fs::directory_iterator(t.work))
                             if (e.path().filename().string().starts_with("runtime-staging.") &&
                                 fs::exists(e.path() / marker))
                                 ::kill(::getpid(), SIGKILL);
                         std::this_thread::sleep_for(std::chrono::milliseconds(1));
                     }
                 });
                 watcher.detach();
                 auto screen = std::make_shared<KillingScreen>("never");
                 UpdateSession session(t.provider, t.options());
                 session.attachScreen(screen);
                 session.startUpdateProcess();
             });
         }},
        {"between the renames of the swap",
         [](CrashRecoveryTest& t) {
             t.killedChild([&t] {
                 const auto release = VersionManifest::parse(readFile(t.nginx.root() / "version.json"));
                 const auto& r = release.releaseFor(kPlatformKey);
                 KillingReporter reporter("Runtime dizini kenara alındı: ");
                 HttpClient client;
                 installRuntime(client, r.runtime, t.work, InstalledState::load(t.work).runtime, {}, reporter);
             });
             EXPECT_FALSE(fs::exists(t.work / "jre")); // the state this stage leaves: the old tree aside
         }},
        {"after the swap, before the record",
         [](CrashRecoveryTest& t) {
             t.killedChild([&t] {
                 const auto release = VersionManifest::parse(readFile(t.nginx.root() / "version.json"));
                 const auto& r = release.releaseFor(kPlatformKey);
                 KillingReporter reporter("Yeni runtime yerine kondu: ");
                 HttpClient client;
                 installRuntime(client, r.runtime, t.work, InstalledState::load(t.work).runtime, {}, reporter);
             });
         }},
        {"after the record, before the old tree goes",
         [](CrashRecoveryTest& t) {
             t.killedChild([&t] {
                 // The record is the last thing written before the tree it replaced is deleted.
                 KillingReporter reporter("installed.json yazıldı: ");
                 const auto release = VersionManifest::parse(readFile(t.nginx.root() / "version.json"));
                 const auto& r = release.releaseFor(kPlatformKey);
                 HttpClient client;
                 InstalledState state = InstalledState::load(t.work);
                 installRuntime(client, r.runtime, t.work, state.runtime, {}, reporter,
                                [&](const InstalledRuntime& record) {
                                    state.runtime = record;
                                    return persistInstalledState(t.work, state, reporter);
                                });
             });
         }},
        {"before installed.json is written",
         [](CrashRecoveryTest& t) {
             t.killedChild([&t] {
                 auto screen = std::make_shared<KillingScreen>("↓ Velaron çalışma ortamı kuruldu.");
                 UpdateSession session(t.provider, t.options());
                 session.attachScreen(screen);
                 session.startUpdateProcess();
             });
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first release installed, then a new runtime published.
        fs::remove_all(work);
        logSeen = 0;
        runtime = publishFile(kArtifacts / "runtime.zip", "runtime.zip");
        publishRelease();
        ASSERT_EQ(run()->values("exit"), std::vector<double>{0});
        ASSERT_EQ(waitForSigner().substr(0, 3), "ok\n");
        publishNewRuntime();

        c.kill(*this);
        // Whatever the stage, the record describes a tree on disk: after the swap but before the record, the old
        // tree waits aside and the next start puts it back.
        if (c.judged)
            expectTrialJudged();
        else
            expectOfflineStartsTheSigner();
        expectOnlineConverges();
    }
}

// A swap of the jar or the driver whose record cannot be written (the process is out of descriptors when
// installed.json's temporary is opened): the run still starts the new signer, the replaced file stays aside, and
// the next start, without a server, puts it back and starts what the record names.
TEST_F(CrashRecoveryTest, ARecordThatCannotFollowTheSwapOfAFileGetsItsFileBack) {
    const Published firstApp = app, firstDriver = demo.driver;
    const fs::path jar = work / "app/velaron-signer.jar", driverFile = work / "drivers/libvelaron-pkcs11.so";
    const struct {
        const char* name;
        bool newJar, newDriver;
        const char* lastStatus; // the status before the record is written
    } cases[] = {
        {"the jar", true, false, "✓ Kart sürücüsü güncel."},
        {"the driver", false, true, "↓ Kart sürücüsü kuruldu."},
        {"the jar and the driver", true, true, "↓ Kart sürücüsü kuruldu."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(work);
        logSeen = 0;
        app = firstApp;
        demo.driver = firstDriver;
        demo.ids.driver = "d1";
        demo.publishRelease(true);
        ASSERT_EQ(run()->values("exit"), std::vector<double>{0});
        ASSERT_EQ(waitForSigner().substr(0, 3), "ok\n");
        const std::string record = readFile(work / "installed.json");

        if (c.newJar)
            app = demo.publishSignerBuild("signer-2.jar", "build 2\n");
        if (c.newDriver) {
            TempDir scratch;
            writeFile(scratch / "driver2.so", readFile(kArtifacts / "driver.so") + "build 2\n");
            demo.driver = publishFile(scratch / "driver2.so", "driver2.so");
            demo.ids.driver = "d2";
        }
        demo.publishRelease(true);
        const auto screen = run([&](std::shared_ptr<RecordingScreen> record) {
            return std::make_shared<StarvingScreen>(std::move(record), c.lastStatus, "Kurulum doğrulandı.");
        });
        EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
        EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
        EXPECT_EQ(readFile(work / "installed.json"), record);
        const auto written = lastLog;
        const auto refused = std::find_if(written.begin(), written.end(), [](const std::string& l) {
            return l.starts_with("installed.json yazılamadı: ");
        });
        ASSERT_NE(refused, written.end()) << ::testing::PrintToString(written);
        EXPECT_NE(refused->find("Too many open files"), std::string::npos) << *refused;
        const auto keptAside = std::count_if(written.begin(), written.end(), [](const std::string& l) {
            return l.starts_with("Eski dosya kayıt yazılamadığı için kenarda bırakıldı: ");
        });
        EXPECT_EQ(keptAside, int(c.newJar) + int(c.newDriver));
        EXPECT_EQ(sha256File(jar), app.sha256);
        EXPECT_EQ(sha256File(driverFile), demo.driver.sha256);

        expectOfflineStartsTheSigner();
        const InstalledState state = InstalledState::load(work);
        ASSERT_TRUE(state.app && state.driver);
        EXPECT_EQ(state.app->sha256, firstApp.sha256);
        EXPECT_EQ(state.driver->sha256, firstDriver.sha256);
        EXPECT_EQ(sha256File(jar), firstApp.sha256);
        EXPECT_EQ(sha256File(driverFile), firstDriver.sha256);
        const auto putBack = std::count_if(lastLog.begin(), lastLog.end(), [](const std::string& l) {
            return l.starts_with("Yarım kalan dosya değişimi geri alındı: ");
        });
        EXPECT_EQ(putBack, int(c.newJar) + int(c.newDriver));
        for (const auto& e : fs::recursive_directory_iterator(work))
            EXPECT_FALSE(e.path().filename().string().ends_with(".aside")) << "left behind: " << e.path();

        // Online, the release is taken again.
        expectOnlineConverges();
        EXPECT_EQ(sha256File(driverFile), demo.driver.sha256);
    }
}

// A new runtime under another top folder: the old tree is renamed to a name a later start only deletes, after
// installed.json names the new one. Killed while that tree is deleted, both starts after it stay sound.
TEST_F(CrashRecoveryTest, KilledWhileTheReplacedTreeIsDeleted) {
    ASSERT_EQ(run()->values("exit"), std::vector<double>{0});
    ASSERT_EQ(waitForSigner().substr(0, 3), "ok\n");
    // The demo runtime again, under "jre18".
    TempDir scratch;
    const std::string repack = "cd '" + scratch.path().string() + "' && unzip -q '" +
                               (kArtifacts / "runtime.zip").string() +
                               "' && mv jre jre18 && zip -qry runtime18.zip jre18";
    ASSERT_EQ(std::system(repack.c_str()), 0);
    runtime = publishFile(scratch / "runtime18.zip", "runtime18.zip");
    Json release = demo.release(false);
    release["runtime"]["executable"] = "jre18/bin/java";
    demo.publishManifest(DemoRelease::document(Json{{std::string(kPlatformKey), release}}));

    killedChild([this] {
        const auto manifest = VersionManifest::parse(readFile(nginx.root() / "version.json"));
        const auto& r = manifest.releaseFor(kPlatformKey);
        // Ends the process as soon as the replaced tree has its retired name, or at the latest once it is gone.
        std::atomic<bool> watching{false};
        std::thread watcher([&] {
            while (true) {
                if (!watching) {
                    std::this_thread::sleep_for(1ms);
                    continue;
                }
                std::error_code ec;
                for (auto it = fs::directory_iterator(work, ec); !ec && it != fs::directory_iterator();
                     it.increment(ec))
                    if (it->path().filename().string().starts_with("runtime-retired."))
                        ::raise(SIGKILL);
            }
        });
        watcher.detach();
        KillingReporter reporter("Eski runtime dizini silindi: ");
        HttpClient client;
        InstalledState state = InstalledState::load(work);
        installRuntime(client, r.runtime, work, state.runtime, {}, reporter, [&](const InstalledRuntime& record) {
            state.runtime = record;
            const bool written = persistInstalledState(work, state, reporter);
            watching = true;
            return written;
        });
    });
    const InstalledState state = InstalledState::load(work);
    ASSERT_TRUE(state.runtime);
    EXPECT_EQ(state.runtime->executable, "jre18/bin/java");

    expectOfflineStartsTheSigner();
    EXPECT_FALSE(fs::exists(work / "jre")); // deleted, never put back
    expectOnlineConverges("jre18");
}

TEST_F(CrashRecoveryTest, DiskFullWhileUnpackingKeepsTheOldRuntimeAndItsRecord) {
    fs::create_directories(work);
    // Room for one runtime and its archive, not for a second one beside it.
    const std::string size = std::to_string(100 * 1024 * 1024);
    if (::mount("tmpfs", work.c_str(), "tmpfs", 0, ("size=" + size + ",mode=0700").c_str()) != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs for the work directory here (" << std::strerror(errno)
                     << "); the disk-full case needs one";
    struct Unmount {
        fs::path path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{work};

    ASSERT_EQ(run()->values("exit"), std::vector<double>{0});
    ASSERT_EQ(waitForSigner().substr(0, 3), "ok\n");
    const std::string oldRecord = readFile(work / "installed.json");

    // The second case leaves the bytes but not the files: the check before unpacking counts the inodes too.
    struct statvfs stats {};
    ASSERT_EQ(::statvfs(work.c_str(), &stats), 0);
    const auto inodesInUse = stats.f_files - stats.f_ffree;
    const struct {
        const char* name;
        std::string mountOptions;
        std::string dialogStart;
    } cases[] = {
        {"free space check before unpacking", "", "Exception: Diskte yeterli boş alan yok: arşivi açmak"},
        {"too few inodes", "nr_inodes=" + std::to_string(inodesInUse + 40) + ",size=400m",
         "Exception: Diskte yeterli boş dosya yeri (inode) yok: arşivi açmak"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publishNewRuntime(c.name);
        if (!c.mountOptions.empty()) {
            ASSERT_EQ(::mount("tmpfs", work.c_str(), "tmpfs", MS_REMOUNT, c.mountOptions.c_str()), 0)
                << std::strerror(errno);
        }
        const auto screen = run();
        ASSERT_EQ(screen->texts("dialog").size(), 1u);
        const std::string dialog = screen->texts("dialog")[0];
        EXPECT_TRUE(dialog.starts_with(c.dialogStart)) << dialog;
        EXPECT_EQ(readFile(work / "installed.json"), oldRecord);
        for (const auto& e : fs::directory_iterator(work))
            EXPECT_FALSE(e.path().filename().string().starts_with("runtime-")) << e.path();
        expectOfflineStartsTheSigner();
    }
}

// The runtime is proven by its seal: a tree that it does not prove is never started offline and is installed
// again by the next online run, once.
TEST_F(CrashRecoveryTest, RuntimeItsSealDoesNotProve) {
    const std::string w = work.string();
    const struct {
        const char* name;
        std::function<void(const fs::path&)> change;
        std::string offline;
        std::string online;
    } cases[] = {
        {"lib/modules missing", [](const fs::path& work) { fs::remove(work / "jre/lib/modules"); },
         "Çevrimdışı başlatma YOK: runtime mühürle uyuşmuyor (" + w + "/jre/lib/modules: yok).",
         "runtime: mühürlü dosya farklı (" + w + "/jre/lib/modules: yok) → yeniden indirilecek."},
        {"a changed file",
         [](const fs::path& work) { std::ofstream(work / "jre/release", std::ios::app) << "changed\n"; },
         "Çevrimdışı başlatma YOK: runtime mühürle uyuşmuyor (" + w + "/jre/release: boyutu farklı).",
         "runtime: mühürlü dosya farklı (" + w + "/jre/release: boyutu farklı) → yeniden indirilecek."},
        {"a record written before seals",
         [](const fs::path& work) {
             InstalledState state = InstalledState::load(work);
             state.runtime->seal.reset();
             state.save(work);
         },
         "Çevrimdışı başlatma YOK: runtime kaydında mühür yok (" + w + "/jre/bin/java).",
         "runtime: installed.json kaydında mühür yok → yeniden indirilecek."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run()->values("exit"), std::vector<double>{0});
        ASSERT_EQ(waitForSigner().substr(0, 3), "ok\n");
        c.change(work);

        expectOfflineRefusesTheRuntime(c.offline);
        expectOnlineConverges();
        EXPECT_NE(std::find(lastLog.begin(), lastLog.end(), c.online), lastLog.end())
            << ::testing::PrintToString(lastLog);
        // Repaired: the run after it keeps the runtime.
        ASSERT_EQ(run()->values("exit"), std::vector<double>{0});
        EXPECT_NE(std::find(lastLog.begin(), lastLog.end(), "runtime: güncel (17) → atlanıyor."), lastLog.end());
        ASSERT_EQ(waitForSigner().substr(0, 3), "ok\n");
    }
}

TEST_F(CrashRecoveryTest, ReplacedJarIsDownloadedAgain) {
    ASSERT_EQ(run()->values("exit"), std::vector<double>{0});
    ASSERT_EQ(waitForSigner().substr(0, 3), "ok\n");
    writeFile(work / "app/velaron-signer.jar", "not the signer");
    const std::string replaced = sha256File(work / "app/velaron-signer.jar");

    const auto before = nginx.requestedPaths().size();
    EXPECT_EQ(run()->values("exit"), std::vector<double>{0});
    EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
    EXPECT_NE(std::find(lastLog.begin(), lastLog.end(),
                        "app: diskteki dosya installed.json ile uyuşmuyor (diskte " + replaced + ", kayıtta " +
                            app.sha256 + ") → yeniden indirilecek."),
              lastLog.end());
    const auto paths = nginx.requestedPaths();
    EXPECT_EQ(std::vector<std::string>(paths.begin() + static_cast<std::ptrdiff_t>(before), paths.end()),
              (std::vector<std::string>{"/version.json", "/files/signer.jar"}));
    EXPECT_EQ(sha256File(work / "app/velaron-signer.jar"), app.sha256);
}

TEST_F(CrashRecoveryTest, PrivateStateAfterAnInstallation) {
    ASSERT_EQ(run()->values("exit"), std::vector<double>{0});
    ASSERT_EQ(waitForSigner().substr(0, 3), "ok\n");
    const auto mode = [](const fs::path& p) { return fs::symlink_status(p).permissions() & fs::perms::mask; };
    const struct {
        const char* name;
        fs::perms expected;
    } cases[] = {
        {"", fs::perms::owner_all},
        {"updater.lock", fs::perms::owner_read | fs::perms::owner_write},
        {"updater.log", fs::perms::owner_read | fs::perms::owner_write},
        {"installed.json", fs::perms::owner_read | fs::perms::owner_write},
        {"app/velaron-signer.jar", fs::perms::owner_read | fs::perms::owner_write},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mode(work / c.name), c.expected) << "'" << c.name << "'";
    for (const auto& e : fs::recursive_directory_iterator(work / "jre")) {
        if (!e.is_symlink()) {
            EXPECT_EQ(mode(e.path()) & (fs::perms::group_write | fs::perms::others_write), fs::perms::none) << e.path();
        }
    }
}

TEST_F(CrashRecoveryTest, TheSignerInheritsNoDescriptorOfTheUpdater) {
    // A java that tells who it is and stays, so its descriptors and signal state can be read from outside.
    TempDir scratch;
    writeFile(scratch / "jre/bin/java", "#!/bin/sh\necho $$ > signer.pid\nexec sleep 30\n");
    fs::permissions(scratch / "jre/bin/java", fs::perms::owner_all);
    const std::string zip = "cd '" + scratch.path().string() + "' && zip -qr probe.zip jre";
    ASSERT_EQ(std::system(zip.c_str()), 0);
    runtime = publishFile(scratch / "probe.zip", "probe.zip");
    publishRelease();

    // Descriptors this process holds without close-on-exec, and a signal state the child must not get.
    std::optional<InheritanceBait> bait(std::in_place);
    const auto screen = run();
    bait.reset();
    EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
    ASSERT_TRUE(waitUntil([&] {
        std::error_code ec;
        return fs::file_size(work / "signer.pid", ec) > 0 && !ec;
    }));
    const pid_t signer = std::stoi(readFile(work / "signer.pid"));
    ASSERT_TRUE(waitUntil([signer] {
        std::error_code ec;
        return fs::read_symlink("/proc/" + std::to_string(signer) + "/exe", ec).filename() == "sleep";
    }));

    std::map<std::string, std::string> descriptors;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(signer) + "/fd"))
        descriptors[e.path().filename().string()] = fs::read_symlink(e.path()).string();
    // A signer just installed writes its standard error to a file of its own, read if it ends at once.
    EXPECT_EQ(descriptors, (std::map<std::string, std::string>{
                               {"0", "/dev/null"}, {"1", "/dev/null"}, {"2", (work / "signer-stderr.log").string()}}));
    const std::string status = readFile("/proc/" + std::to_string(signer) + "/status");
    EXPECT_NE(status.find("\nSigBlk:\t0000000000000000\n"), std::string::npos) << status;
    // glibc's posix_spawn leaves its own two signals (32 and 33, below SIGRTMIN) ignored in every child it
    // starts; every signal a program can use is at its default.
    const auto ignored = status.find("\nSigIgn:\t");
    ASSERT_NE(ignored, std::string::npos) << status;
    const unsigned long long glibcInternal = (1ULL << (32 - 1)) | (1ULL << (33 - 1));
    EXPECT_EQ(std::stoull(status.substr(ignored + 9, 16), nullptr, 16) & ~glibcInternal, 0u) << status;
    ::kill(signer, SIGKILL);
}

} // namespace
