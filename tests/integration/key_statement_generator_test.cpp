// The generator's key statement mode, run as the real program with keys made by the real minisign tool: what it
// writes and the publisher then signs is what clients accept; what clients would refuse is never written.
#include "core/errors.h"
#include "core/install/process.h"
#include "core/release/key_statement.h"
#include "support/minisign_tool.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace velaron;
using namespace velaron::testing;

namespace {

// Three key pairs are made once for the suite and shared by its tests, which only read them: the
// old key stands for the one clients already hold, the new and spare keys for those a statement
// introduces. GoogleTest builds a fresh fixture object for each test, so files written to dir by
// one test are not seen by another.
class KeyStatementGeneratorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        keyDir = new TempDir;
        oldKey = makeMinisignKeyPair(keyDir->path(), "old");
        newKey = makeMinisignKeyPair(keyDir->path(), "new");
        spareKey = makeMinisignKeyPair(keyDir->path(), "spare");
    }
    static void TearDownTestSuite() { delete keyDir; }

    // Puts the mode switch in front and passes the other arguments on unchanged, so a test can
    // leave out a required option or add a wrong one and see how the real program answers.
    ProcessResult generate(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"--key-statement"};
        all.insert(all.end(), args.begin(), args.end());
        return runProcess(VELARON_MANIFEST_GENERATOR, all);
    }

    // A pointer, so that the folder is created in SetUpTestSuite and not during static
    // initialisation, and lives until TearDownTestSuite.
    static inline TempDir* keyDir = nullptr;
    static inline MinisignKeyPair oldKey, newKey, spareKey;
    TempDir dir;
};

TEST_F(KeyStatementGeneratorTest, WritesAStatementThatVerifiesOnceSignedWithTheOldAndTheNewKey) {
    const auto output = dir / "release-keys-2.json";
    // Rounded down because it is a lower bound for the published time below: with a start at
    // 10:00:05.7, a time written in whole seconds as 10:00:05 would otherwise seem to lie before
    // it.
    const auto before = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const auto result = generate({"--keys-version", "2", "--key", newKey.publicKeyText, "--key", spareKey.publicKeyText,
                                  "--output", output.string()});
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(result.standardOutput,
              output.string() + " yazıldı (anahtar sürümü 2: " + newKey.keyId + ", " + spareKey.keyId +
                  ").\nŞimdi sürüm 1 anahtarlarından biriyle ve beyandaki anahtarlardan biriyle imzalayın:\n"
                  "  minisign -S -s ESKI.key -m " +
                  output.string() + " -x " + output.string() + ".minisig\n  minisign -S -s YENI.key -m " +
                  output.string() + " -x " + output.string() + ".next.minisig\n");

    // Signed as the output says, with the minisign tool.
    const auto next = minisignSign(newKey, output);
    // Both signatures are first written under the same name, so the new key's file has to move to
    // .next.minisig before the old key signs, or it would be overwritten.
    std::filesystem::rename(output.string() + ".minisig", output.string() + ".next.minisig");
    const auto previous = minisignSign(oldKey, output);
    // Only the old key is handed in as already known. The new key has to be accepted through the
    // statement that lists it, and the spare key signs nothing, since one of the listed keys is
    // enough.
    const auto verified =
        verifyKeyStatement(readFile(output), previous, next, {parseMinisignPublicKey(oldKey.publicKeyText)}, 2);
    EXPECT_EQ(verified.statement.version, 2);
    // The keys come back in the order of the --key options.
    EXPECT_EQ(keyIdsText(verified.statement.keys), newKey.keyId + ", " + spareKey.keyId);
    EXPECT_GE(verified.statement.published, before);
    EXPECT_LE(verified.statement.published, before + std::chrono::seconds(60));
}

TEST_F(KeyStatementGeneratorTest, RefusesWhatClientsWouldRefuse) {
    // A valid key, so that each case fails for its own reason. The mistyped one swaps the
    // character at index 20 for "!", which is outside the base64 alphabet, and keeps the length.
    const std::string good = newKey.publicKeyText;
    const std::string out2 = (dir / "release-keys-2.json").string();
    // Exit code 1 goes with a value that is refused, 2 with a missing or unknown option, where the
    // usage text follows the error.
    const struct {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string error; // a trailing '*' compares the start only
    } cases[] = {
        {"version 1",
         {"--keys-version", "1", "--key", good, "--output", (dir / "release-keys-1.json").string()},
         1,
         "HATA: --keys-version 2 ile 1000000000 arasında bir tam sayı olmalı (bulunan: \"1\").\n"},
        {"version not a number",
         {"--keys-version", "2a", "--key", good, "--output", out2},
         1,
         "HATA: --keys-version 2 ile 1000000000 arasında bir tam sayı olmalı (bulunan: \"2a\").\n"},
        {"a mistyped key",
         {"--keys-version", "2", "--key", good.substr(0, 20) + "!" + good.substr(21), "--output", out2},
         1,
         "HATA: Beyan güncelleyici tarafından reddedilir: anahtar beyanı geçersiz: \"keys\" içindeki 1. anahtar "
         "geçerli "
         "bir minisign açık anahtarı değil (anahtar base64 değil)\n"},
        {"the same key twice",
         {"--keys-version", "2", "--key", good, "--key", good, "--output", out2},
         1,
         "HATA: Beyan güncelleyici tarafından reddedilir: anahtar beyanı geçersiz: \"keys\" içindeki 2. anahtar bir "
         "önceki anahtarla aynı kimlikte (" +
             newKey.keyId + ")\n"},
        {"a name clients do not look for",
         {"--keys-version", "3", "--key", good, "--output", out2},
         1,
         "HATA: --output dosyasının adı release-keys-3.json olmalı (bulunan: \"release-keys-2.json\"); istemciler "
         "beyanı bu adla arar.\n"},
        {"no key", {"--keys-version", "2", "--output", out2}, 2, "HATA: En az bir --key gerekli.\n\nKullanım: *"},
        {"no version", {"--key", good, "--output", out2}, 2, "HATA: --keys-version seçeneği gerekli.\n\nKullanım: *"},
        {"no output", {"--keys-version", "2", "--key", good}, 2, "HATA: --output seçeneği gerekli.\n\nKullanım: *"},
        {"an option of the other mode",
         {"--keys-version", "2", "--key", good, "--os", "linux", "--output", out2},
         2,
         "HATA: Bilinmeyen seçenek: --os\n\nKullanım: *"},
    };
    for (const auto& c : cases) {
        const auto result = generate(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name;
        // The star is cut off before comparing, so the usage text after "Kullanım: " can change
        // without breaking these cases.
        if (c.error.ends_with('*'))
            EXPECT_TRUE(result.standardError.starts_with(c.error.substr(0, c.error.size() - 1)))
                << c.name << ": " << result.standardError;
        else
            EXPECT_EQ(result.standardError, c.error) << c.name;
        // Checked after every case, so a file left by a refusal is blamed on the case that wrote
        // it, and the next case starts from an empty folder.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << c.name;
    }
}

TEST_F(KeyStatementGeneratorTest, TakesOnlyTheNextVersionOfTheStatementsBesideIt) {
    const auto second = dir / "release-keys-2.json";
    // The cases below all build on this statement, so the test stops here if it cannot be written.
    ASSERT_EQ(generate({"--keys-version", "2", "--key", newKey.publicKeyText, "--output", second.string()}).exitCode,
              0);
    // Signs version 2 as a publisher would, its own key first and renamed, then the old key, so
    // that it counts as a complete predecessor.
    minisignSign(newKey, second);
    std::filesystem::rename(second.string() + ".minisig", second.string() + ".next.minisig");
    minisignSign(oldKey, second);
    const auto folder = std::filesystem::absolute(dir.path()).string();
    const auto third = dir / "release-keys-3.json";
    // The order matters, as the cases share one folder. "The next one" leaves version 3 there
    // unsigned, which is why asking for 4 then fails on the missing
    // release-keys-3.json.next.minisig.
    const struct {
        const char* name;
        std::function<void()> change;
        int version;
        int exitCode;
        std::string error;
    } cases[] = {
        {"the published statement again", [] {}, 2, 1,
         "HATA: --keys-version 2: " + folder +
             " içindeki en yeni anahtar beyanı release-keys-2.json; sıradaki beyan 3 olmalı (bilgisayarlar beyanları "
             "sırayla yürür, yayımlanmış bir beyan değiştirilmez).\n"},
        {"a gap", [] {}, 4, 1,
         "HATA: --keys-version 4: " + folder +
             " içindeki en yeni anahtar beyanı release-keys-2.json; sıradaki beyan 3"},
        {"the next one", [] {}, 3, 0, ""},
        {"after a statement left unsigned", [] {}, 4, 1,
         "HATA: Anahtar beyanı " + third.string() + " doğrulanamadı: Dosya okunamadı: " + third.string() +
             ".next.minisig\n"},
        {"a statement its own key did not sign",
         [&] {
             // Statement 2 lists only the new key, so a spare key signature cannot vouch for it.
             // Version 3 is still unsigned at this point, yet the error must name version 2, the
             // earlier link of the chain.
             minisignSign(spareKey, second);
             std::filesystem::rename(second.string() + ".minisig", second.string() + ".next.minisig");
         },
         4, 1, "HATA: Anahtar beyanı " + second.string() + " doğrulanamadı: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs before the snapshot and the generator, so both see the changed folder.
        c.change();
        const auto output = dir / ("release-keys-" + std::to_string(c.version) + ".json");
        // An empty optional means there was no file, so one comparison covers both refusals:
        // version 2 must keep its bytes, and a refused version 4 must not appear.
        const auto before = std::filesystem::exists(output) ? std::optional(readFile(output)) : std::nullopt;
        // The spare key differs from the key in statement 2, so overwriting that file would show
        // up as changed content.
        const auto result = generate({"--keys-version", std::to_string(c.version), "--key", spareKey.publicKeyText,
                                      "--output", output.string()});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.standardError;
        // Compares the start only, and the empty text of the successful case matches any output,
        // so that case rests on its exit code.
        EXPECT_TRUE(result.standardError.starts_with(c.error)) << result.standardError;
        if (c.exitCode != 0) { // a refused statement leaves what was there
            EXPECT_EQ(std::filesystem::exists(output) ? std::optional(readFile(output)) : std::nullopt, before);
        }
    }
}

} // namespace
