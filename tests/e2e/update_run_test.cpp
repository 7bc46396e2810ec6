// The whole run against a real nginx serving a real release: a jlink runtime, the demo signer jar, a driver.
#include "e2e/run_fixture.h"
#include "support/https_server.h"
#include "support/nginx_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

// POSIX leaves the declaration of this variable to the program. It hands the test's own
// environment to the process spawned in the lock test.
extern char** environ;

using namespace velaron;
using namespace velaron::testing;
using namespace std::chrono_literals;

namespace {

// Two starts over one work folder: the first finds nothing installed and fetches all three
// components, the second must find them current and ask the server for the manifest alone.
TEST_F(UpdateRunTest, FreshInstallThenEverythingCurrent) {
    publishRelease();
    const auto screen = run();
    EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
    EXPECT_TRUE(screen->texts("dialog").empty());
    EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");

    // Compared as a whole string, so the layout and the order of the records are fixed too: app,
    // runtime, driver, although the runtime is installed before the app.
    EXPECT_EQ(installedJson(),
              "{\n  \"schemaVersion\": 1,\n" +
                  installedRecord("app", "1.0.0", "file", "app/velaron-signer.jar", app.sha256) + ",\n" +
                  installedRuntimeRecord("17", "jre/bin/java", runtime.sha256) + ",\n" +
                  installedRecord("driver", "d1", "file", "drivers/libvelaron-pkcs11.so", driver.sha256) + "\n}");

    const std::string url = nginx.url("/version.json");
    const std::string w = work.string();
    // Pins the order of the steps: the lock is taken before the manifest is asked for, each
    // component's digest is confirmed before it is reported as installed, and the signer starts
    // after the installation was verified. A star at the end stands for text that varies, such as
    // free space or temporary names.
    expectInOrder(
        runLog(),
        {
            "WorkDir: " + w,
            "OS: " + kPlatform,
            "Güncelleme adresleri ayarlar.json dosyasından okundu (1 adet): " + url,
            "Tek-örnek kilidi alındı: " + w + "/updater.lock",
            "Sürüm bilgisi alınıyor...",
            "Sürüm bilgisi alınıyor (1/1)...",
            "Manifest denemesi 1/1: " + url,
            "Manifest ALINDI: " + url,
            "Manifest (" + url +
                ") — app: 1.0.0 (app/velaron-signer.jar), runtime: 17 (jre/bin/java), driver: d1 "
                "(drivers/libvelaron-pkcs11.so)",
            "Sürüm bilgisi alındı.",
            "installed.json yok/boş — hiçbir bileşen kurulu sayılmıyor.",
            "runtime: installed.json kaydı yok → indirilecek.",
            "app: installed.json kaydı yok → indirilecek.",
            "driver: installed.json kaydı yok → indirilecek.",
            "Boş disk alanı: *",
            "Velaron çalışma ortamı indiriliyor (*",
            "Velaron çalışma ortamı doğrulanıyor...",
            "SHA-256 doğrulandı (diskten): Velaron çalışma ortamı (" + runtime.sha256 + ")",
            "Velaron çalışma ortamı açılıyor...",
            "Extracting: " + w + "/runtime-download.*",
            "Extraction tamamlandı: *",
            "Arşiv silindi: " + w + "/runtime-download.*",
            "Yeni runtime yerine kondu: " + w + "/jre",
            "runtime kuruldu: " + w + "/jre/bin/java",
            "↓ Velaron çalışma ortamı kuruldu.",
            "İndiriliyor: app/velaron-signer.jar (*",
            "İmza uygulaması doğrulanıyor...",
            "SHA-256 doğrulandı (diskten): İmza uygulaması (" + app.sha256 + ")",
            "İmza uygulaması kuruldu: " + w + "/app/velaron-signer.jar",
            "↓ app/velaron-signer.jar güncellendi.",
            "İndiriliyor: drivers/libvelaron-pkcs11.so (25 B)",
            "Kart sürücüsü doğrulanıyor...",
            "SHA-256 doğrulandı (diskten): Kart sürücüsü (" + driver.sha256 + ")",
            "Kart sürücüsü kuruldu: " + w + "/drivers/libvelaron-pkcs11.so",
            "↓ Kart sürücüsü kuruldu.",
            "installed.json yazıldı: " + w + "/installed.json",
            "Kurulum doğrulandı.",
            "Uygulama başlatılıyor...",
            "Başlatılıyor: " + w + "/jre/bin/java",
            "Argümanlar: --add-exports=jdk.crypto.cryptoki/sun.security.pkcs11.wrapper=ALL-UNNAMED "
            "--add-opens=jdk.crypto.cryptoki/sun.security.pkcs11.wrapper=ALL-UNNAMED -jar app/velaron-signer.jar",
            "Uygulama başlatıldı.",
            "Güncelleme tamamlandı! Başlatılıyor...",
        });
    // The screen saw the progress points in order, ending at 1.0.
    EXPECT_EQ(screen->values("progress").back(), 1.0);
    // No partly written file may be left beside the installed java.
    EXPECT_FALSE(std::filesystem::exists(work / "jre/bin/java.part"));

    // Second start: nothing to download.
    const auto before = nginx.requestedPaths().size();
    const auto again = run();
    EXPECT_EQ(again->values("exit"), std::vector<double>{0});
    EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
    const auto paths = nginx.requestedPaths();
    // The server's list of requests keeps growing over the test, so the first `before` entries
    // belong to the first start and are skipped. What remains must be the manifest and no file.
    EXPECT_EQ(std::vector<std::string>(paths.begin() + static_cast<std::ptrdiff_t>(before), paths.end()),
              std::vector<std::string>{"/version.json"});
    expectInOrder(runLog(), {
                                "runtime: güncel (17) → atlanıyor.",
                                "app: güncel (1.0.0) → atlanıyor.",
                                "driver: güncel (d1) → atlanıyor.",
                                "✓ Velaron çalışma ortamı güncel.",
                                "✓ app/velaron-signer.jar güncel.",
                                "✓ Kart sürücüsü güncel.",
                                "Güncelleme tamamlandı! Başlatılıyor...",
                            });
}

// Publishes a second signer over a finished installation and checks that the unchanged runtime and
// driver are not fetched again.
TEST_F(UpdateRunTest, ChangedApplicationIsTheOnlyDownload) {
    publishRelease();
    run();
    // Stops the test here if the first installation did not bring up its signer, since the update
    // below needs a working installation to start from.
    ASSERT_FALSE(waitForSigner().empty());

    // A new signer build: the same jar with one more entry.
    TempDir scratch;
    // zip changes an archive in place, so it works on a copy and leaves the jar in the artifacts
    // folder as it was for other tests.
    std::filesystem::copy_file(kArtifacts / "signer.jar", scratch / "signer2.jar");
    writeFile(scratch / "NOTES.txt", "build 2\n");
    // Adding an entry changes the digest but keeps the classes, so the new jar still starts. The
    // quotes keep a path with spaces in one piece.
    const std::string zip = "cd '" + scratch.path().string() + "' && zip -q signer2.jar NOTES.txt";
    ASSERT_EQ(std::system(zip.c_str()), 0);
    // Saved before app is replaced, because the log line expected below names both the old and the
    // new digest.
    const std::string oldSha = app.sha256;
    app = publishFile(scratch / "signer2.jar", "signer2.jar");
    Json platforms = Json::object();
    platforms[kPlatform] = release();
    // The id changes along with the digest, yet the reason expected in the log is the digest. The
    // id is checked later, in the record written to installed.json.
    platforms[kPlatform]["app"]["id"] = "1.0.1";
    publishManifest(platforms);

    const auto before = nginx.requestedPaths().size();
    const auto screen = run();
    EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
    EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
    const auto paths = nginx.requestedPaths();
    EXPECT_EQ(std::vector<std::string>(paths.begin() + static_cast<std::ptrdiff_t>(before), paths.end()),
              (std::vector<std::string>{"/version.json", "/files/signer2.jar"}));
    expectInOrder(runLog(), {
                                "runtime: güncel (17) → atlanıyor.",
                                "app: sha256 değişmiş (" + oldSha + " → " + app.sha256 + ") → indirilecek.",
                                "driver: güncel (d1) → atlanıyor.",
                                "✓ Velaron çalışma ortamı güncel.",
                                "↓ app/velaron-signer.jar güncellendi.",
                                "✓ Kart sürücüsü güncel.",
                            });
    EXPECT_NE(installedJson().find("\"id\": \"1.0.1\""), std::string::npos);
    EXPECT_EQ(sha256File(work / "app/velaron-signer.jar"), app.sha256);
}

// The first of three addresses answers 404, the second delivers and the third must stay untouched.
TEST_F(UpdateRunTest, FirstAddressFailsSecondDelivers) {
    publishRelease();
    const std::string first = nginx.url("/eski/version.json");
    const std::string second = nginx.url("/version.json");
    const std::string third = nginx.url("/ucuncu/version.json");
    setAddresses({first, second, third});
    const auto screen = run();
    EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
    // What is remembered is the address that delivered, not the first one in the list.
    EXPECT_EQ(lastActiveUrl, second);
    expectInOrder(runLog(), {
                                "Manifest denemesi 1/3: " + first,
                                "Manifest denemesi 1/3 BAŞARISIZ: " + first + " -> sunucu 404 yanıtı döndürdü",
                                "Manifest denemesi 2/3: " + second,
                                "Manifest ALINDI: " + second,
                            });
    const auto paths = nginx.requestedPaths();
    // Shows that the search ends with the first manifest received: a request for the third address
    // would have left its path in this list.
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/ucuncu/version.json"), 0);
    EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
}

// Three stages over one work folder: a normal installation, an offline start from it, and a
// refused offline start after the installed jar was changed. The offline check compares the jar
// with the digest in installed.json, so the first stage has to succeed.
TEST_F(UpdateRunTest, OfflineStartWhenEveryServerIsDown) {
    publishRelease();
    run();
    ASSERT_FALSE(waitForSigner().empty());

    // The paths differ as well as the ports, so each failure can be traced to its address even if
    // both calls return the same port.
    const std::string down1 = "https://127.0.0.1:" + std::to_string(unusedPort()) + "/version.json";
    const std::string down2 = "https://127.0.0.1:" + std::to_string(unusedPort()) + "/yedek/version.json";
    setAddresses({down1, down2});
    const auto screen = run();
    EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
    EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
    const auto lines = runLog();
    expectInOrder(lines, {
                             "Manifest denemesi 1/2 BAŞARISIZ: " + down1 + " -> *",
                             "Manifest denemesi 2/2 BAŞARISIZ: " + down2 + " -> *",
                             "Sunucuya ulaşılamadı — diskteki kurulum denetleniyor...",
                             "Manifest alınamadı; çevrimdışı başlatma deneniyor. Gerekçeler: " + down1 + " -> *",
                             "Kurulum bütünlüğü doğrulanıyor...",
                             "SHA-256 doğrulandı (diskten, çevrimdışı): app/velaron-signer.jar (" + app.sha256 + ")",
                             "Güncelleme sunucusuna ulaşılamadı — kurulu sürüm başlatılıyor (1.0.0).",
                             "Başlatılıyor: " + work.string() + "/jre/bin/java",
                             "Uygulama başlatıldı.",
                             "Çevrimdışı başlatıldı. Güncelleme YAPILMADI.",
                         });
    // rfind(text, 0) looks at position 0 only, which makes it a "starts with" test; this file uses
    // it that way throughout. The ordered check above covers the first reason on this line, so the
    // line is picked out to check the second one, joined with " | ".
    const auto reasons = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("Manifest alınamadı; çevrimdışı", 0) == 0;
    });
    EXPECT_NE(reasons->find(" | " + down2 + " -> "), std::string::npos) << *reasons;

    // One byte changed in the installed jar: refused, and the run fails with one failure per line.
    {
        // Opening for both reading and writing keeps the content; writing alone would empty the
        // file. One byte is overwritten in place, so the length stays the same and the digest is
        // what gives the change away.
        std::fstream jar(work / "app/velaron-signer.jar", std::ios::in | std::ios::out | std::ios::binary);
        jar.seekp(100);
        jar.put('\x7f');
    }
    // Taken after the block above has closed the stream, so the changed byte has reached the file
    // before it is read again.
    const std::string tampered = sha256File(work / "app/velaron-signer.jar");
    const auto refused = run();
    // A failed run shows its dialog and does not ask the window to exit.
    EXPECT_TRUE(refused->values("exit").empty());
    EXPECT_FALSE(std::filesystem::exists(work / "signer-started.txt")); // nothing was started
    const auto refusedLog = runLog();
    EXPECT_TRUE(contains(refusedLog, "Çevrimdışı başlatma YOK: jar özeti installed.json ile uyuşmuyor (diskte " +
                                         tampered + ", kayıtta " + app.sha256 + ")."));
    ASSERT_EQ(refused->texts("dialog").size(), 1u);
    const std::string dialog = refused->texts("dialog")[0];
    const std::string head = "Exception: Sürüm bilgisi hiçbir adresten alınamadı (2 adres denendi):\n";
    EXPECT_EQ(dialog.rfind(head, 0), 0u) << dialog;
    // After the heading come exactly two lines, one per address. For "A -> x\nB -> y", split is
    // the end of the first line, the second address must begin right after it, and no further line
    // break may follow.
    const auto body = dialog.substr(head.size());
    const auto split = body.find('\n');
    ASSERT_NE(split, std::string::npos);
    EXPECT_EQ(body.rfind(down1 + " -> ", 0), 0u);
    EXPECT_EQ(body.substr(split + 1).rfind(down2 + " -> ", 0), 0u);
    EXPECT_EQ(body.find('\n', split + 1), std::string::npos);
    // The same text goes to three places: bare in the dialog, after "Error: " in the status line
    // and after "HATA: " in the log.
    EXPECT_EQ(refused->texts("glitch").back(), "Error: " + dialog);
    EXPECT_EQ(refused->values("progress").back(), 0.0);
    EXPECT_TRUE(contains(refusedLog, "HATA: " + dialog));
}

// The manifest is valid but has no entry for this system. The run has to stop with a message that
// lists what the server does offer, before anything is installed.
TEST_F(UpdateRunTest, ManifestWithoutThisPlatform) {
    Json platforms = Json::object();
    platforms["windows"] = release();
    platforms["amiga"] = release();
    publishManifest(platforms);
    const auto screen = run();
    const std::string message = "version.json içinde \"" + kPlatform +
                                "\" platformu tanımlı değil. Sunucuda tanımlı platformlar: amiga, windows.";
    // Unlike the other failures in these tests, this text carries no "Exception: " in front. The
    // platforms are named alphabetically, although windows was added first.
    EXPECT_EQ(screen->texts("dialog"), std::vector<std::string>{message});
    EXPECT_TRUE(screen->values("exit").empty());
    EXPECT_TRUE(contains(runLog(), "HATA: " + message));
    EXPECT_FALSE(std::filesystem::exists(work / "installed.json"));
    EXPECT_FALSE(std::filesystem::exists(work / "jre"));
}

// The runtime installs, then the jar fails its check. The finished part must be kept and recorded,
// so that the next start does not download it again.
TEST_F(UpdateRunTest, ApplicationChecksumFailureAfterRuntimeUpdate) {
    Json platforms = Json::object();
    platforms[kPlatform] = release(false);
    // The driver's digest is well formed but belongs to another file, so the run fails when it
    // compares digests and not when it reads the manifest.
    platforms[kPlatform]["app"]["sha256"] = driver.sha256; // wrong digest for the jar
    publishManifest(platforms);
    const auto screen = run();
    ASSERT_EQ(screen->texts("dialog").size(), 1u);
    EXPECT_EQ(screen->texts("dialog")[0],
              "Exception: İmza uygulaması SHA-256 uyuşmazlığı. Dosya bozuk veya değiştirilmiş olabilir. Beklenen: " +
                  driver.sha256 + ", alınan: " + app.sha256);
    // The runtime's record is already on disk although the run failed later. This is what lets the
    // next start skip it.
    EXPECT_EQ(installedJson(),
              "{\n  \"schemaVersion\": 1,\n" + installedRuntimeRecord("17", "jre/bin/java", runtime.sha256) + "\n}");
    // A jar that fails its check must not appear under its final name, where a later start could
    // run it.
    EXPECT_FALSE(std::filesystem::exists(work / "app/velaron-signer.jar"));
    EXPECT_TRUE(std::filesystem::exists(work / "jre/bin/java"));

    // The next start fetches only the application.
    publishRelease(false);
    const auto before = nginx.requestedPaths().size();
    EXPECT_EQ(run()->values("exit"), std::vector<double>{0});
    const auto paths = nginx.requestedPaths();
    // The manifest and the jar, without the runtime. The manifest has no driver this time, so none
    // is requested either.
    EXPECT_EQ(std::vector<std::string>(paths.begin() + static_cast<std::ptrdiff_t>(before), paths.end()),
              (std::vector<std::string>{"/version.json", "/files/signer.jar"}));
    EXPECT_TRUE(contains(runLog(), "driver: manifestte yok → atlanıyor. Kart sürücüsü ayrıca kurulmuş olmalıdır "
                                   "(kurulum paketi ya da System32)."));
}

// A driver that cannot be fetched does not stop the run: the failure is shown and logged, and the
// signer still starts. A wrong digest for the application, in contrast, ends the run.
TEST_F(UpdateRunTest, DriverFailureIsTolerated) {
    Json platforms = Json::object();
    platforms[kPlatform] = release();
    platforms[kPlatform]["driver"]["url"] = nginx.url("/files/yok.so");
    publishManifest(platforms);
    const auto screen = run();
    EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
    EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
    const auto glitches = screen->texts("glitch");
    EXPECT_TRUE(contains(glitches, "⚠ Kart sürücüsü kurulamadı; uygulama açılıyor."));
    EXPECT_TRUE(contains(runLog(), "Kart sürücüsü kurulamadı, ajan yine de başlatılıyor: Exception: Kart sürücüsü "
                                   "indirilemedi: sunucu 404 yanıtı döndürdü (" +
                                       nginx.url("/files/yok.so") + ")."));
    // The failed driver gets no record, so it is not taken for installed, while the application's
    // record is written as usual.
    EXPECT_EQ(installedJson().find("\"driver\""), std::string::npos);
    EXPECT_NE(installedJson().find("\"app\""), std::string::npos);
}

TEST_F(UpdateRunTest, SecondUpdaterStopsAtTheLock) {
    publishRelease();
    // The run has not created the folder yet, and flock needs it to create the lock file inside.
    std::filesystem::create_directories(work);
    // The first updater: another process that holds the lock.
    std::vector<std::string> args = {"flock", "-n", (work / "updater.lock").string(), "sleep", "30"};
    // posix_spawnp takes pointers to writable characters. They point into the strings of args,
    // which must therefore stay unchanged until the process has been spawned.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    // The argument list has no length of its own; the null pointer marks its end.
    argv.push_back(nullptr);
    pid_t holder = 0;
    ASSERT_EQ(posix_spawnp(&holder, "flock", nullptr, nullptr, argv.data(), environ), 0);
    // Spawning returns before flock has taken the lock, so the test waits for it, at most 100
    // times 20 ms, or 2 seconds. Opening fails until the file exists. If the probe itself gets the
    // lock, nobody held it yet, and closing the descriptor gives it back.
    for (int i = 0; i < 100; ++i) {
        const int fd = ::open((work / "updater.lock").c_str(), O_RDONLY | O_CLOEXEC);
        const bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (fd >= 0)
            ::close(fd);
        if (held)
            break;
        std::this_thread::sleep_for(20ms);
    }

    const auto screen = run();
    ::kill(holder, SIGTERM);
    ::waitpid(holder, nullptr, 0);

    const std::string message =
        "Exception: Güncelleyici zaten çalışıyor. İki güncelleyicinin aynı anda indirme yapması dosyaları bozabilir. "
        "Açık olan güncelleyici penceresini kullanın veya kapanmasını bekleyip yeniden deneyin.";
    EXPECT_EQ(screen->texts("dialog"), std::vector<std::string>{message});
    EXPECT_EQ(screen->texts("glitch").back(), "Error: " + message);
    // Not even the manifest was requested, so the lock is tried before the first contact with the
    // server.
    EXPECT_TRUE(nginx.requestedPaths().empty());
    EXPECT_FALSE(std::filesystem::exists(work / "installed.json"));
}

// Losing the window halfway must not stop the update: the run goes on to its end, starts the
// signer and gives up the lock, but no longer asks the detached screen to exit.
TEST_F(UpdateRunTest, ScreenDetachedMidRunEndsWithoutExitAndReleasesTheLock) {
    publishRelease();
    bool held = true;
    const auto screen = run([&](UpdateSession& session, RecordingScreen&) {
        // Detach from a second thread while the runtime downloads.
        std::thread([&session] {
            // Waits for the progress to reach 0.12, but for no more than 400 times 5 ms, or 2
            // seconds, and then detaches in either case.
            for (int i = 0; i < 400 && session.progress() < 0.12; ++i)
                std::this_thread::sleep_for(5ms);
            session.detachScreen();
        }).detach();
    });
    // After the run the lock must be free again although this process lives on.
    const int fd = ::open((work / "updater.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // A flock lock belongs to the opened file, not to the process. This second open would
    // therefore be refused if the run had left its own descriptor open, even though both are in
    // the same process.
    held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    EXPECT_FALSE(held);
    EXPECT_TRUE(screen->values("exit").empty());
    // The run still completed and logged to the end.
    EXPECT_TRUE(contains(runLog(), "Güncelleme tamamlandı! Başlatılıyor..."));
    EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
}

// A work folder that others could write to, or that belongs to someone else, may already hold their files: the
// run stops with the folder named, before the log, the lock or any download is written there.
TEST_F(UpdateRunTest, WorkFolderOfSomeoneElseStopsTheRunBeforeAnythingIsWritten) {
    publishRelease();
    const struct {
        const char* name;
        std::function<void()> make;
        std::string reason;
        bool needsRoot;
    } cases[] = {
        {"world-writable",
         [this] {
             std::filesystem::create_directories(work);
             // Set explicitly because the umask usually removes write access for others when a
             // folder is created.
             std::filesystem::permissions(work, std::filesystem::perms::all);
         },
         "grup ya da başka kullanıcılar yazabiliyor", false},
        {"foreign-owned",
         [this] {
             std::filesystem::create_directories(work);
             // Closed to everyone but its owner, so the foreign owner is the one thing left to
             // object to.
             std::filesystem::permissions(work, std::filesystem::perms::owner_all);
             ASSERT_EQ(::chown(work.c_str(), 65534, 65534), 0);
         },
         "başka bir kullanıcıya ait", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Giving a folder to another user takes root. The case is passed over with continue,
        // because GTEST_SKIP would end the whole test and mark it skipped although the first case
        // did run.
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        // Each case starts without a folder, so the owner and permissions set by the one before
        // cannot carry over.
        std::filesystem::remove_all(work);
        c.make();
        // No log to read afterwards: the session is driven here, not through run().
        auto screen = std::make_shared<RecordingScreen>();
        {
            SessionOptions options;
            options.timings = timings;
            options.executablePath = [this] { return programDir / "Velaron_e_Imza_Guncelleyici"; };
            UpdateSession session(provider, options);
            session.attachScreen(screen);
            session.startUpdateProcess();
        }
        ASSERT_EQ(screen->texts("dialog").size(), 1u);
        const std::string dialog = screen->texts("dialog")[0];
        const std::string head = "Exception: Çalışma dizini kullanılamıyor: " + work.string() + " " + c.reason;
        // Compared as a prefix: the message must name the folder and the reason, and may go on
        // after them.
        EXPECT_EQ(dialog.rfind(head, 0), 0u) << dialog;
        EXPECT_TRUE(screen->texts("logPath").empty());
        // An empty folder shows at once that neither the log, the lock file nor a download was
        // created in it.
        EXPECT_TRUE(std::filesystem::is_empty(work));
        EXPECT_TRUE(nginx.requestedPaths().empty());
    }
}

} // namespace
