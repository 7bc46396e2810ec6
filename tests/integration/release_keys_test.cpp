// Trusted release keys from ayarlar.json and the bundled key folder, with keys made by the real minisign tool.
#include "core/release/manifest.h"
#include "core/release/release_keys.h"
#include "support/minisign_tool.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace velaron;
using namespace velaron::testing;

namespace {

// Fixture for loadReleaseKeys(). The three key pairs are made once for the suite and shared, while
// dir, lines and loaded belong to the fixture object, which gtest builds anew for each test. A
// test lays out settings() and the bundled() folder, calls load(), then compares the returned key
// IDs, loaded.sources, loaded.version and the logged lines. Tests must not change the shared key
// files; they copy them or read their text.
class ReleaseKeysTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the key tool is not started again for each
    // test. The names keep the three pairs apart inside the one folder.
    static void SetUpTestSuite() {
        keyDir = new TempDir;
        first = makeMinisignKeyPair(keyDir->path(), "first");
        second = makeMinisignKeyPair(keyDir->path(), "second");
        third = makeMinisignKeyPair(keyDir->path(), "third");
    }
    static void TearDownTestSuite() { delete keyDir; }

    // The copy_file() calls in the tests need this folder to exist already.
    // NoBundledFolderIsNoKeys takes it away again to cover its absence.
    void SetUp() override { std::filesystem::create_directories(bundled()); }

    // The loader is handed only dir.path(), so it has to find this subfolder itself; a change of
    // layout here must match the one it looks for.
    std::filesystem::path bundled() const { return dir / "assets" / "release-keys"; }
    // Replaces the whole settings file, so a second call within a test leaves nothing of the
    // first. The folder is the one named by the program path that load() hands over.
    void settings(const std::string& json) { writeFile(dir / "bin" / "ayarlar.json", json); }

    // Can be called repeatedly in one test: the log is emptied and loaded is overwritten first, so
    // the checks afterwards see the latest run alone. The order of the returned IDs is the order
    // of loaded.keys, which the tests compare exactly.
    std::vector<std::string> load() {
        lines.clear();
        // The last argument yields the path of the program. No test puts a file there; what
        // matters is its folder, bin, where settings() writes.
        loaded = loadReleaseKeys(
            dir.path(), [this](const std::string& l) { lines.push_back(l); },
            [this] { return dir / "bin" / "Velaron_e_Imza_Guncelleyici"; });
        // Keys are compared by ID text, the same form MinisignKeyPair::keyId has, which keeps
        // failure output short.
        std::vector<std::string> ids;
        for (const auto& key : loaded.keys)
            ids.push_back(keyIdText(key.keyId));
        return ids;
    }

    // Static because SetUpTestSuite() runs before any fixture object exists.
    static inline TempDir* keyDir = nullptr;
    static inline MinisignKeyPair first, second, third;
    // Not static, so files left by one test cannot show up in the next.
    TempDir dir;
    std::vector<std::string> lines;
    ReleaseKeys loaded;
};

// Settings give second, first, second and the folder gives first, third. With repeats dropped at
// their later place, that leaves second, first, third.
TEST_F(ReleaseKeysTest, SettingsFirstThenBundledFilesInNameOrderEachKeyOnce) {
    // The spaces around the first key must be trimmed before it is read, and the repeated second
    // key must vanish without a log line.
    settings("{\"manifestUrls\": [\"https://a.example\"], \"releaseKeys\": [\"" + second.publicKeyText + "\", \" " +
             first.publicKeyText + " \", \"" + second.publicKeyText + "\"]}");
    // Copied in reverse name order, so that the order of creation cannot pass for name order. Only
    // third is new here, since first already came from the settings.
    std::filesystem::copy_file(third.publicKeyFile, bundled() / "b-third.pub");
    std::filesystem::copy_file(first.publicKeyFile, bundled() / "a-first.pub");
    // Has no .pub ending, so it must be passed over silently. Were it read as a key, the check for
    // an empty log below would fail.
    writeFile(bundled() / "README", "not a key");
    EXPECT_EQ(load(), (std::vector<std::string>{second.keyId, first.keyId, third.keyId}));
    // gtest evaluates the streamed part only when the check fails, so lines.front() is not reached
    // on an empty vector.
    EXPECT_TRUE(lines.empty()) << lines.front();
}

// A bad entry costs only itself: the good settings key between bad ones and the good file after
// bad ones are still loaded.
TEST_F(ReleaseKeysTest, BadEntriesAreSkippedWithALogLine) {
    // Three kinds of bad entry: not a string, not base64, and empty. The good key stands third, so
    // the loader must carry on both before and after it.
    settings("{\"releaseKeys\": [42, \"RWQ-not-a-key\", \"" + first.publicKeyText + "\", \"\"]}");
    // Valid base64 but far too short: four characters make 3 bytes where a key needs 42, the two
    // numbers in the expected line.
    writeFile(bundled() / "bozuk.pub", "untrusted comment: x\nQUFB\n");
    // Two good key files joined. The file is refused as a whole instead of its first key being
    // picked, so second must not appear in the result. The count of 3 leaves out just the leading
    // comment line of the four.
    writeFile(bundled() / "iki.pub", readFile(second.publicKeyFile) + readFile(third.publicKeyFile));
    // The same key as in the refused iki.pub. It loads from here, so a refused file does not bar
    // its keys from coming in by another way.
    std::filesystem::copy_file(third.publicKeyFile, bundled() / "ucuncu.pub");
    EXPECT_EQ(load(), (std::vector<std::string>{first.keyId, third.keyId}));
    // Bad entries alone do not make the configuration unusable; that takes a request for
    // signatures with no key left.
    EXPECT_FALSE(loaded.unusable());
    // Settings entries are logged in list order, then files in name order. A non-text entry is
    // named by its position counted from 1, a text entry by its quoted value, a file by its full
    // path.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "ayarlar.json: releaseKeys içinde metin olmayan girdi (1. girdi: 42) \u2014 ATLANDI.",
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

// Any mention of the setting, in any form, asks for signatures; without a usable key nothing may be accepted.
TEST_F(ReleaseKeysTest, KeySettingsWithoutUsableKeys) {
    // The loader's own wording for the source, compared literally with loaded.sources and repeated
    // in the final message of this test.
    const std::string settingsSource = "ayarlar.json \"releaseKeys\"";
    const std::string bundledKey = (bundled() / "release.pub").string();
    // The name is searched in the raw text when the JSON does not parse: "{releaseKeys" asks for
    // signatures, while "{manifestUrl" neither does so nor logs a line. A declared version by
    // itself also asks for signatures, but without a log line, so sources and lines are given
    // separately.
    struct {
        const char* name;
        std::optional<std::string> settingsText; // none: no ayarlar.json at all
        bool bundledBrokenKey;
        std::vector<std::string> sources; // empty: trust never asked for, TLS alone as before
        // Parser messages are matched whole, columns included. In the file with the misspelt name
        // the column is 77 because 17 characters come before the key, the key has 56, and the
        // closing brace is the fourth character after it. A change to such a text moves its
        // column.
        std::vector<std::string> lines;
    } cases[] = {
        {"no settings file", std::nullopt, false, {}, {}},
        {"no releaseKeys", "{\"manifestUrl\": \"https://a.example\"}", false, {}, {}},
        {"not JSON, no mention", "{manifestUrl", false, {}, {}},
        {"null releaseKeys",
         "{\"releaseKeys\": null}",
         false,
         {settingsSource},
         {"ayarlar.json: releaseKeys bir dizi değil (bulunan: null) \u2014 ATLANDI."}},
        {"empty list",
         "{\"releaseKeys\": []}",
         false,
         {settingsSource},
         {"ayarlar.json: releaseKeys boş bir dizi; içinde anahtar yok."}},
        {"key as a string, not a list",
         "{\"releaseKeys\": \"" + first.publicKeyText + "\"}",
         false,
         {settingsSource},
         {"ayarlar.json: releaseKeys bir dizi değil (bulunan: \"" + first.publicKeyText + "\") \u2014 ATLANDI."}},
        {"wrong type",
         "{\"releaseKeys\": {\"a\": 1}}",
         false,
         {settingsSource},
         {"ayarlar.json: releaseKeys bir dizi değil (bulunan: {\"a\":1}) \u2014 ATLANDI."}},
        {"one wrong character",
         "{\"releaseKeys\": [\"" + first.publicKeyText.substr(0, 10) + "!" + first.publicKeyText.substr(11) + "\"]}",
         false,
         {settingsSource},
         {"ayarlar.json: \"" + first.publicKeyText.substr(0, 10) + "!" + first.publicKeyText.substr(11) +
          "\" geçerli bir minisign açık anahtarı değil (anahtar base64 değil) \u2014 ATLANDI."}},
        {"only non-text entries",
         "{\"releaseKeys\": [42, [\"x\"]]}",
         false,
         {settingsSource},
         {"ayarlar.json: releaseKeys içinde metin olmayan girdi (1. girdi: 42) \u2014 ATLANDI.",
          "ayarlar.json: releaseKeys içinde metin olmayan girdi (2. girdi: [\"x\"]) \u2014 ATLANDI."}},
        {"broken file mentioning the keys (stray comma)",
         "{\"manifestUrls\": [\"https://a.example\"],, \"releaseKeys\": [\"" + first.publicKeyText + "\"]}",
         false,
         {settingsSource},
         {"ayarlar.json okunamadı ([json.exception.parse_error.101] parse error at line 1, column 40: syntax error "
          "while parsing object key - unexpected ','; expected string literal); releaseKeys kullanılamıyor."}},
        {"not JSON",
         "{releaseKeys",
         false,
         {settingsSource},
         {"ayarlar.json okunamadı ([json.exception.parse_error.101] parse error at line 1, column 2: syntax error "
          "while parsing object key - invalid literal; last read: '{r'; expected string literal); releaseKeys "
          "kullanılamıyor."}},
        {"not UTF-8",
         "{\"releaseKeys\": [\"\xff\"]}",
         false,
         {settingsSource},
         {"ayarlar.json okunamadı (dosya geçerli UTF-8 değil); releaseKeys kullanılamıyor."}},
        {"mentioned below the top level",
         "{\"notes\": {\"releaseKeys\": [\"" + first.publicKeyText + "\"]}}",
         false,
         {settingsSource},
         {"ayarlar.json: bilinmeyen ayar \"notes\" \u2014 yok sayıldı.",
          "ayarlar.json: \"releaseKeys\" geçiyor ama üst düzeyde bu adla bir alan yok (yazımını ve büyük/küçük "
          "harflerini denetleyin); releaseKeys kullanılamıyor."}},
        {"misspelt in a file that does not parse",
         "{\"relaseKeys\": [\"" + first.publicKeyText + "\"],}",
         false,
         {settingsSource},
         {"ayarlar.json okunamadı ([json.exception.parse_error.101] parse error at line 1, column 77: syntax error "
          "while parsing object key - unexpected '}'; expected string literal); releaseKeys kullanılamıyor."}},
        {"declared version without keys",
         "{\"releaseKeysVersion\": 3}",
         false,
         {"ayarlar.json \"releaseKeysVersion\""},
         {}},
        {"declared version of the wrong type",
         "{\"releaseKeysVersion\": \"3\"}",
         false,
         {"ayarlar.json \"releaseKeysVersion\""},
         {"ayarlar.json: releaseKeysVersion 1 ile 1000000000 arasında bir tam sayı olmalı (bulunan: \"3\") \u2014 "
          "ATLANDI."}},
        {"not an object",
         "[\"releaseKeys\"]",
         false,
         {settingsSource},
         {"ayarlar.json: \"releaseKeys\" geçiyor ama üst düzeyde bu adla bir alan yok (yazımını ve büyük/küçük "
          "harflerini denetleyin); releaseKeys kullanılamıyor."}},
        {"bundled broken key, no settings",
         std::nullopt,
         true,
         {bundledKey},
         {bundledKey + " geçerli bir minisign açık anahtarı değil (anahtar 42 bayt olmalı (bulunan: 3 bayt)) "
                       "\u2014 ATLANDI."}},
        {"bundled broken key with broken settings",
         "{\"releaseKeys\": [,]}",
         true,
         {settingsSource, bundledKey},
         {"ayarlar.json okunamadı ([json.exception.parse_error.101] parse error at line 1, column 18: syntax error "
          "while parsing value - unexpected ','; expected '[', '{', or a literal); releaseKeys kullanılamıyor.",
          bundledKey + " geçerli bir minisign açık anahtarı değil (anahtar 42 bayt olmalı (bulunan: 3 bayt)) "
                       "\u2014 ATLANDI."}},
    };
    // The cases share one directory, so what the last one left must go first. Otherwise a leftover
    // settings file would spoil the case that has none, and a leftover release.pub would add its
    // source and line to the next.
    for (const auto& c : cases) {
        std::filesystem::remove_all(dir / "bin");
        std::filesystem::remove(bundled() / "release.pub");
        if (c.settingsText)
            settings(*c.settingsText);
        if (c.bundledBrokenKey)
            writeFile(bundled() / "release.pub", "untrusted comment: x\nQUFB\n");
        EXPECT_EQ(load(), std::vector<std::string>{}) << c.name;
        EXPECT_EQ(loaded.sources, c.sources) << c.name;
        // No case here yields a key, so unusable() must follow directly from whether signatures
        // were asked for.
        EXPECT_EQ(loaded.unusable(), !c.sources.empty()) << c.name;
        EXPECT_EQ(lines, c.lines) << c.name;
    }
    // Reads what the last case left in loaded, with both the settings and the bundled key broken.
    // That case must stay last in the table, or this message would name other sources.
    EXPECT_EQ(unusableKeysReason(loaded), "sürüm anahtarı ayarı kullanılamıyor (ayarlar.json \"releaseKeys\", " +
                                              bundledKey + "): imza doğrulanamadığı için sürüm bilgisi kabul edilmedi");
}

// A key setting whose name is misspelt is taken for it: signatures are required and the setting is named where no
// usable key is left. Any other unknown key is only logged.
TEST_F(ReleaseKeysTest, MisspeltKeySettingsFailClosedAndUnknownKeysAreNamed) {
    // A well-formed list with a real key, so the misspelt name is the only reason for the key not
    // to load.
    const std::string key = "[\"" + first.publicKeyText + "\"]";
    // The expected log line: first the name as it stands in the file, then the setting it is taken
    // for.
    const auto misspelt = [](const std::string& written, const std::string& meant) {
        return "ayarlar.json: bilinmeyen ayar \"" + written + "\" \u2014 \"" + meant +
               "\" için yanlış yazılmış sayılıyor; sürüm imzası zorunlu, bu ayar kullanılamıyor.";
    };
    // Covers a missing letter, another separator, other capitals and swapped letters. An empty
    // list under a misspelt name counts just the same. "releaseKeyVersion" must be matched to
    // releaseKeysVersion, not to releaseKeys, and sources holds the name as written.
    const struct {
        const char* written;
        std::string value;
        std::vector<std::string> sources;
        std::vector<std::string> lines;
    } cases[] = {
        {"releaseKey", key, {"ayarlar.json \"releaseKey\""}, {misspelt("releaseKey", "releaseKeys")}},
        {"release_keys", key, {"ayarlar.json \"release_keys\""}, {misspelt("release_keys", "releaseKeys")}},
        {"relaseKeys", key, {"ayarlar.json \"relaseKeys\""}, {misspelt("relaseKeys", "releaseKeys")}},
        {"ReleaseKeys", key, {"ayarlar.json \"ReleaseKeys\""}, {misspelt("ReleaseKeys", "releaseKeys")}},
        {"RELEASE-KEYS", key, {"ayarlar.json \"RELEASE-KEYS\""}, {misspelt("RELEASE-KEYS", "releaseKeys")}},
        {"releaseKyes", "[]", {"ayarlar.json \"releaseKyes\""}, {misspelt("releaseKyes", "releaseKeys")}},
        {"releaseKeyVersion",
         "2",
         {"ayarlar.json \"releaseKeyVersion\""},
         {misspelt("releaseKeyVersion", "releaseKeysVersion")}},
        {"proxyServer",
         "\"http://proxy:3128\"",
         {},
         {"ayarlar.json: bilinmeyen ayar \"proxyServer\" \u2014 yok sayıldı."}},
    };
    for (const auto& c : cases) {
        // manifestUrls and holdUpdates are known settings and must add no line. The comparison
        // with c.lines would show it if they did.
        settings("{\"manifestUrls\": [\"https://a.example\"], \"holdUpdates\": false, \"" + std::string(c.written) +
                 "\": " + c.value + "}");
        // A misspelt setting is not read as a substitute: its key stays out even though the
        // intended name was recognised.
        EXPECT_EQ(load(), std::vector<std::string>{}) << c.written;
        EXPECT_EQ(loaded.sources, c.sources) << c.written;
        EXPECT_EQ(loaded.unusable(), !c.sources.empty()) << c.written;
        EXPECT_EQ(lines, c.lines) << c.written;
    }
    // Beside a good setting the misspelt one is named and the good keys are used.
    settings("{\"releaseKeys\": [\"" + second.publicKeyText + "\"], \"relaseKeys\": " + key + "}");
    // first's key stands only under the misspelt name, so second alone is loaded.
    EXPECT_EQ(load(), std::vector<std::string>{second.keyId});
    EXPECT_EQ(lines, std::vector<std::string>{misspelt("relaseKeys", "releaseKeys")});
}

// The configured set is version 1 unless ayarlar.json declares another; a bundled statement of a higher version
// replaces it.
TEST_F(ReleaseKeysTest, DeclaredAndBundledVersions) {
    // Builds a bundled statement listing a single key. Its version is chosen apart from the file
    // name, so that a test can make the two disagree.
    const auto statement = [](std::int64_t version, const MinisignKeyPair& key) {
        return Json{{"keysVersion", version}, {"published", "2026-12-01T09:00:00Z"}, {"keys", {key.publicKeyText}}}
            .dump();
    };
    std::filesystem::copy_file(third.publicKeyFile, bundled() / "third.pub");
    settings("{\"releaseKeys\": [\"" + first.publicKeyText + "\"], \"releaseKeysVersion\": 3}");
    // A bundled .pub file adds to the settings list, and the declared version 3 then holds for the
    // combined set.
    EXPECT_EQ(load(), (std::vector<std::string>{first.keyId, third.keyId}));
    EXPECT_EQ(loaded.version, 3);
    // With a version passed, the line carries it ahead of the count; LineNamesTheKeys covers the
    // form without one.
    EXPECT_EQ(releaseKeysLine(loaded.keys, loaded.version),
              "Güvenilen sürüm anahtarları (anahtar sürümü 3, 2 adet): " + first.keyId + ", " + third.keyId);

    // Not above the declared version: the configured keys stay.
    writeFile(bundled() / "release-keys-3.json", statement(3, second));
    // A statement equal to the declared version changes nothing and logs nothing, so a replacement
    // needs a strictly higher number.
    EXPECT_EQ(load(), (std::vector<std::string>{first.keyId, third.keyId}));
    EXPECT_EQ(loaded.version, 3);
    EXPECT_TRUE(lines.empty()) << lines.front();

    // Only this one can win. The next file says 5 inside but 6 in its name and is refused; had it
    // counted, version 5 would have won and first been loaded. The file named 7 lacks its version
    // field, so a high number in a name gains nothing.
    writeFile(bundled() / "release-keys-4.json", statement(4, second));
    writeFile(bundled() / "release-keys-6.json", statement(5, first));
    writeFile(bundled() / "release-keys-7.json", "{}");
    // The statement replaces the configured set instead of adding to it: first from the settings
    // and third from the .pub file are both gone.
    EXPECT_EQ(load(), std::vector<std::string>{second.keyId});
    EXPECT_EQ(loaded.version, 4);
    // Refused statements come first, by rising number, and the chosen one is announced last. The
    // statement of version 3, readable but outdone, is not mentioned.
    EXPECT_EQ(
        lines,
        (std::vector<std::string>{
            (bundled() / "release-keys-6.json").string() +
                " kullanılamıyor (dosya adı başka bir sürüm gösteriyor (beyanın sürümü 5)) \u2014 ATLANDI.",
            (bundled() / "release-keys-7.json").string() +
                " kullanılamıyor (anahtar beyanı geçersiz: \"keysVersion\" alanı eksik) \u2014 ATLANDI.",
            "Paketteki anahtar beyanı kullanılıyor (anahtar sürümü 4): " + (bundled() / "release-keys-4.json").string(),
        }));

    // A package with only a broken statement asks for signatures and has no key.
    std::filesystem::remove_all(dir / "bin");
    // The whole folder is emptied because third.pub would otherwise still supply a usable key.
    std::filesystem::remove_all(bundled());
    std::filesystem::create_directories(bundled());
    writeFile(bundled() / "release-keys-2.json", "{}");
    EXPECT_EQ(load(), std::vector<std::string>{});
    EXPECT_TRUE(loaded.unusable());
}

// Unlike a readable file that does not mention the keys, a file that cannot be read counts as a
// request for signatures.
TEST_F(ReleaseKeysTest, UnreadableSettingsStillRequireSignatures) {
    std::filesystem::create_directories(dir / "bin");
    // Larger than any settings file may be: its content cannot be known.
    writeFile(dir / "bin" / "ayarlar.json", std::string((1 << 20) + 1, ' '));
    EXPECT_EQ(load(), std::vector<std::string>{});
    EXPECT_TRUE(loaded.unusable());
    // Fatal on failure, since the checks below index lines[0].
    ASSERT_EQ(lines.size(), 1u);
    // Only the beginning and end are compared; the reason between the brackets is left open.
    EXPECT_TRUE(lines[0].starts_with("ayarlar.json okunamadı (")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("); \"releaseKeys\" içerip içermediği bilinemediği için sürüm imzası zorunlu "
                                   "sayılıyor."))
        << lines[0];
}

// The folder is optional: its absence is neither logged nor a hindrance to the keys from the
// settings.
TEST_F(ReleaseKeysTest, NoBundledFolderIsNoKeys) {
    std::filesystem::remove_all(dir / "assets");
    settings("{\"releaseKeys\": [\"" + third.publicKeyText + "\"]}");
    EXPECT_EQ(load(), std::vector<std::string>{third.keyId});
    EXPECT_TRUE(lines.empty());
}

TEST_F(ReleaseKeysTest, LineNamesTheKeys) {
    settings("{\"releaseKeys\": [\"" + first.publicKeyText + "\", \"" + second.publicKeyText + "\"]}");
    // Calls the loader directly with a log that drops its lines, because this test needs only the
    // keys, not what load() records.
    const auto keys = loadReleaseKeys(
        dir.path(), [](const std::string&) {}, [this] { return dir / "bin" / "Velaron_e_Imza_Guncelleyici"; });
    // Without a version argument the text names only the count and the IDs, in loading order.
    EXPECT_EQ(releaseKeysLine(keys.keys), "Güvenilen sürüm anahtarları (2 adet): " + first.keyId + ", " + second.keyId);
}

} // namespace
