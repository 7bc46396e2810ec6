// A release offered to a share of computers, and the administrator's hold and pin: the whole run against nginx
// serving the demo release with the real runtime.
#include "e2e/run_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace velaron;
using namespace velaron::testing;

namespace {

namespace fs = std::filesystem;

// Runs the whole updater against a local nginx and checks when a published release is taken and
// when the installed signer starts instead. A test normally installs the first release, publishes
// another one or changes the settings, runs again, and compares the requested paths, the log, the
// screen texts and installed.json. The member app carries the build being published, and
// publishApplication replaces it, so firstApp keeps the first one for later comparison. A request
// count has to be taken right before the run it judges, and installFirst has to come before
// firstApp is read.
class FleetTest : public UpdateRunTest {
protected:
    // The demo release with application 1.0.0 installed and its signer started.
    void installFirst() {
        // A failed ASSERT in this helper returns from the helper only, so the calling test still
        // goes on, with firstApp not updated.
        publishRelease();
        ASSERT_EQ(run()->values("exit"), std::vector<double>{0});
        ASSERT_EQ(waitForSigner().substr(0, 3), "ok\n");
        // Copied here because publishApplication overwrites app; the hash in firstApp is what
        // "still the old version" is measured by.
        firstApp = app;
    }

    // A new signer build `id` in this platform's release, offered to `rollout` percent when given.
    void publishApplication(const std::string& id, std::optional<int> rollout = std::nullopt) {
        // The id goes into both the file name and the build text, so each id gives its own request
        // path, /files/signer-<id>.jar, and its own content.
        app = demo.publishSignerBuild("signer-" + id + ".jar", "build " + id + "\n");
        Json platforms = Json::object();
        platforms[kPlatform] = release();
        // Replaces the id that release() supplied; the pin tests depend on this, since the pin is
        // compared with the app id.
        platforms[kPlatform]["app"]["id"] = id;
        // Without a value the key is left out altogether, which means every computer; a value of 0
        // is written and means none.
        if (rollout)
            platforms[kPlatform]["rollout"] = *rollout;
        publishManifest(platforms);
    }

    // Replaces the whole file, so a call with an empty object also removes a hold or pin written
    // earlier.
    void writeSettings(const fs::path& file, const Json& extra) {
        Json settings = Json::object();
        settings["manifestUrls"] = Json::array({nginx.url("/version.json")});
        // A key in extra wins over one already set, so a caller could even replace manifestUrls.
        settings.update(extra);
        writeFile(file, settings.dump());
    }

    // The argument is an earlier size of the same list of requests; a number larger than the
    // present size would form an invalid range.
    std::vector<std::string> requestsSince(std::size_t before) const {
        const auto paths = nginx.requestedPaths();
        return std::vector<std::string>(paths.begin() + static_cast<std::ptrdiff_t>(before), paths.end());
    }

    // Reads the hash recorded in installed.json, not the jar itself, and gives an empty string
    // without an app record. Tests that care about the file compare sha256File as well.
    std::string installedAppSha() const {
        const auto state = InstalledState::load(work);
        return state.app ? state.app->sha256 : "";
    }

    // The exact log line for a refused share; notOffered(0, 50), for instance, names share 0 and
    // number 50.
    static std::string notOffered(int rollout, int number) {
        return "Sürüm bu bilgisayara henüz sunulmuyor (yayılım %" + std::to_string(rollout) +
               ", bu bilgisayarın sayısı " + std::to_string(number) + ").";
    }

    Published firstApp;
};

// The rule is number < share: 49 < 50 takes the release, 50 < 50 does not. With numbers up to 99,
// a share of 100 takes in everyone and a share of 0 no one.
TEST_F(FleetTest, AnInstalledComputerTakesAReleaseOnlyWhenItsNumberIsBelowTheShare) {
    installFirst();
    const struct {
        const char* name;
        std::optional<int> rollout;
        int number;
        bool taken;
    } cases[] = {
        {"no share: every computer", std::nullopt, 0, true},
        {"0 %", 0, 0, false},
        {"50 %, number 49", 50, 49, true},
        {"50 %, number 50", 50, 50, false},
        {"100 %", 100, 99, true},
        {"1 %, number 99", 1, 99, false},
    };
    // Counts up on every row, taken or not, giving 2.0.0 to 2.0.5, so no row can pass on a jar
    // left by an earlier one.
    int build = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Back to the first release, then a new one with the row's share.
        app = firstApp;
        // This release carries no share, so the computer takes it whatever number the previous row
        // left behind.
        publishRelease();
        ASSERT_EQ(run()->values("exit"), std::vector<double>{0});
        // A row proves nothing unless the first release is really installed, so the test stops
        // here if it is not.
        ASSERT_EQ(installedAppSha(), firstApp.sha256);
        // Written after the reset run and before the judged one, so the row decides the number
        // instead of a random draw.
        writeFile(work / "rollout-number.txt", std::to_string(c.number) + "\n");
        const std::string installedBefore = installedJson();
        const std::string id = "2.0." + std::to_string(build++);
        publishApplication(id, c.rollout);

        // Taken after the reset run, whose own manifest and jar requests would otherwise be
        // counted in.
        const auto before = nginx.requestedPaths().size();
        const auto screen = run();
        EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
        EXPECT_TRUE(screen->texts("dialog").empty());
        EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
        const auto log = runLog();
        // For share 50 and number 49 this reads " (yayılım %50, bu bilgisayarın sayısı 49)."; it
        // stays empty without a share, and that row never uses it.
        const std::string share = c.rollout ? " (yayılım %" + std::to_string(*c.rollout) + ", bu bilgisayarın sayısı " +
                                                  std::to_string(c.number) + ")."
                                            : "";
        if (c.taken) {
            // The jar is the only download because runtime and driver are the same as in the
            // installed release.
            EXPECT_EQ(requestsSince(before),
                      (std::vector<std::string>{"/version.json", "/files/signer-" + id + ".jar"}));
            EXPECT_EQ(installedAppSha(), app.sha256);
            EXPECT_EQ(sha256File(work / "app/velaron-signer.jar"), app.sha256);
            // Of the taken rows only 50 % with number 49 gets here; the rows without a share and
            // with 100 % are not checked for this line.
            if (c.rollout && *c.rollout < 100) {
                EXPECT_TRUE(contains(log, "Sürüm bu bilgisayara sunuluyor" + share));
            }
        } else {
            EXPECT_EQ(requestsSince(before), std::vector<std::string>{"/version.json"});
            EXPECT_EQ(installedJson(), installedBefore);
            EXPECT_EQ(sha256File(work / "app/velaron-signer.jar"), firstApp.sha256);
            // The refusal has to come before the proof of the installed jar, and that proof before
            // the start.
            expectInOrder(
                log, {
                         "Sürüm bilgisi alındı.",
                         "Sürüm bu bilgisayara henüz sunulmuyor" + share,
                         "SHA-256 doğrulandı (diskten, kurulu sürüm): app/velaron-signer.jar (" + firstApp.sha256 + ")",
                         "✓ Velaron çalışma ortamı güncel.",
                         "Uygulama başlatıldı.",
                         "Güncelleme tamamlandı! Başlatılıyor...",
                     });
        }
        // The number is the computer's own and stays as it was.
        EXPECT_EQ(readFile(work / "rollout-number.txt"), std::to_string(c.number) + "\n");
    }
}

TEST_F(FleetTest, AStartThatKeepsTheInstalledVersionShowsWhatAnUpToDateStartShows) {
    installFirst();
    // A second run serves as the reference, because the installing run also shows its downloads.
    const auto current = run();
    ASSERT_EQ(current->values("exit"), std::vector<double>{0});
    ASSERT_EQ(waitForSigner().substr(0, 3), "ok\n");

    // Share 0 refuses every number, so the outcome does not depend on the one this computer drew.
    publishApplication("2.0.0", 0);
    const auto kept = run();
    EXPECT_EQ(kept->texts("glitch"), current->texts("glitch"));
    // The progress values have to match in number and order too, so a refused release leaves no
    // trace on the screen.
    EXPECT_EQ(kept->values("progress"), current->values("progress"));
    EXPECT_EQ(kept->values("exit"), std::vector<double>{0});
    EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
}

// A refused share gives way when nothing usable is installed, because otherwise a new computer
// would have no signer to start.
TEST_F(FleetTest, ANewComputerTakesAReleaseNotOfferedToItAndKeepsItsNumber) {
    publishApplication("2.0.0", 0);
    const auto screen = run();
    EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
    EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
    EXPECT_EQ(installedAppSha(), app.sha256);

    // Read after the run because the run itself draws the number; std::stoi throws, and so fails
    // the test, if the file does not begin with a number.
    const int number = std::stoi(readFile(work / "rollout-number.txt"));
    // The order shows the decision: the number is drawn, the release is refused, the installed
    // version is found unusable, and only then is the release installed after all.
    expectInOrder(runLog(), {
                                "installed.json yok/boş — hiçbir bileşen kurulu sayılmıyor.",
                                "Yayılım sayısı çekildi: " + std::to_string(number) + " (" +
                                    (work / "rollout-number.txt").string() + ")",
                                notOffered(0, number),
                                "Kurulu sürüm kullanılamıyor: installed.json eksik (app kaydı: false, runtime "
                                "kaydı: false).",
                                "Kullanılabilir kurulu sürüm yok; sürüm yine de kuruluyor.",
                                "runtime: installed.json kaydı yok → indirilecek.",
                                "↓ Velaron çalışma ortamı kuruldu.",
                                "Güncelleme tamamlandı! Başlatılıyor...",
                            });

    // The next start draws nothing: the same number, and the installed copy is kept.
    publishApplication("2.0.1", 0);
    const auto before = nginx.requestedPaths().size();
    EXPECT_EQ(run()->values("exit"), std::vector<double>{0});
    // Share 0 again, but the first run left a usable installation, so this time the refusal holds
    // and only the manifest is fetched.
    EXPECT_EQ(requestsSince(before), std::vector<std::string>{"/version.json"});
    EXPECT_TRUE(contains(runLog(), notOffered(0, number)));
    EXPECT_EQ(readFile(work / "rollout-number.txt"), std::to_string(number) + "\n");
}

TEST_F(FleetTest, AboutHalfOfTheComputersTakeAHalfShare) {
    installFirst();
    // Each pass deletes work and fills it again from this copy, which spares a full installation
    // per computer.
    const fs::path snapshot = home / "snapshot";
    // The runtime's links stay links, as its seal describes them.
    const auto copy = fs::copy_options::recursive | fs::copy_options::copy_symlinks;
    fs::copy(work, snapshot, copy);
    // With rollout-number.txt left in the copy, all twenty computers would share one number
    // instead of drawing their own.
    for (const char* own : {"updater.log", "updater.lock", "rollout-number.txt"})
        fs::remove(snapshot / own);
    publishApplication("2.0.0", 50);

    // Twenty computers with the first release installed: outside 3 to 17 only once in about 2,600 runs.
    constexpr int kComputers = 20;
    int taken = 0;
    for (int i = 0; i < kComputers; ++i) {
        fs::remove_all(work);
        fs::copy(snapshot, work, copy);
        // The log was deleted with the folder, so the lines remembered from it are dropped as
        // well.
        logLines.clear();
        const auto screen = run();
        ASSERT_EQ(screen->values("exit"), std::vector<double>{0});
        // The started signer is detached: it writes its marker before this computer's folder is removed.
        ASSERT_EQ(waitForSigner().substr(0, 3), "ok\n");
        const int number = std::stoi(readFile(work / "rollout-number.txt"));
        const bool took = installedAppSha() == app.sha256;
        // Checks the rule exactly for each computer, while the bounds after the loop check only
        // how the drawn numbers spread.
        EXPECT_EQ(took, number < 50) << "number " << number;
        taken += took ? 1 : 0;
    }
    // If every computer drew the same number, the count would be 0 or 20, and one of the two
    // bounds would fail.
    EXPECT_GE(taken, 3);
    EXPECT_LE(taken, 17);
}

TEST_F(FleetTest, HeldUpdatesFetchNothingAndStartTheInstalledSigner) {
    installFirst();
    const std::string installedBefore = installedJson();
    // A newer release is waiting on the server, so an installer that ignored the hold would show
    // itself by fetching it.
    publishApplication("2.0.0");
    // The hold comes after installFirst, because a held computer with nothing installed ends in
    // the error dialog.
    writeSettings(programDir / "ayarlar.json", {{"holdUpdates", true}});

    const auto before = nginx.requestedPaths().size();
    const auto screen = run();
    EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
    EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
    // Not even /version.json is requested; a refused share or a pin, by contrast, still fetches
    // the manifest.
    EXPECT_TRUE(requestsSince(before).empty());
    EXPECT_EQ(installedJson(), installedBefore);
    // The hold does not appear among these texts; it is reported in the log only.
    EXPECT_EQ(screen->texts("glitch"), (std::vector<std::string>{
                                           "İşletim sistemi algılanıyor...",
                                           "İşletim sistemi: " + kPlatform,
                                           "✓ Velaron çalışma ortamı güncel.",
                                           "✓ app/velaron-signer.jar güncel.",
                                           "✓ Kart sürücüsü güncel.",
                                           "Kurulum doğrulandı.",
                                           "Uygulama başlatılıyor...",
                                           "Güncelleme tamamlandı! Başlatılıyor...",
                                       }));
    // A trailing * stands for the rest of a line whose exact text the test does not fix.
    expectInOrder(runLog(),
                  {
                      "ayarlar.json okunuyor: " + (programDir / "ayarlar.json").string(),
                      "Tek-örnek kilidi alındı: *",
                      "Güncellemeler ayarlar.json ile durduruldu (holdUpdates); sürüm bilgisi alınmıyor, "
                      "kurulu sürüm başlatılıyor.",
                      "SHA-256 doğrulandı (diskten, kurulu sürüm): app/velaron-signer.jar (" + firstApp.sha256 + ")",
                      "Uygulama başlatıldı.",
                  });
}

// The user sees the same dialog in every row; the actual reason is found only in the log.
TEST_F(FleetTest, HeldUpdatesWithNothingUsableInstalledEndInTheErrorDialog) {
    const std::string dialog = "Exception: Güncellemeler ayarlar.json ile durduruldu (holdUpdates) ve kullanılabilir "
                               "kurulu sürüm yok. Sistem yöneticinize başvurun.";
    enum class Damage { NothingInstalled, JarChanged, JavaGone };
    const struct {
        const char* name;
        Damage damage;
        std::string reason;
    } cases[] = {
        {"a new computer", Damage::NothingInstalled,
         "Kurulu sürüm kullanılamıyor: installed.json eksik (app kaydı: false, runtime kaydı: false)."},
        {"a jar changed on disk", Damage::JarChanged,
         "Kurulu sürüm kullanılamıyor: jar özeti installed.json ile uyuşmuyor (diskte " + sha256Hex("changed") +
             ", kayıtta *"},
        {"java gone", Damage::JavaGone, "Kurulu sürüm kullanılamıyor: yorumlayıcı yok ya da 0 bayt (*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(work);
        logLines.clear();
        // Lifts the hold of the previous row; with it in place installFirst could fetch nothing.
        writeSettings(programDir / "ayarlar.json", Json::object());
        if (c.damage != Damage::NothingInstalled)
            installFirst();
        if (c.damage == Damage::JarChanged)
            writeFile(work / "app/velaron-signer.jar", "changed");
        if (c.damage == Damage::JavaGone)
            fs::remove(work / "jre/bin/java");
        // Set last, so that the installation is complete and damaged before the hold takes effect.
        writeSettings(programDir / "ayarlar.json", {{"holdUpdates", true}});

        const auto before = nginx.requestedPaths().size();
        const auto screen = run();
        EXPECT_EQ(screen->texts("dialog"), std::vector<std::string>{dialog});
        // The run ends in the dialog and never reports an exit value, not even a failing one.
        EXPECT_TRUE(screen->values("exit").empty());
        EXPECT_TRUE(requestsSince(before).empty());
        expectInOrder(runLog(), {c.reason, "HATA: " + dialog});
    }
}

// Whatever starts the installed signer without installing (no server, the administrator's hold, a release not
// offered), the installation is proven first: a driver changed on disk but not in size, and a runtime record
// without a seal whose java was replaced, are never started.
TEST_F(FleetTest, EveryStartWithoutAnInstallationProvesTheInstalledFiles) {
    enum class Start { Offline, Held, NotOffered };
    // The planted script creates this file if it is ever run; it lies outside what
    // remove_all(work) deletes, so each row removes it separately.
    const fs::path planted = home / "planted-java-ran";
    // Each returns the proof's reason.
    const auto changeDriver = [this] {
        const fs::path file = work / "drivers/libvelaron-pkcs11.so";
        std::string bytes = readFile(file);
        // Flipping one bit of the last byte keeps the length, so a check of the size alone would
        // miss the change.
        bytes.back() = static_cast<char>(bytes.back() ^ 0x01);
        writeFile(file, bytes);
        // The hash is taken after the write, so it is that of the changed file, as the log reports
        // it.
        return "kart sürücüsü özeti installed.json ile uyuşmuyor (diskte " + sha256File(file) + ", kayıtta " +
               driver.sha256 + ")";
    };
    const auto unsealAndReplaceJava = [this, planted] {
        InstalledState state = InstalledState::load(work);
        // Drops only the seal and keeps the rest of the record, so the missing seal is the defect
        // that gets reported.
        state.runtime->seal.reset();
        state.save(work);
        const fs::path java = work / "jre/bin/java";
        fs::remove(java);
        writeFile(java, "#!/bin/sh\necho ran > '" + planted.string() + "'\n");
        // The script has to be executable; otherwise it could not run in any case, and the missing
        // marker would prove nothing.
        fs::permissions(java, fs::perms::owner_all);
        return "runtime kaydında mühür yok (" + java.string() + ")";
    };
    const struct {
        const char* name;
        Start start;
        // Called inside the loop once the files are installed; it does the damage and returns the
        // reason expected in the log.
        std::function<std::string()> damage;
    } cases[] = {
        {"offline, driver changed", Start::Offline, changeDriver},
        {"held, driver changed", Start::Held, changeDriver},
        {"not offered, driver changed", Start::NotOffered, changeDriver},
        {"offline, unsealed record and another java", Start::Offline, unsealAndReplaceJava},
        {"held, unsealed record and another java", Start::Held, unsealAndReplaceJava},
        {"not offered, unsealed record and another java", Start::NotOffered, unsealAndReplaceJava},
    };
    // The NotOffered rows replace app, so each row restores it before installing.
    const Published original = app;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(work);
        fs::remove(planted);
        logLines.clear();
        writeSettings(programDir / "ayarlar.json", Json::object());
        app = original;
        installFirst();
        const std::string defect = c.damage();
        // Nothing listens on the unused port, so the manifest cannot be fetched.
        if (c.start == Start::Offline)
            setAddresses({"https://127.0.0.1:" + std::to_string(unusedPort()) + "/version.json"});
        if (c.start == Start::Held)
            writeSettings(programDir / "ayarlar.json", {{"holdUpdates", true}});
        if (c.start == Start::NotOffered) {
            // A fixed number makes the expected log line predictable; with share 0 any other would
            // be refused too.
            writeFile(work / "rollout-number.txt", "50\n");
            publishApplication("2.0.0", 0);
        }

        const auto screen = run();
        switch (c.start) {
        case Start::Offline:
            expectInOrder(runLog(), {"Çevrimdışı başlatma YOK: " + defect + "."});
            // The offline dialog is only counted here; the reason is checked through the log line
            // above.
            EXPECT_EQ(screen->texts("dialog").size(), 1u);
            break;
        case Start::Held:
            expectInOrder(runLog(), {"Kurulu sürüm kullanılamıyor: " + defect + "."});
            EXPECT_EQ(screen->texts("dialog"),
                      std::vector<std::string>{"Exception: Güncellemeler ayarlar.json ile durduruldu (holdUpdates) ve "
                                               "kullanılabilir kurulu sürüm yok. Sistem yöneticinize başvurun."});
            break;
        case Start::NotOffered:
            // Nothing usable is installed, so the release is taken and the damage goes with it.
            expectInOrder(runLog(),
                          {notOffered(0, 50), "Kurulu sürüm kullanılamıyor: " + defect + ".",
                           "Kullanılabilir kurulu sürüm yok; sürüm yine de kuruluyor.", "Uygulama başlatıldı."});
            EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
            EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
            EXPECT_EQ(sha256File(work / "drivers/libvelaron-pkcs11.so"), driver.sha256);
            // The record had lost its seal in half of the rows; after the new installation it must
            // have one in all of them.
            EXPECT_TRUE(InstalledState::load(work).runtime->seal);
            break;
        }
        // The offline and held rows have no installation to fall back on, so nothing may be
        // started.
        if (c.start != Start::NotOffered) {
            EXPECT_TRUE(screen->values("exit").empty());
            EXPECT_FALSE(contains(runLog(), "Uygulama başlatıldı."));
        }
        EXPECT_FALSE(fs::exists(planted)) << "the replaced java ran";
        // Brings the server back after an offline row, since the next installFirst has to download
        // from it.
        setAddresses({nginx.url("/version.json")});
    }
}

TEST_F(FleetTest, APinnedComputerTakesOnlyReleasesOfItsLine) {
    // The pin is already in force for the first installation, which therefore also shows that a
    // release within the line is accepted on a new computer.
    writeSettings(programDir / "ayarlar.json", {{"pinnedAppId", "1"}});
    installFirst();

    publishApplication("2.0.0");
    auto before = nginx.requestedPaths().size();
    EXPECT_EQ(run()->values("exit"), std::vector<double>{0});
    EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
    // A pinned computer still asks for the manifest, since it needs the offered id to compare it
    // with the pin.
    EXPECT_EQ(requestsSince(before), std::vector<std::string>{"/version.json"});
    EXPECT_EQ(installedAppSha(), firstApp.sha256);
    EXPECT_TRUE(contains(runLog(), "Sürüm ayarlar.json ile sabitlenen sürüme uymuyor (pinnedAppId: 1, sürümün app "
                                   "id'si: 2.0.0); sunulmamış sayılıyor."));

    // Pin 1 names a line and not one exact id: 1.1.0 belongs to it, 2.0.0 does not.
    publishApplication("1.1.0");
    before = nginx.requestedPaths().size();
    EXPECT_EQ(run()->values("exit"), std::vector<double>{0});
    EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
    EXPECT_EQ(requestsSince(before), (std::vector<std::string>{"/version.json", "/files/signer-1.1.0.jar"}));
    EXPECT_EQ(installedAppSha(), app.sha256);
    // Looks for the id as text, so the check also depends on the space after the colon in
    // installed.json.
    EXPECT_NE(installedJson().find("\"id\": \"1.1.0\""), std::string::npos);
}

// A new computer in a pinned fleet takes nothing outside its line, and an installation that cannot be used is
// not replaced by one either.
TEST_F(FleetTest, APinnedComputerWithNothingUsableInstalledTakesNoReleaseOfAnotherLine) {
    // Unlike a refused share, a pin does not give way when nothing usable is installed: the run
    // ends in this dialog, which names the pin and the offered id.
    const std::string dialog = "Exception: Sunucu, ayarlar.json ile sabitlenen sürüm çizgisinden bir sürüm sunmuyor "
                               "(pinnedAppId: 1, sunulan app id: 2.0.0) ve kullanılabilir kurulu sürüm yok; hiçbir "
                               "şey kurulmadı. Sistem yöneticinize başvurun.";
    const struct {
        const char* name;
        bool installed; // the first release installed, then its jar changed on disk
    } cases[] = {{"a new computer", false}, {"a jar changed on disk", true}};
    const Published original = app;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(work);
        logLines.clear();
        writeSettings(programDir / "ayarlar.json", Json::object());
        if (c.installed) {
            app = original;
            installFirst();
            writeFile(work / "app/velaron-signer.jar", "changed");
        }
        // A new computer has no installed.json to read, so the empty string only fills the place
        // and is not compared.
        const std::string installedBefore = c.installed ? installedJson() : "";
        writeSettings(programDir / "ayarlar.json", {{"pinnedAppId", "1"}});
        publishApplication("2.0.0");

        const auto before = nginx.requestedPaths().size();
        const auto screen = run();
        EXPECT_EQ(screen->texts("dialog"), std::vector<std::string>{dialog});
        EXPECT_TRUE(screen->values("exit").empty());
        // The manifest is read, but no file of the refused release is downloaded.
        EXPECT_EQ(requestsSince(before), std::vector<std::string>{"/version.json"});
        if (c.installed) {
            // The damaged installation is left as it was: its record is neither cleared nor
            // rewritten.
            EXPECT_EQ(installedJson(), installedBefore);
        } else {
            EXPECT_FALSE(fs::exists(work / "installed.json"));
        }
        // The * covers the reason, which differs between the rows: no record in one, a changed jar
        // in the other.
        expectInOrder(runLog(), {"Sürüm ayarlar.json ile sabitlenen sürüme uymuyor (pinnedAppId: 1, sürümün app id'si: "
                                 "2.0.0); sunulmamış sayılıyor.",
                                 "Kurulu sürüm kullanılamıyor: *", "HATA: " + dialog});
    }
}

TEST_F(FleetTest, TheMachineWideSettingsApplyWhenNoneStandBesideTheProgram) {
    installFirst();
    expectInOrder(runLog(), {"ayarlar.json okunuyor: " + (programDir / "ayarlar.json").string()});

    // Has to go first, because the machine-wide file is read only when there is none beside the
    // program.
    fs::remove(programDir / "ayarlar.json");
    // The hold serves as the visible sign that this file was read: a newer release is published,
    // yet nothing is requested.
    writeSettings(machineSettings, {{"holdUpdates", true}});
    publishApplication("2.0.0");
    const auto before = nginx.requestedPaths().size();
    EXPECT_EQ(run()->values("exit"), std::vector<double>{0});
    EXPECT_TRUE(requestsSince(before).empty());
    expectInOrder(runLog(),
                  {
                      "ayarlar.json okunuyor: " + machineSettings.string(),
                      "Güncelleme adresleri ayarlar.json dosyasından okundu (1 adet): " + nginx.url("/version.json"),
                      "Güncellemeler ayarlar.json ile durduruldu (holdUpdates); sürüm bilgisi alınmıyor, "
                      "kurulu sürüm başlatılıyor.",
                  });

    // A file beside the program outranks the machine-wide one as a whole.
    writeSettings(programDir / "ayarlar.json", Json::object());
    // The file beside the program says nothing about holdUpdates, and the machine-wide hold is not
    // merged in, so the waiting release 2.0.0 is installed.
    EXPECT_EQ(run()->values("exit"), std::vector<double>{0});
    EXPECT_EQ(installedAppSha(), app.sha256);
    expectInOrder(runLog(), {"ayarlar.json okunuyor: " + (programDir / "ayarlar.json").string(),
                             "↓ app/velaron-signer.jar güncellendi."});
}

} // namespace
