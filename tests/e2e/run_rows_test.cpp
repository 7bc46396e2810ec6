// The run's less travelled roads against the real release: failing addresses before a good one, the window
// going away at the end, records that cannot be written, a signer that cannot start, an offline start without
// a version.
#include "e2e/run_fixture.h"
#include "support/https_server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

using namespace velaron;
using namespace velaron::testing;
using namespace std::chrono_literals;

namespace {

using RunRowsTest = UpdateRunTest;

// Whether a second updater could take the lock now.
bool lockIsFree(const std::filesystem::path& work) {
    const int fd = ::open((work / "updater.lock").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return true;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// A window that goes away instead of ending the process: while its error dialog is open, or just as the exit
// request comes.
class VanishingScreen final : public Screen {
public:
    explicit VanishingScreen(std::shared_ptr<RecordingScreen> record) : record_(std::move(record)) {}
    void setSession(UpdateSession* session) { session_ = session; }

    void setProgress(double p) override { record_->setProgress(p); }
    void runGlitch(const std::string& t) override { record_->runGlitch(t); }
    void setFileProgress(double p) override { record_->setFileProgress(p); }
    void setLogPath(const std::string& t) override { record_->setLogPath(t); }
    void showErrorDialog(const std::string& t) override {
        record_->showErrorDialog(t);
        std::thread([s = session_] { s->detachScreen(); }).join(); // the UI thread tears the window down
    }
    void exitProcess(int code) override {
        record_->exitProcess(code);
        std::thread([s = session_] { s->detachScreen(); }).join();
    }

private:
    std::shared_ptr<RecordingScreen> record_;
    UpdateSession* session_ = nullptr;
};

TEST_F(RunRowsTest, FailingAddressesAreListedAndTheNextOneIsUsed) {
    publishRelease();
    writeFile(nginx.root() / "latin1.json", "{\"schemaVersion\": 1, \"not\": \"T\xfcrk\xe7"
                                            "e\"}");
    writeFile(nginx.root() / "schema2.json", "{\"schemaVersion\": 2, \"platforms\": {}}");
    HttpsServer slow;
    slow.server().Get("/version.json", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(1500ms);
        res.set_content("{}", "application/json");
    });
    slow.start();
    timings.manifestRequest = 300ms;
    const std::vector<std::string> urls = {slow.url("/version.json"), nginx.url("/latin1.json"),
                                           nginx.url("/schema2.json"), nginx.url("/version.json")};
    setAddresses(urls);

    const auto screen = run();
    EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
    EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
    EXPECT_EQ(lastActiveUrl, urls[3]);
    expectInOrder(
        runLog(),
        {
            "Manifest denemesi 1/4: " + urls[0],
            "Manifest denemesi 1/4 BAŞARISIZ: " + urls[0] + " -> bağlantı zaman aşımına uğradı",
            "Manifest denemesi 2/4: " + urls[1],
            "Manifest denemesi 2/4 BAŞARISIZ: " + urls[1] + " -> FormatException: Geçersiz UTF-8 verisi (konum 30)",
            "Manifest denemesi 3/4 BAŞARISIZ: " + urls[2] + " -> version.json şema sürümü desteklenmiyor: 2*",
            "Manifest ALINDI: " + urls[3],
            "Kurulum doğrulandı.",
        });
}

TEST_F(RunRowsTest, ProgressPointsComeInTheirOrder) {
    const struct {
        const char* name;
        bool withDriver;
        std::vector<double> points;
    } cases[] = {
        {"with a driver", true, {0.0, 0.02, 0.05, 0.1, 0.12, 0.45, 0.6, 0.62, 0.85, 0.86, 0.9, 0.92, 0.95, 1.0}},
        // Nothing to do for a driver: from the application's 0.85 straight to 0.92.
        {"without a driver", false, {0.0, 0.02, 0.05, 0.1, 0.12, 0.45, 0.6, 0.62, 0.85, 0.92, 0.95, 1.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(work);
        publishRelease(c.withDriver);
        const auto screen = run();
        ASSERT_EQ(screen->values("exit"), std::vector<double>{0});
        std::vector<double> points;
        for (const double p : screen->values("progress"))
            if (points.empty() || points.back() != p)
                points.push_back(p);
        EXPECT_EQ(points, c.points);
        ASSERT_EQ(waitForSigner().substr(0, 3), "ok\n");
    }
}

TEST_F(RunRowsTest, TheLockGoesWithTheWindowWhileTheProcessLivesOn) {
    const struct {
        const char* name;
        bool serverUp;
        bool windowVanishes;
        bool lockHeld; // after the run, before the session is gone
    } cases[] = {
        // In this order: the failing runs install nothing; the first good one installs.
        {"error dialog open when the window goes", false, true, false},
        {"error dialog with the window still there", false, false, true},
        {"window goes as the exit request comes", true, true, false},
        {"exit request with the window still there", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.serverUp)
            publishRelease();
        else
            setAddresses({"https://127.0.0.1:" + std::to_string(unusedPort()) + "/version.json"});
        auto record = std::make_shared<RecordingScreen>();
        std::shared_ptr<Screen> screen = record;
        auto vanishing = std::make_shared<VanishingScreen>(record);
        if (c.windowVanishes)
            screen = vanishing;
        runWith(screen, [&](UpdateSession& session) { vanishing->setSession(&session); });
        EXPECT_EQ(lockHeldAfterRun, c.lockHeld);
        EXPECT_EQ(record->texts("dialog").size(), c.serverUp ? 0u : 1u);
        EXPECT_EQ(record->values("exit").size(), c.serverUp ? 1u : 0u);
        EXPECT_TRUE(lockIsFree(work)); // the session is gone by now in every case
        setAddresses({nginx.url("/version.json")});
    }
}

TEST_F(RunRowsTest, UnwritableRecordStillStartsTheSigner) {
    publishRelease();
    std::filesystem::create_directories(work / "installed.json"); // a folder where the record goes
    const auto screen = run();
    EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
    EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
    expectInOrder(runLog(), {"installed.json yazılamadı: *", "Kurulum doğrulandı.", "Uygulama başlatıldı."});
}

TEST_F(RunRowsTest, ReleaseWithoutDriverKeepsTheDriverRecord) {
    publishRelease(true);
    ASSERT_EQ(run()->values("exit"), std::vector<double>{0});
    const std::string driverRecord =
        installedRecord("driver", "d1", "file", "drivers/libvelaron-pkcs11.so", driver.sha256);
    ASSERT_NE(installedJson().find(driverRecord), std::string::npos) << installedJson();

    publishRelease(false);
    EXPECT_EQ(run()->values("exit"), std::vector<double>{0});
    EXPECT_NE(installedJson().find(driverRecord), std::string::npos) << installedJson();
    EXPECT_TRUE(std::filesystem::exists(work / "drivers/libvelaron-pkcs11.so"));
}

TEST_F(RunRowsTest, SignerThatCannotStartEndsInTheDialog) {
    // A computer with no earlier installation to fall back to, and a runtime whose java is installed whole and
    // proven but is no program: the start itself fails. (A java changed on disk would not do: the seal makes the
    // run install the runtime again.)
    TempDir scratch;
    writeFile(scratch / "jre/bin/java", "not a program\n");
    const std::string zip = "cd '" + scratch.path().string() + "' && zip -qr broken.zip jre";
    ASSERT_EQ(std::system(zip.c_str()), 0);
    runtime = publishFile(scratch / "broken.zip", "broken.zip");
    publishRelease();
    const auto java = work / "jre/bin/java";

    const auto screen = run();
    const std::string message = "Uygulama başlatılamadı: " + java.string() + ": Exec format error";
    EXPECT_EQ(screen->texts("dialog"), std::vector<std::string>{message});
    EXPECT_TRUE(screen->values("exit").empty());
    EXPECT_FALSE(std::filesystem::exists(work / "signer-started.txt"));
    expectInOrder(runLog(), {"Uygulama başlatılıyor...", "Başlatılıyor: " + java.string(), "HATA: " + message});
}

// A regular, non-empty file that even root cannot open for reading: a write-only kernel attribute. Empty when
// this machine has none.
std::filesystem::path unreadableFile() {
    std::vector<std::filesystem::path> candidates = {"/sys/bus/pci/rescan", "/sys/class/zram-control/hot_remove"};
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/sys/bus/pci/devices", ec))
        candidates.push_back(e.path() / "rescan");
    for (const auto& candidate : candidates) {
        if (!std::filesystem::is_regular_file(candidate, ec) || std::filesystem::file_size(candidate, ec) == 0 || ec)
            continue;
        const int fd = ::open(candidate.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            continue;
        }
        return candidate;
    }
    return {};
}

// Every refusal of the offline start: its line, the statuses left showing, nothing started, and the run's error.
TEST_F(RunRowsTest, OfflineStartRefusals) {
    publishRelease();
    ASSERT_EQ(run()->values("exit"), std::vector<double>{0});
    ASSERT_EQ(waitForSigner().substr(0, 3), "ok\n");
    const std::string installed = installedJson();
    const std::filesystem::path java = work / "jre/bin/java";
    const std::filesystem::path jar = work / "app/velaron-signer.jar";
    const std::string javaCopy = readFile(java);
    const std::string jarCopy = readFile(jar);
    const auto withoutRuntimeRecord = [this] {
        auto state = InstalledState::load(work);
        state.runtime.reset();
        state.save(work);
    };
    const std::filesystem::path unreadable = unreadableFile();
    const struct {
        const char* name;
        std::function<void()> spoil;
        std::string line;    // a final "*": the line begins so
        double lastProgress; // of the statuses before the error; 0.05: the offline start set none
    } cases[] = {
        {"no installed.json", [&] { std::filesystem::remove(work / "installed.json"); },
         "Çevrimdışı başlatma YOK: installed.json eksik (app kaydı: false, runtime kaydı: false).", 0.05},
        {"no runtime record", withoutRuntimeRecord,
         "Çevrimdışı başlatma YOK: installed.json eksik (app kaydı: true, runtime kaydı: false).", 0.05},
        {"interpreter missing", [&] { std::filesystem::remove(java); },
         "Çevrimdışı başlatma YOK: yorumlayıcı yok ya da 0 bayt (" + java.string() + ").", 0.2},
        {"interpreter empty", [&] { writeFile(java, ""); },
         "Çevrimdışı başlatma YOK: yorumlayıcı yok ya da 0 bayt (" + java.string() + ").", 0.2},
        {"jar missing", [&] { std::filesystem::remove(jar); },
         "Çevrimdışı başlatma YOK: jar yok ya da 0 bayt (" + jar.string() + ").", 0.2},
        {"jar empty", [&] { writeFile(jar, ""); },
         "Çevrimdışı başlatma YOK: jar yok ya da 0 bayt (" + jar.string() + ").", 0.2},
        {"jar unreadable",
         [&] {
             std::filesystem::remove(jar);
             std::filesystem::create_symlink(unreadable, jar);
         },
         "Çevrimdışı başlatma YOK: jar okunamadı (*", // the platform's words follow
         0.45},
    };
    setAddresses({"https://127.0.0.1:" + std::to_string(unusedPort()) + "/version.json"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "jar unreadable" && unreadable.empty()) {
            ADD_FAILURE() << "no file here that cannot be read; the row is not run";
            continue;
        }
        writeFile(work / "installed.json", installed);
        std::filesystem::remove(java);
        writeFile(java, javaCopy);
        std::filesystem::permissions(java, std::filesystem::perms::owner_all);
        std::filesystem::remove(jar);
        writeFile(jar, jarCopy);
        c.spoil();

        const auto screen = run();
        EXPECT_TRUE(screen->values("exit").empty());
        EXPECT_FALSE(std::filesystem::exists(work / "signer-started.txt"));
        const auto lines = runLog();
        expectInOrder(lines, {c.line});
        ASSERT_EQ(screen->texts("dialog").size(), 1u);
        EXPECT_EQ(screen->texts("dialog")[0].rfind("Exception: Sürüm bilgisi hiçbir adresten alınamadı (1 adres "
                                                   "denendi):\n",
                                                   0),
                  0u);
        const auto progress = screen->values("progress");
        ASSERT_GE(progress.size(), 2u);
        EXPECT_EQ(progress[progress.size() - 2], c.lastProgress);
        EXPECT_EQ(progress.back(), 0.0);
    }
}

// A failed update of the application leaves the installed jar and its record as they were: the next start
// without a server still starts it.
TEST_F(RunRowsTest, FailedApplicationUpdateKeepsTheInstalledOne) {
    publishRelease(false);
    ASSERT_EQ(run()->values("exit"), std::vector<double>{0});
    ASSERT_EQ(waitForSigner().substr(0, 3), "ok\n");
    const auto appRecord = InstalledState::load(work).app;
    ASSERT_TRUE(appRecord);

    Json platforms = Json::object();
    platforms[kPlatform] = release(false);
    platforms[kPlatform]["app"]["id"] = "2.0.0";
    platforms[kPlatform]["app"]["sha256"] = driver.sha256; // the served jar does not match it
    publishManifest(platforms);
    const auto failed = run();
    ASSERT_EQ(failed->texts("dialog").size(), 1u);
    EXPECT_TRUE(failed->texts("dialog")[0].starts_with("Exception: İmza uygulaması SHA-256 uyuşmazlığı."));
    const auto kept = InstalledState::load(work).app;
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->id, appRecord->id);
    EXPECT_EQ(kept->sha256, appRecord->sha256);
    EXPECT_EQ(sha256File(work / "app/velaron-signer.jar"), app.sha256);

    setAddresses({"https://127.0.0.1:" + std::to_string(unusedPort()) + "/version.json"});
    const auto offline = run();
    EXPECT_EQ(offline->values("exit"), std::vector<double>{0});
    EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
}

// Without a log the run goes on as before; only the log is missing.
TEST_F(RunRowsTest, LogThatCannotBeOpenedDoesNotStopTheRun) {
    publishRelease(false);
    std::filesystem::create_directories(work / "updater.log"); // a folder where the log goes
    const auto screen = run();
    EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
    EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
    EXPECT_TRUE(std::filesystem::is_directory(work / "updater.log"));
    EXPECT_TRUE(InstalledState::load(work).app.has_value());
}

// A work directory that cannot be made ends the run in the error dialog before anything is written.
TEST_F(RunRowsTest, WorkDirectoryThatCannotBeCreatedEndsInTheDialog) {
    publishRelease(false);
    writeFile(work, "a file where the work directory goes");
    const auto screen = run();
    EXPECT_TRUE(screen->values("exit").empty());
    ASSERT_EQ(screen->texts("dialog").size(), 1u);
    EXPECT_EQ(screen->texts("glitch").back(), "Error: " + screen->texts("dialog")[0]);
    EXPECT_EQ(readFile(work), "a file where the work directory goes");
    EXPECT_TRUE(nginx.requestedPaths().empty()); // nothing was fetched
}

TEST_F(RunRowsTest, OfflineStartOfARecordWithoutVersion) {
    publishRelease();
    ASSERT_EQ(run()->values("exit"), std::vector<double>{0});
    auto state = InstalledState::load(work);
    ASSERT_TRUE(state.app);
    state.app->id.reset();
    state.save(work);
    setAddresses({"https://127.0.0.1:" + std::to_string(unusedPort()) + "/version.json"});

    const auto screen = run();
    EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
    EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
    expectInOrder(screen->texts("glitch"),
                  {"Güncelleme sunucusuna ulaşılamadı — kurulu sürüm başlatılıyor (sürüm bilinmiyor).",
                   "Çevrimdışı başlatıldı. Güncelleme YAPILMADI."});
}

} // namespace
