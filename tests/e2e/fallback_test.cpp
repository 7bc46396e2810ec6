// A new release whose signer ends at once: the previous installation comes back and starts, the failed release
// is not taken again, and a kill at any step leaves an installation that starts. The real run against nginx with
// the real runtime.
#include "core/install/kept_release.h"
#include "core/release/release_freshness.h"
#include "core/state/runtime_seal.h"
#include "e2e/run_fixture.h"
#include "support/killing_screen.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <sstream>

using namespace velaron;
using namespace velaron::testing;

namespace {

namespace fs = std::filesystem;

constexpr int kErrorLinesWritten = 25;

class FallbackTest : public UpdateRunTest {
protected:
    void SetUp() override {
        UpdateRunTest::SetUp();
        // Long enough for java to start and fail under load; the demo signer ends with 0 after 3 seconds.
        timings.finalWaitUpdate = std::chrono::seconds(6);
    }

    void installFirst() {
        publishRelease();
        ASSERT_EQ(run()->values("exit"), std::vector<double>{0});
        ASSERT_EQ(waitForSigner().substr(0, 3), "ok\n");
        firstApp = app;
        firstRuntime = runtime;
        installedFirst = installedJson();
    }

    // A signer that writes numbered lines to its standard error and ends with status 3.
    void publishFailingSigner(const std::string& id) {
        app = demo.publishFailingSigner("signer-" + id + ".jar", kErrorLinesWritten);
        publishApp(id);
    }

    void publishApp(const std::string& id) {
        Json platforms = Json::object();
        platforms[kPlatform] = release();
        platforms[kPlatform]["app"]["id"] = id;
        publishManifest(platforms);
    }

    // The demo runtime whose module image is broken: its java cannot start.
    void publishBrokenRuntime() {
        TempDir scratch;
        fs::copy_file(kArtifacts / "runtime.zip", scratch / "runtime-broken.zip");
        writeFile(scratch / "jre/lib/modules", "not a module image");
        const std::string zip = "cd '" + scratch.path().string() + "' && zip -q runtime-broken.zip jre/lib/modules";
        ASSERT_EQ(std::system(zip.c_str()), 0);
        runtime = publishFile(scratch / "runtime-broken.zip", "runtime-broken.zip");
        demo.ids.runtime = "18";
        publishRelease();
    }

    std::vector<std::string> requestsSince(std::size_t before) const {
        const auto paths = nginx.requestedPaths();
        return std::vector<std::string>(paths.begin() + static_cast<std::ptrdiff_t>(before), paths.end());
    }

    // Lines of this run's log, for a failure message.
    std::string shownLog() const {
        std::string text;
        for (const auto& line : runLog())
            text += line + "\n";
        return text;
    }

    bool keptLeft() const {
        for (const auto& e : fs::directory_iterator(work))
            if (e.path().filename().string().starts_with("previous-release"))
                return true;
        return false;
    }

    Published firstApp, firstRuntime;
    std::string installedFirst;
};

TEST_F(FallbackTest, AJarThatEndsAtOnceIsUndoneAndNotTakenAgain) {
    installFirst();
    publishFailingSigner("2.0.0");

    const auto screen = run();
    EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
    EXPECT_TRUE(screen->texts("dialog").empty());
    EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n"); // the previous signer, started again
    EXPECT_EQ(installedJson(), installedFirst);
    EXPECT_EQ(sha256File(work / "app/velaron-signer.jar"), firstApp.sha256);
    EXPECT_FALSE(keptLeft());

    const auto statuses = screen->texts("glitch");
    ASSERT_GE(statuses.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(statuses.end() - 3, statuses.end()),
              (std::vector<std::string>{"Güncelleme tamamlandı! Başlatılıyor...",
                                        "⚠ Yeni sürüm açılmadı; önceki sürüm başlatılıyor.",
                                        "Önceki sürüm başlatıldı. Güncelleme GERİ ALINDI."}));
    std::vector<std::string> expected = {
        "Önceki sürüm saklandı: " + (work / "previous-release").string(),
        "İmza uygulaması kuruldu: " + (work / "app/velaron-signer.jar").string(),
        "Güncelleme tamamlandı! Başlatılıyor...",
        "Yeni sürüm bekleme süresi içinde sona erdi (çıkış kodu 3).",
        "İmza uygulamasının standart hata çıktısı (son 20 satır):",
    };
    for (int i = kErrorLinesWritten - 19; i <= kErrorLinesWritten; ++i)
        expected.push_back("  hata satırı " + std::to_string(i));
    expected.insert(expected.end(), {
                                        "Başlamayan sürüm kaydedildi: " + (work / "release-failed.json").string(),
                                        "⚠ Yeni sürüm açılmadı; önceki sürüm başlatılıyor.",
                                        "Önceki sürüm geri yükleniyor: " + (work / "previous-release").string(),
                                        "Geri yüklendi: " + (work / "app/velaron-signer.jar").string(),
                                        "installed.json geri yüklendi: " + (work / "installed.json").string(),
                                        "Uygulama başlatıldı.",
                                        "Önceki sürüm başlatıldı. Güncelleme GERİ ALINDI.",
                                    });
    expectInOrder(runLog(), expected);
    EXPECT_FALSE(contains(runLog(), "  hata satırı 5"));

    // The failed release is not downloaded again; the previous version starts as an up-to-date one.
    auto before = nginx.requestedPaths().size();
    EXPECT_EQ(run()->values("exit"), std::vector<double>{0});
    EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
    EXPECT_EQ(requestsSince(before), std::vector<std::string>{"/version.json"});
    EXPECT_TRUE(contains(runLog(), "Bu sürüm bu bilgisayarda daha önce başlatılamadı (release-failed.json); başka "
                                   "dosyalar yayımlanana dek kurulmuyor."));

    // A fixed release names other files and is taken.
    app = demo.publishSignerBuild("signer-2.0.1.jar", "build 2.0.1\n");
    publishApp("2.0.1");
    before = nginx.requestedPaths().size();
    EXPECT_EQ(run()->values("exit"), std::vector<double>{0});
    EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
    EXPECT_EQ(requestsSince(before), (std::vector<std::string>{"/version.json", "/files/signer-2.0.1.jar"}));
    EXPECT_EQ(sha256File(work / "app/velaron-signer.jar"), app.sha256);
    EXPECT_FALSE(keptLeft());
}

TEST_F(FallbackTest, ANewRuntimeWhoseJavaCannotStartIsUndone) {
    installFirst();
    publishBrokenRuntime();

    const auto screen = run();
    EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
    EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
    EXPECT_EQ(installedJson(), installedFirst);
    // The first tree, its seal list included, and as sealed.
    auto firstTree = filesInArchive(kArtifacts / "runtime.zip");
    firstTree.insert("jre/.velaron-seal");
    EXPECT_EQ(filesBelow(work, work / "jre"), firstTree);
    const auto record = InstalledState::load(work).runtime;
    ASSERT_TRUE(record && record->seal);
    EXPECT_FALSE(checkRuntimeSeal(work, "jre", *record->seal));
    EXPECT_NE(readFile(work / "jre/lib/modules"), "not a module image");
    EXPECT_FALSE(keptLeft());
    expectInOrder(runLog(), {
                                "Yeni runtime yerine kondu: " + (work / "jre").string(),
                                // The JVM reports a failed start on its standard output, which stays closed.
                                "Yeni sürüm bekleme süresi içinde sona erdi (çıkış kodu 1).",
                                "Geri yüklendi: " + (work / "jre").string(),
                                "Önceki sürüm başlatıldı. Güncelleme GERİ ALINDI.",
                            });
    if (HasFailure())
        ADD_FAILURE() << shownLog();
}

TEST_F(FallbackTest, ANewComputerWhoseFirstReleaseDoesNotStartSeesTheExitStatus) {
    publishFailingSigner("2.0.0");
    const auto screen = run();
    EXPECT_EQ(screen->texts("dialog"),
              std::vector<std::string>{
                  "Exception: Yeni sürüm başlatılamadı (çıkış kodu 3) ve geri dönülecek önceki sürüm yok."});
    EXPECT_TRUE(screen->values("exit").empty());
    expectInOrder(runLog(), {"Önceki sürüm saklanmıyor: kurulu, kullanılabilir bir sürüm yok.",
                             "Yeni sürüm bekleme süresi içinde sona erdi (çıkış kodu 3).", "  hata satırı 25"});
}

TEST_F(FallbackTest, AKillAtEachStepLeavesAnInstallationThatStarts) {
    enum class Phase { Run, Restore };
    const struct {
        const char* name;
        Phase phase;
        std::string at;        // the status (Run) or log line (Restore) the kill comes at
        bool previousRestored; // the installation left behind is the previous one
        bool judged = false;   // the next start judges the new installation again, before anything else
    } cases[] = {
        {"previous kept, new one not yet installed", Phase::Run, "İndiriliyor: app/velaron-signer.jar (", true},
        {"while the new signer is watched", Phase::Run, "Güncelleme tamamlandı! Başlatılıyor...", true, true},
        {"failure recorded, before the restore", Phase::Run, "⚠ Yeni sürüm açılmadı; önceki sürüm başlatılıyor.", true},
        {"jar put back, installed.json not yet", Phase::Restore, "Geri yüklendi: ", true},
        {"installed.json put back, kept files not yet removed", Phase::Restore, "installed.json geri yüklendi: ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(work);
        logLines.clear();
        setAddresses({nginx.url("/version.json")});
        if (!firstApp.url.empty())
            app = firstApp; // the first release again, on a fresh computer
        installFirst();
        publishFailingSigner("2.0.0");

        if (c.phase == Phase::Run) {
            killedChild([&] { runWith(std::make_shared<KillingScreen>(c.at)); });
        } else {
            killedChild(
                [&] { runWith(std::make_shared<KillingScreen>("⚠ Yeni sürüm açılmadı; önceki sürüm başlatılıyor.")); });
            killedChild([&] {
                KillingReporter reporter(c.at);
                restoreKeptRelease(work, reporter);
            });
        }
        logLines = logMessages(work / "updater.log");

        // Offline: the installation left behind is whole and recorded, so the offline start takes it; one still
        // on trial is judged first, and falls back.
        setAddresses({"https://127.0.0.1:" + std::to_string(unusedPort()) + "/version.json"});
        const auto offline = run();
        EXPECT_EQ(offline->values("exit"), std::vector<double>{0});
        EXPECT_TRUE(contains(offline->texts("glitch"), c.judged ? "Önceki sürüm başlatıldı. Güncelleme GERİ ALINDI."
                                                                : "Çevrimdışı başlatıldı. Güncelleme YAPILMADI."));
        EXPECT_EQ(contains(runLog(), "Önceki çalıştırma yeni sürümün başladığını göremeden sona erdi (" +
                                         (work / "release-trial.json").string() +
                                         "); sürüm, güncelleme denetiminden önce izlenerek yeniden başlatılıyor."),
                  c.judged);
        EXPECT_FALSE(fs::exists(work / "release-trial.json"));
        EXPECT_FALSE(keptLeft());
        const auto state = InstalledState::load(work);
        ASSERT_TRUE(state.app && state.runtime);
        EXPECT_EQ(sha256File(work / "app/velaron-signer.jar"), state.app->sha256);
        EXPECT_EQ(state.app->sha256, c.previousRestored ? firstApp.sha256 : app.sha256);
        if (c.previousRestored) {
            EXPECT_EQ(installedJson(), installedFirst);
            EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
        }

        // Online: the run ends with a started signer.
        setAddresses({nginx.url("/version.json")});
        const auto online = run();
        EXPECT_EQ(online->values("exit"), std::vector<double>{0});
        EXPECT_TRUE(online->texts("dialog").empty());
        if (c.previousRestored) {
            EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
            EXPECT_EQ(sha256File(work / "app/velaron-signer.jar"), firstApp.sha256);
        }
        EXPECT_FALSE(keptLeft());
    }
}

// Release 2 (a new jar on a runtime whose java cannot start) fails; only that very release is refused, and only
// for thirty days; release 3, the same jar on a new runtime, is taken and starts.
TEST_F(FallbackTest, OnlyTheWholeFailedReleaseIsRefusedAndOnlyForThirtyDays) {
    installFirst();
    app = demo.publishSignerBuild("signer-2.0.0.jar", "build 2.0.0\n");
    publishBrokenRuntime();
    const Published failedApp = app, failedRuntime = runtime;

    auto screen = run();
    ASSERT_EQ(screen->values("exit"), std::vector<double>{0});
    EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
    ASSERT_EQ(installedJson(), installedFirst);
    const Json record = Json::parse(readFile(work / "release-failed.json"));
    EXPECT_EQ(record.value("app", ""), failedApp.sha256);
    EXPECT_EQ(record.value("runtime", ""), failedRuntime.sha256);
    EXPECT_EQ(record.value("driver", ""), driver.sha256);
    EXPECT_EQ(record.value("runtimeSeal", "").size(), 64u); // the seal of the tree that could not start
    ASSERT_TRUE(parseRfc3339Utc(record.value("failedAt", "")));
    EXPECT_FALSE(fs::exists(work / "release-trial.json"));

    // The same whole release: refused, nothing downloaded.
    auto before = nginx.requestedPaths().size();
    EXPECT_EQ(run()->values("exit"), std::vector<double>{0});
    EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
    EXPECT_EQ(requestsSince(before), std::vector<std::string>{"/version.json"});
    EXPECT_TRUE(contains(runLog(), "Bu sürüm bu bilgisayarda daha önce başlatılamadı (release-failed.json); başka "
                                   "dosyalar yayımlanana dek kurulmuyor."));

    // A failure more than thirty days old holds nothing back: the release is tried again (and fails again).
    Json old = record;
    const auto monthAgo =
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) - std::chrono::days(31);
    old["failedAt"] = formatRfc3339Utc(monthAgo);
    writeFile(work / "release-failed.json", old.dump());
    before = nginx.requestedPaths().size();
    screen = run();
    EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
    EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
    EXPECT_EQ(requestsSince(before),
              (std::vector<std::string>{"/version.json", "/files/runtime-broken.zip", "/files/signer-2.0.0.jar"}));
    expectInOrder(runLog(),
                  {"Bu sürüm bu bilgisayarda başlatılamamıştı (release-failed.json, " + formatRfc3339Utc(monthAgo) +
                       "); kayıt 30 günden eski olduğundan sürüm yeniden "
                       "deneniyor.",
                   "Yeni sürüm bekleme süresi içinde sona erdi (çıkış kodu 1).",
                   "Önceki sürüm başlatıldı. Güncelleme GERİ ALINDI."});
    EXPECT_EQ(installedJson(), installedFirst);

    // Release 3: the same jar on a new runtime is another release.
    TempDir scratch;
    fs::copy_file(kArtifacts / "runtime.zip", scratch / "runtime3.zip");
    writeFile(scratch / "jre/release-notes.txt", "build 3\n");
    ASSERT_EQ(
        std::system(("cd '" + scratch.path().string() + "' && zip -q runtime3.zip jre/release-notes.txt").c_str()), 0);
    runtime = publishFile(scratch / "runtime3.zip", "runtime3.zip");
    demo.ids.runtime = "19";
    publishRelease();
    before = nginx.requestedPaths().size();
    screen = run();
    EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
    EXPECT_TRUE(screen->texts("dialog").empty());
    EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
    EXPECT_EQ(requestsSince(before),
              (std::vector<std::string>{"/version.json", "/files/runtime3.zip", "/files/signer-2.0.0.jar"}));
    const auto state = InstalledState::load(work);
    ASSERT_TRUE(state.app && state.runtime);
    EXPECT_EQ(state.app->sha256, failedApp.sha256);
    EXPECT_EQ(state.runtime->sha256, runtime.sha256);
    EXPECT_FALSE(contains(runLog(), "Önceki sürüm başlatıldı. Güncelleme GERİ ALINDI."));
    EXPECT_FALSE(keptLeft());
    EXPECT_FALSE(fs::exists(work / "release-trial.json"));
    if (HasFailure())
        ADD_FAILURE() << shownLog();
}

// The kept files are proven as an offline start proves them before the fall-back starts them; changed ones are
// not started, and the next online run installs the release again.
TEST_F(FallbackTest, AKeptReleaseThatFailsItsProofIsNotStarted) {
    const struct {
        const char* name;
        std::string file; // changed before the update
        std::string defect;
        std::vector<std::string> downloadedAgain;
    } cases[] = {
        {"the installed jar changed",
         "app/velaron-signer.jar",
         "jar özeti installed.json ile uyuşmuyor (diskte " + sha256Hex("changed") + ", kayıtta *",
         {"/files/signer-2.0.0.jar"}},
        {"a file of the installed runtime changed",
         "jre/release",
         "runtime mühürle uyuşmuyor (" + (work / "jre/release").string() + ": *",
         {"/files/runtime.zip", "/files/signer-2.0.0.jar"}},
    };
    const Published original = app;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(work);
        logLines.clear();
        app = original;
        installFirst();
        writeFile(work / c.file, "changed");
        publishFailingSigner("2.0.0");

        const auto screen = run();
        EXPECT_TRUE(screen->values("exit").empty());
        const auto dialogs = screen->texts("dialog");
        ASSERT_EQ(dialogs.size(), 1u);
        const std::string shown = "Exception: Yeni sürüm başlatılamadı (çıkış kodu 3); önceki sürüm doğrulanamadığı "
                                  "için başlatılmadı: ";
        const std::string defect = c.defect.substr(0, c.defect.size() - 1);
        EXPECT_TRUE(dialogs[0].starts_with(shown + defect)) << dialogs[0];
        const auto log = runLog();
        expectInOrder(log, {"Yeni sürüm bekleme süresi içinde sona erdi (çıkış kodu 3).",
                            "⚠ Yeni sürüm açılmadı; önceki sürüm başlatılıyor.",
                            "Önceki sürüm doğrulanamadı, başlatılmıyor: " + c.defect, "HATA: " + dialogs[0]});
        // Nothing was started after the new signer ended.
        const auto ended = std::find(log.begin(), log.end(), "⚠ Yeni sürüm açılmadı; önceki sürüm başlatılıyor.");
        EXPECT_EQ(std::find(ended, log.end(), "Uygulama başlatıldı."), log.end());
        EXPECT_FALSE(fs::exists(work / "release-trial.json"));

        // The next online run installs the release again from the server.
        const auto before = nginx.requestedPaths().size();
        run();
        auto expected = c.downloadedAgain;
        expected.insert(expected.begin(), "/version.json");
        EXPECT_EQ(requestsSince(before), expected);
        EXPECT_TRUE(contains(runLog(), "Kullanılabilir kurulu sürüm yok; sürüm yine de kuruluyor."));
        if (HasFailure())
            ADD_FAILURE() << shownLog();
    }
}

// A kill during the final wait leaves the new installation recorded and on trial: the next start judges it before
// it asks any server, and falls back when it does not start.
TEST_F(FallbackTest, AKillDuringTheFinalWaitIsJudgedAtTheNextStart) {
    installFirst();
    publishFailingSigner("2.0.0");
    killedChild([&] { runWith(std::make_shared<KillingScreen>("Güncelleme tamamlandı! Başlatılıyor...")); });
    logLines = logMessages(work / "updater.log");
    ASSERT_TRUE(fs::exists(work / "release-trial.json"));
    ASSERT_TRUE(keptLeft());
    ASSERT_EQ(InstalledState::load(work).app->sha256, app.sha256);

    const auto before = nginx.requestedPaths().size();
    const auto screen = run();
    EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
    EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
    EXPECT_TRUE(requestsSince(before).empty());
    expectInOrder(runLog(),
                  {"Önceki çalıştırma yeni sürümün başladığını göremeden sona erdi (" +
                       (work / "release-trial.json").string() +
                       "); sürüm, güncelleme denetiminden önce izlenerek yeniden başlatılıyor.",
                   "Yeni sürüm bekleme süresi içinde sona erdi (çıkış kodu 3).",
                   "Başlamayan sürüm kaydedildi: " + (work / "release-failed.json").string(),
                   "SHA-256 doğrulandı (diskten, önceki sürüm): app/velaron-signer.jar (" + firstApp.sha256 + ")",
                   "Önceki sürüm başlatıldı. Güncelleme GERİ ALINDI."});
    EXPECT_EQ(installedJson(), installedFirst);
    EXPECT_FALSE(fs::exists(work / "release-trial.json"));
    EXPECT_FALSE(keptLeft());

    // Judged once: the next start asks the server, which offers the failed release, and keeps the previous one.
    const auto again = nginx.requestedPaths().size();
    EXPECT_EQ(run()->values("exit"), std::vector<double>{0});
    EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
    EXPECT_EQ(requestsSince(again), std::vector<std::string>{"/version.json"});
}

} // namespace
