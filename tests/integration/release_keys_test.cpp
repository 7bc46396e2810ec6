// Trusted release keys from ayarlar.json and the bundled key folder, with keys made by the real minisign tool.
#include "core/release/release_keys.h"
#include "support/minisign_tool.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace velaron;
using namespace velaron::testing;

namespace {

class ReleaseKeysTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        keyDir = new TempDir;
        first = makeMinisignKeyPair(keyDir->path(), "first");
        second = makeMinisignKeyPair(keyDir->path(), "second");
        third = makeMinisignKeyPair(keyDir->path(), "third");
    }
    static void TearDownTestSuite() { delete keyDir; }

    void SetUp() override { std::filesystem::create_directories(bundled()); }

    std::filesystem::path bundled() const { return dir / "assets" / "release-keys"; }
    void settings(const std::string& json) { writeFile(dir / "bin" / "ayarlar.json", json); }

    std::vector<std::string> load() {
        lines.clear();
        const auto keys = loadReleaseKeys(
            dir.path(), [this](const std::string& l) { lines.push_back(l); },
            [this] { return dir / "bin" / "Velaron_e_Imza_Guncelleyici"; });
        std::vector<std::string> ids;
        for (const auto& key : keys)
            ids.push_back(keyIdText(key.keyId));
        return ids;
    }

    static inline TempDir* keyDir = nullptr;
    static inline MinisignKeyPair first, second, third;
    TempDir dir;
    std::vector<std::string> lines;
};

TEST_F(ReleaseKeysTest, SettingsFirstThenBundledFilesInNameOrderEachKeyOnce) {
    settings("{\"manifestUrls\": [\"https://a.example\"], \"releaseKeys\": [\"" + second.publicKeyText + "\", \" " +
             first.publicKeyText + " \", \"" + second.publicKeyText + "\"]}");
    std::filesystem::copy_file(third.publicKeyFile, bundled() / "b-third.pub");
    std::filesystem::copy_file(first.publicKeyFile, bundled() / "a-first.pub");
    writeFile(bundled() / "README", "not a key");
    EXPECT_EQ(load(), (std::vector<std::string>{second.keyId, first.keyId, third.keyId}));
    EXPECT_TRUE(lines.empty()) << lines.front();
}

TEST_F(ReleaseKeysTest, BadEntriesAreSkippedWithALogLine) {
    settings("{\"releaseKeys\": [42, \"RWQ-not-a-key\", \"" + first.publicKeyText + "\", \"\"]}");
    writeFile(bundled() / "bozuk.pub", "untrusted comment: x\nQUFB\n");
    writeFile(bundled() / "iki.pub", readFile(second.publicKeyFile) + readFile(third.publicKeyFile));
    std::filesystem::copy_file(third.publicKeyFile, bundled() / "ucuncu.pub");
    EXPECT_EQ(load(), (std::vector<std::string>{first.keyId, third.keyId}));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "ayarlar.json: releaseKeys içinde metin olmayan girdi atlandı.",
                         "ayarlar.json: \"RWQ-not-a-key\" geçerli bir minisign açık anahtarı değil (anahtar base64 "
                         "değil) \u2014 ATLANDI.",
                         "ayarlar.json: \"\" geçerli bir minisign açık anahtarı değil (anahtar boş) \u2014 ATLANDI.",
                         (bundled() / "bozuk.pub").string() +
                             " geçerli bir minisign açık anahtarı değil (anahtar 42 bayt olmalı (bulunan: 3 bayt)) "
                             "\u2014 ATLANDI.",
                         (bundled() / "iki.pub").string() +
                             " geçerli bir minisign açık anahtarı değil (dosyada tek bir anahtar satırı olmalı "
                             "(bulunan: 3 satır)) \u2014 ATLANDI.",
                     }));
}

TEST_F(ReleaseKeysTest, SettingsWithoutUsableKeys) {
    struct {
        const char* name;
        std::optional<std::string> settingsText; // none: no ayarlar.json at all
        std::vector<std::string> lines;
    } cases[] = {
        {"no settings file", std::nullopt, {}},
        {"no releaseKeys", "{\"manifestUrl\": \"https://a.example\"}", {}},
        {"null releaseKeys", "{\"releaseKeys\": null}", {}},
        {"empty list", "{\"releaseKeys\": []}", {}},
        {"not a list",
         "{\"releaseKeys\": \"" + first.publicKeyText + "\"}",
         {"ayarlar.json: releaseKeys bir dizi değil \u2014 ATLANDI."}},
        {"not an object", "[1]", {}},
        {"not JSON",
         "{releaseKeys",
         {"ayarlar.json okunamadı ([json.exception.parse_error.101] parse error at line 1, column 2: syntax error "
          "while parsing object key - invalid literal; last read: '{r'; expected string literal); releaseKeys "
          "kullanılamıyor."}},
        {"not UTF-8",
         "{\"releaseKeys\": [\"\xff\"]}",
         {"ayarlar.json okunamadı (dosya geçerli UTF-8 değil); releaseKeys kullanılamıyor."}},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(dir / "bin");
        if (c.settingsText)
            settings(*c.settingsText);
        EXPECT_EQ(load(), std::vector<std::string>{}) << c.name;
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

TEST_F(ReleaseKeysTest, NoBundledFolderIsNoKeys) {
    std::filesystem::remove_all(dir / "assets");
    settings("{\"releaseKeys\": [\"" + third.publicKeyText + "\"]}");
    EXPECT_EQ(load(), std::vector<std::string>{third.keyId});
    EXPECT_TRUE(lines.empty());
}

TEST_F(ReleaseKeysTest, LineNamesTheKeys) {
    settings("{\"releaseKeys\": [\"" + first.publicKeyText + "\", \"" + second.publicKeyText + "\"]}");
    const auto keys = loadReleaseKeys(
        dir.path(), [](const std::string&) {}, [this] { return dir / "bin" / "Velaron_e_Imza_Guncelleyici"; });
    EXPECT_EQ(releaseKeysLine(keys), "Güvenilen sürüm anahtarları (2 adet): " + first.keyId + ", " + second.keyId);
}

} // namespace
