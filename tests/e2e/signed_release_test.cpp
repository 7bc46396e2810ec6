// Signed releases through the whole run: keys and signatures made by the real minisign tool, version.json and
// its ".minisig" served by nginx, the real runtime and signer installed and started.
#include "core/release/kept_key_statement.h"
#include "core/release/key_statement.h"
#include "core/release/release_freshness.h"
#include "e2e/run_fixture.h"
#include "support/https_server.h"
#include "support/minisign_tool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

using namespace velaron;
using namespace velaron::testing;
using namespace std::chrono_literals;

namespace {

// Far enough ahead to be implausible, on the same clock as the run.
const std::chrono::seconds tenYears = std::chrono::days(3652);

std::string rfc3339(std::chrono::system_clock::time_point at) {
    return formatRfc3339Utc(std::chrono::floor<std::chrono::seconds>(at));
}

class SignedReleaseTest : public UpdateRunTest {
protected:
    void SetUp() override {
        UpdateRunTest::SetUp();
        keys = makeMinisignKeyPair(keyDir.path(), "release");
        stranger = makeMinisignKeyPair(keyDir.path(), "stranger");
    }

    void trust(const std::vector<std::string>& keyTexts, const std::vector<std::string>& urls) {
        Json settings = Json::object();
        settings["manifestUrls"] = urls;
        settings["releaseKeys"] = keyTexts;
        writeFile(programDir / "ayarlar.json", settings.dump());
    }

    // Publishes this platform's release as `name` with the given times (empty: left out) and signs it.
    void publishSigned(const std::string& name, const std::string& published, const std::string& expires = "",
                       const MinisignKeyPair* signer = nullptr, bool legacy = false) {
        Json platforms = Json::object();
        platforms[kPlatform] = release();
        Json doc = DemoRelease::document(platforms);
        if (!published.empty())
            doc["published"] = published;
        if (!expires.empty())
            doc["expires"] = expires;
        demo.publishSigned(doc, signer ? *signer : keys, "/" + name, legacy);
    }

    std::string now(std::chrono::seconds offset = 0s) const {
        return rfc3339(std::chrono::system_clock::now() + offset);
    }
    std::string inAWeek() const { return now(7 * 24h); }

    // The statement of key version `version` naming `next`, as velaron-manifest writes it, signed with `previous`
    // (".minisig") and `next` (".next.minisig") and published beside version.json.
    void publishRotation(std::int64_t version, const MinisignKeyPair& previous, const MinisignKeyPair& next) {
        const auto file = nginx.root() / keyStatementName(version);
        writeFile(file, statementText(version, next));
        minisignSign(next, file);
        std::filesystem::rename(file.string() + ".minisig", file.string() + ".next.minisig");
        minisignSign(previous, file);
    }
    static std::string statementText(std::int64_t version, const MinisignKeyPair& key) {
        return Json{{"keysVersion", version}, {"published", "2026-12-01T09:00:00Z"}, {"keys", {key.publicKeyText}}}
                   .dump(2) +
               "\n";
    }

    TempDir keyDir;
    MinisignKeyPair keys, stranger;
};

TEST_F(SignedReleaseTest, SignedReleaseIsInstalledAndStarted) {
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "Ed" : "ED");
        const auto published = now(-60s);
        publishSigned("version.json", published, now(24h), nullptr, legacy);
        trust({"  bozuk anahtar  ", keys.publicKeyText}, {nginx.url("/version.json")});

        const auto screen = run();
        EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
        EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
        const std::string url = nginx.url("/version.json");
        expectInOrder(runLog(), {
                                    "ayarlar.json: \"  bozuk anahtar  \" geçerli bir minisign açık anahtarı değil (*",
                                    "Güvenilen sürüm anahtarları (1 adet): " + keys.keyId,
                                    "Manifest denemesi 1/1: " + url,
                                    "Sürüm imzası doğrulandı: " + url + ".minisig (anahtar " + keys.keyId +
                                        ", yayımlanma " + published + ")",
                                    "Manifest ALINDI: " + url,
                                    "Kurulum doğrulandı.",
                                });
        EXPECT_EQ(readNewestAccepted(work, [](const std::string&) {}), parseRfc3339Utc(published));
    }
}

TEST_F(SignedReleaseTest, AnAddressThatCannotProveItsReleaseIsSkipped) {
    const auto good = now(-60s);
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path& doc)> spoil; // after signing
        std::string reasonStart;
    } cases[] = {
        {"signature missing", [](const auto& doc) { std::filesystem::remove(doc.string() + ".minisig"); },
         "imza dosyası alınamadı: sunucu 404 yanıtı döndürdü"},
        {"signed by an untrusted key", [&](const auto& doc) { minisignSign(stranger, doc); },
         "imza güvenilen bir anahtarla atılmamış"},
        {"document changed after signing",
         [](const auto& doc) {
             auto text = readFile(doc);
             text.insert(text.size() - 1, " ");
             writeFile(doc, text);
         },
         "imza doğrulanamadı"},
        {"trusted comment changed",
         [](const auto& doc) {
             auto text = readFile(doc.string() + ".minisig");
             const auto at = text.find("\ntrusted comment: ");
             text.insert(at + 18, "x");
             writeFile(doc.string() + ".minisig", text);
         },
         "imzanın güvenilen yorumu doğrulanamadı"},
        {"garbage signature", [](const auto& doc) { writeFile(doc.string() + ".minisig", "not a signature\n"); },
         "imza dosyası bozuk"},
        {"oversized signature", [](const auto& doc) { writeFile(doc.string() + ".minisig", std::string(5000, 'A')); },
         "imza dosyası alınamadı: yanıt çok büyük"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publishSigned("bad.json", good, inAWeek());
        c.spoil(nginx.root() / "bad.json");
        publishSigned("version.json", good, inAWeek());
        const std::vector<std::string> urls = {nginx.url("/bad.json"), nginx.url("/version.json")};
        trust({keys.publicKeyText}, urls);

        const auto screen = run();
        EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
        EXPECT_EQ(lastActiveUrl, urls[1]);
        expectInOrder(runLog(), {"Manifest denemesi 1/2 BAŞARISIZ: " + urls[0] + " -> " + c.reasonStart + "*",
                                 "Manifest ALINDI: " + urls[1]});
    }
}

TEST_F(SignedReleaseTest, FrozenAndRolledBackReleasesAreRefused) {
    const auto newer = now(-60s);
    const auto older = now(-3600s);
    const auto past = now(-30s);
    const auto farAhead = now(tenYears);
    publishSigned("version.json", newer, inAWeek());
    trust({keys.publicKeyText}, {nginx.url("/version.json")});
    ASSERT_EQ(run()->values("exit"), std::vector<double>{0});

    const struct {
        const char* name;
        std::string published, expires;
        std::string reason;
    } cases[] = {
        {"expired", newer, past, "version.json süresi dolmuş: geçerlilik sonu " + past + "*"},
        // The accepted time of the first run survives into this one.
        {"older than the last accepted", older, inAWeek(),
         "version.json daha önce kabul edilenden eski: yayın zamanı " + older + "*"},
        {"unsigned times", "", "", "version.json \"published\" alanı eksik*"},
        // Replayable for ever.
        {"no expires", now(), "", "version.json \"expires\" alanı eksik*"},
        // Would become the rollback record and shut every genuine release out.
        {"published ten years ahead", farAhead, now(tenYears + 30 * 24h),
         "version.json yayın zamanı ileride: yayın zamanı " + farAhead + "*"},
        {"published a day and a minute ahead", now(24h + 60s), now(48h), "version.json yayın zamanı ileride*"},
        {"valid longer than 366 days", now(-60s), now(367 * 24h), "version.json geçerlilik süresi 366 günden uzun*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publishSigned("version.json", c.published, c.expires);
        const std::string url = nginx.url("/version.json");
        const auto screen = run();
        // Nothing from the refused document is used: the installed signer is started offline.
        EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
        expectInOrder(runLog(), {"Manifest denemesi 1/1 BAŞARISIZ: " + url + " -> " + c.reason,
                                 "Çevrimdışı başlatıldı. Güncelleme YAPILMADI."});
        EXPECT_EQ(readNewestAccepted(work, [](const std::string&) {}), parseRfc3339Utc(newer));
    }
}

// A record left far ahead (accepted before the time rules, or by a computer whose clock was set back) does not
// keep refusing every genuine release: it is ignored, and the genuine release replaces it.
TEST_F(SignedReleaseTest, ARecordFarAheadNoLongerShutsGenuineReleasesOut) {
    std::filesystem::create_directories(work);
    const auto farAhead = now(tenYears);
    writeFile(acceptedReleasePath(work), farAhead + "\n");
    const auto published = now(-60s);
    publishSigned("version.json", published, inAWeek());
    trust({keys.publicKeyText}, {nginx.url("/version.json")});

    const auto screen = run();
    EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
    expectInOrder(runLog(), {"release-accepted.txt ileri bir zaman gösteriyor (" + farAhead + ", şimdi *",
                             "Manifest ALINDI: " + nginx.url("/version.json")});
    EXPECT_EQ(readNewestAccepted(work, [](const std::string&) {}), parseRfc3339Utc(published));
}

TEST_F(SignedReleaseTest, EndlessManifestIsCutAtTheLimitAndTheNextAddressUsed) {
    HttpsServer endless;
    std::atomic<std::size_t> sent{0};
    endless.server().Get("/version.json", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/json", [&](size_t, httplib::DataSink& sink) {
            const std::string chunk(64 * 1024, ' ');
            sent += chunk.size();
            return sent < (64u << 20) && sink.write(chunk.data(), chunk.size());
        });
    });
    endless.start();
    publishSigned("version.json", now(-60s), inAWeek());
    const std::vector<std::string> urls = {endless.url("/version.json"), nginx.url("/version.json")};
    trust({keys.publicKeyText}, urls);

    const auto screen = run();
    EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
    EXPECT_EQ(lastActiveUrl, urls[1]);
    expectInOrder(runLog(), {"Manifest denemesi 1/2 BAŞARISIZ: " + urls[0] +
                                 " -> yanıt 1048576 bayt sınırını aştı; aktarım durduruldu",
                             "Manifest ALINDI: " + urls[1]});
    // The transfer stopped near the 1 MiB limit, not at the server's 64 MiB.
    EXPECT_LT(sent.load(), 8u << 20);
}

// A key setting that gives no usable key never lets an unsigned release through: every address fails with a
// reason naming the setting, and the run goes on as when no server answers.
TEST_F(SignedReleaseTest, UnusableKeySettingsFailClosed) {
    const std::string url = nginx.url("/version.json");
    const std::string settingsHead = "{\"manifestUrls\": [\"" + url + "\"], ";
    const std::string bundledKey = (home / "assets" / "release-keys" / "release.pub").string();
    const std::string settingsSource = "ayarlar.json \"releaseKeys\"";
    const struct {
        const char* name;
        std::string settings;
        bool bundledBrokenKey;
        std::string sources;
        bool settingsParse; // else the built-in addresses are tried
    } cases[] = {
        {"broken entry", settingsHead + "\"releaseKeys\": [\"RWQ" + keys.publicKeyText.substr(3, 20) + "\"]}", false,
         settingsSource, true},
        {"key as a string", settingsHead + "\"releaseKeys\": \"" + keys.publicKeyText + "\"}", false, settingsSource,
         true},
        {"empty list", settingsHead + "\"releaseKeys\": []}", false, settingsSource, true},
        {"broken file mentioning the keys", settingsHead + "\"releaseKeys\": [\"" + keys.publicKeyText + "\"],}", false,
         settingsSource, false},
        {"broken file spelling the key with an escape",
         settingsHead + "\"release\\u004beys\": [\"" + keys.publicKeyText + "\"],}", false, settingsSource, false},
        {"bundled broken key with broken settings", settingsHead + "\"releaseKeys\": [", true,
         settingsSource + ", " + bundledKey, false},
        // Misspelt names of the setting: taken for it, never for its absence.
        {"releaseKey", settingsHead + "\"releaseKey\": [\"" + keys.publicKeyText + "\"]}", false,
         "ayarlar.json \"releaseKey\"", true},
        {"release_keys", settingsHead + "\"release_keys\": [\"" + keys.publicKeyText + "\"]}", false,
         "ayarlar.json \"release_keys\"", true},
        {"relaseKeys", settingsHead + "\"relaseKeys\": [\"" + keys.publicKeyText + "\"]}", false,
         "ayarlar.json \"relaseKeys\"", true},
    };
    // The signer is installed first, on TLS alone; then an unsigned newer release waits on the server.
    publishRelease();
    ASSERT_EQ(run()->values("exit"), std::vector<double>{0});
    const std::string installedBefore = installedJson();
    DemoIds newer;
    newer.app = "2.0.0";
    demo.ids = newer;
    publishRelease();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(programDir / "ayarlar.json", c.settings);
        std::filesystem::remove_all(home / "assets");
        if (c.bundledBrokenKey) {
            writeFile(bundledKey, "untrusted comment: x\nQUFB\n");
            assetsRoot = home.path();
        }
        const auto screen = run();
        assetsRoot.clear();
        EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
        EXPECT_TRUE(screen->texts("dialog").empty());
        // The installed signer started offline; it is detached, so it writes its marker now, not while the work
        // folder is being removed below.
        EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
        const std::string reason = "sürüm anahtarı ayarı kullanılamıyor (" + c.sources +
                                   "): imza doğrulanamadığı için sürüm bilgisi kabul edilmedi";
        expectInOrder(runLog(), {"Sürüm imzası zorunlu ama kullanılabilir anahtar yok; hiçbir adresten sürüm bilgisi "
                                 "kabul edilmeyecek (" +
                                     c.sources + ").",
                                 "Manifest denemesi 1/*", "Çevrimdışı başlatıldı. Güncelleme YAPILMADI."});
        // A settings file that does not parse leaves the built-in addresses: each of them fails the same way.
        std::size_t tried = 0, failed = 0;
        for (const auto& line : runLog()) {
            if (!line.starts_with("Manifest denemesi "))
                continue;
            if (line.find(" BAŞARISIZ: ") == std::string::npos) {
                ++tried;
                continue;
            }
            ++failed;
            EXPECT_TRUE(line.ends_with(" -> " + reason)) << line;
        }
        EXPECT_GE(tried, 1u);
        EXPECT_EQ(failed, tried);
        if (c.settingsParse) {
            EXPECT_TRUE(contains(runLog(), "Manifest denemesi 1/1 BAŞARISIZ: " + url + " -> " + reason));
        }
        for (const auto& line : runLog())
            EXPECT_FALSE(line.starts_with("Manifest ALINDI: ")) << line;
        EXPECT_EQ(installedJson(), installedBefore);
        EXPECT_FALSE(std::filesystem::exists(acceptedReleasePath(work)));
    }

    // With nothing installed there is nothing to start: the error dialog names the setting.
    std::filesystem::remove_all(work);
    writeFile(programDir / "ayarlar.json", settingsHead + "\"releaseKeys\": []}");
    const auto screen = run();
    ASSERT_EQ(screen->texts("dialog").size(), 1u);
    EXPECT_NE(screen->texts("dialog")[0].find("sürüm anahtarı ayarı kullanılamıyor (" + settingsSource + ")"),
              std::string::npos)
        << screen->texts("dialog")[0];
    EXPECT_FALSE(std::filesystem::exists(work / "installed.json"));
}

// Windows editors save "Unicode" as UTF-16, with or without a byte-order mark: the file is read as written, so
// its key asks for signatures and an unsigned release stays out; the same file takes a signed one.
TEST_F(SignedReleaseTest, SettingsSavedAsUtf16KeepAnUnsignedReleaseOut) {
    const std::string url = nginx.url("/version.json");
    const std::string settings = Json{{"manifestUrls", {url}}, {"releaseKeys", {keys.publicKeyText}}}.dump(2) + "\r\n";
    publishRelease();
    ASSERT_EQ(run()->values("exit"), std::vector<double>{0});
    const std::string installedBefore = installedJson();
    DemoIds newer;
    newer.app = "2.0.0";
    demo.ids = newer;
    publishRelease();

    const struct {
        const char* name;
        bool littleEndian;
        bool mark;
    } cases[] = {
        {"UTF-16LE with a mark", true, true},
        {"UTF-16LE without a mark", true, false},
        {"UTF-16BE with a mark", false, true},
        {"UTF-16BE without a mark", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(programDir / "ayarlar.json", utf16Bytes(settings, c.littleEndian, c.mark));
        const auto screen = run();
        EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
        EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
        expectInOrder(runLog(), {"Güncelleme adresleri ayarlar.json dosyasından okundu (1 adet): " + url,
                                 "Güvenilen sürüm anahtarları (1 adet): " + keys.keyId,
                                 "Manifest denemesi 1/1 BAŞARISIZ: " + url +
                                     " -> imza dosyası alınamadı: sunucu 404 yanıtı döndürdü*",
                                 "Çevrimdışı başlatıldı. Güncelleme YAPILMADI."});
        EXPECT_EQ(installedJson(), installedBefore);
    }

    publishSigned("version.json", now(-60s), inAWeek());
    writeFile(programDir / "ayarlar.json", utf16Bytes(settings, true, true));
    EXPECT_EQ(run()->values("exit"), std::vector<double>{0});
    EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
    expectInOrder(runLog(), {"Sürüm imzası doğrulandı: " + url + ".minisig (anahtar " + keys.keyId + "*",
                             "Manifest ALINDI: " + url});
    EXPECT_NE(installedJson(), installedBefore);
}

TEST_F(SignedReleaseTest, WithoutKeysTheReleaseIsTakenOnTlsAndTheCheckIsSaidToBeOff) {
    publishRelease();
    // An unknown setting that is not close to a key setting is named and changes nothing.
    writeFile(programDir / "ayarlar.json",
              "{\"manifestUrls\": [\"" + nginx.url("/version.json") + "\"], \"proxyServer\": \"http://p:3128\"}");
    const auto screen = run();
    EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
    expectInOrder(runLog(), {"ayarlar.json: bilinmeyen ayar \"proxyServer\" \u2014 yok sayıldı.",
                             "Güvenilen sürüm anahtarı yok; sürüm imzası denetlenmiyor (ayarlar.json \"releaseKeys\" "
                             "ya da assets/release-keys/*.pub).",
                             "Manifest ALINDI: " + nginx.url("/version.json")});
    EXPECT_FALSE(std::filesystem::exists(acceptedReleasePath(work)));
}

// A fleet moves to a new key through the update channel: the statement is walked and kept, the release signed
// with the new key is installed, and from then on the old key signs nothing this computer accepts.
TEST_F(SignedReleaseTest, KeysRotateThroughTheUpdateChannel) {
    const auto next = makeMinisignKeyPair(keyDir.path(), "next");
    const std::string url = nginx.url("/version.json");
    trust({keys.publicKeyText}, {url});
    publishSigned("version.json", now(-120s), inAWeek());
    ASSERT_EQ(run()->values("exit"), std::vector<double>{0});
    EXPECT_FALSE(std::filesystem::exists(keptKeyStatementPath(work)));

    publishRotation(2, keys, next);
    DemoIds newer;
    newer.app = "2.0.0";
    demo.ids = newer;
    const auto published = now(-60s);
    publishSigned("version.json", published, inAWeek(), &next);
    auto screen = run();
    EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
    EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
    const std::string statementUrl = nginx.url("/release-keys-2.json");
    expectInOrder(runLog(), {"Güvenilen sürüm anahtarları (1 adet): " + keys.keyId, "Manifest denemesi 1/1: " + url,
                             "Sürüm imzasının anahtarı " + next.keyId +
                                 " güvenilenler arasında yok (anahtar sürümü 1); anahtar beyanları aranıyor.",
                             "Anahtar beyanı 2 KABUL EDİLDİ: " + statementUrl + " (önceki anahtar " + keys.keyId +
                                 " ve beyandaki anahtar " + next.keyId +
                                 " ile imzalı, yayımlanma 2026-12-01T09:00:00Z); güvenilen anahtarlar: " + next.keyId,
                             "Sürüm imzası doğrulandı: " + url + ".minisig (anahtar " + next.keyId + ", yayımlanma " +
                                 published + ")",
                             "Manifest ALINDI: " + url, "Kurulum doğrulandı."});
    EXPECT_EQ(readFile(keptKeyStatementPath(work)), statementText(2, next));
    EXPECT_NE(installedJson().find("\"2.0.0\""), std::string::npos);

    // The old key, still in ayarlar.json, signs a newer release: refused, the installed signer starts offline.
    const std::string installed = installedJson();
    DemoIds third;
    third.app = "3.0.0";
    demo.ids = third;
    publishSigned("version.json", now(), inAWeek());
    screen = run();
    EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
    expectInOrder(runLog(),
                  {"Saklanan anahtar beyanı kullanılıyor (sürüm 2): " + keptKeyStatementPath(work).string(),
                   "Güvenilen sürüm anahtarları (anahtar sürümü 2, 1 adet): " + next.keyId,
                   "Anahtar beyanı 3 yok: " + nginx.url("/release-keys-3.json") + " (anahtar sürümü 2 olarak kalıyor).",
                   "Manifest denemesi 1/1 BAŞARISIZ: " + url +
                       " -> imza güvenilen bir anahtarla atılmamış (anahtar kimliği: " + keys.keyId + ")",
                   "Çevrimdışı başlatıldı. Güncelleme YAPILMADI."});
    EXPECT_EQ(installedJson(), installed);
}

// A new package that ships a newer key set starts from it: the keys it drops are not trusted, although its own
// bundled .pub file still holds one of them.
TEST_F(SignedReleaseTest, APackageWithANewerBundledSetStartsFromIt) {
    const auto newest = makeMinisignKeyPair(keyDir.path(), "newest");
    const auto folder = home / "assets" / "release-keys";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(keys.publicKeyFile, folder / "release.pub");
    writeFile(folder / "release-keys-3.json", statementText(3, newest));
    assetsRoot = home.path();
    const std::string url = nginx.url("/version.json");

    publishSigned("version.json", now(-60s), inAWeek(), &newest);
    auto screen = run();
    EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
    EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
    expectInOrder(
        runLog(),
        {"Paketteki anahtar beyanı kullanılıyor (anahtar sürümü 3): " + (folder / "release-keys-3.json").string(),
         "Güvenilen sürüm anahtarları (anahtar sürümü 3, 1 adet): " + newest.keyId, "Manifest ALINDI: " + url});

    publishSigned("version.json", now(-30s), inAWeek());
    screen = run();
    EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
    expectInOrder(runLog(),
                  {"Anahtar beyanı 4 yok: " + nginx.url("/release-keys-4.json") + " (anahtar sürümü 3 olarak kalıyor).",
                   "Manifest denemesi 1/1 BAŞARISIZ: " + url +
                       " -> imza güvenilen bir anahtarla atılmamış (anahtar kimliği: " + keys.keyId + ")",
                   "Çevrimdışı başlatıldı. Güncelleme YAPILMADI."});
}

} // namespace
