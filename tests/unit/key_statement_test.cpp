// The key statement reader, the names statements are published under, and the settings keys taken for a
// misspelt key setting.
#include "core/errors.h"
#include "core/release/key_chain.h"
#include "core/release/key_statement.h"
#include "core/settings/settings_keys.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

using namespace velaron;

namespace {

// A well-formed minisign public key text with the given id byte (no secret half exists: parsing only).
std::string keyText(unsigned char id) {
    // Two algorithm bytes, eight key id bytes beginning with id, then 32 key bytes: 2 + 8 + 32 =
    // 42, the minisign layout. Texts made from different id bytes therefore carry different key
    // ids, which is what the duplicate check of the reader compares.
    unsigned char raw[42] = {'E', 'd', id, 1, 2, 3, 4, 5, 6, 7};
    // The cast keeps the low byte: for i = 41 and id = 2 the sum is 289, stored as 33.
    for (int i = 10; i < 42; ++i)
        raw[i] = static_cast<unsigned char>(i * 7 + id);
    // Base64 turns 42 bytes into 56 characters without padding, and EVP_EncodeBlock writes a NUL
    // after them, hence 57. The return below relies on that NUL to find the end of the text.
    unsigned char out[57] = {};
    EVP_EncodeBlock(out, raw, sizeof raw);
    return reinterpret_cast<const char*>(out);
}

// Folds success and refusal into one string, so that a table row can expect either. Only
// UpdaterException is caught; an exception of another type would escape and end the whole test.
std::string readOutcome(const std::string& text) {
    try {
        const auto statement = parseKeyStatement(text);
        return "version " + std::to_string(statement.version) + ", " + formatRfc3339Utc(statement.published) + ", " +
               std::to_string(statement.keys.size()) + " keys";
    } catch (const UpdaterException& e) {
        return e.message();
    }
}

TEST(KeyStatement, ReaderTable) {
    const std::string k1 = keyText(1), k2 = keyText(2);
    const std::string bad = "anahtar beyanı geçersiz: ";
    const std::string published = "\"published\": \"2026-12-01T09:00:00Z\"";
    // Pastes both arguments in as they are, so a row can give a number in a form of its own
    // ("2.0", "-3") or add a second "keys" member by closing the list early.
    const auto doc = [&](const std::string& version, const std::string& keys) {
        return "{\"keysVersion\": " + version + ", " + published + ", \"keys\": " + keys + "}";
    };
    // Two numbers in this table follow from the text that doc() builds. 66 bytes stand before the
    // first character of the first key, so a bad byte there is reported at position 66, counted
    // from zero. With a 56-character key the document has 66 + 56 + 3 = 125 bytes, and 65536
    // blanks bring it to 65661. Changing the published text or the spacing moves both.
    const struct {
        const char* name;
        std::string text;
        std::string outcome;
    } cases[] = {
        {"two keys", doc("2", "[\"" + k1 + "\", \" " + k2 + " \"]"), "version 2, 2026-12-01T09:00:00Z, 2 keys"},
        {"a high version", doc("1000000000", "[\"" + k1 + "\"]"), "version 1000000000, 2026-12-01T09:00:00Z, 1 keys"},
        {"version 1 is the built-in set", doc("1", "[\"" + k1 + "\"]"),
         bad + "\"keysVersion\" 2 ile 1000000000 arasında olmalı (bulunan: 1)"},
        {"version 0", doc("0", "[\"" + k1 + "\"]"),
         bad + "\"keysVersion\" 2 ile 1000000000 arasında olmalı (bulunan: 0)"},
        {"negative version", doc("-3", "[\"" + k1 + "\"]"),
         bad + "\"keysVersion\" 2 ile 1000000000 arasında olmalı (bulunan: -3)"},
        {"version past the bound", doc("18446744073709551615", "[\"" + k1 + "\"]"),
         bad + "\"keysVersion\" 2 ile 1000000000 arasında olmalı (bulunan: 18446744073709551615)"},
        {"version as a real number", doc("2.0", "[\"" + k1 + "\"]"),
         bad + "\"keysVersion\" bir tam sayı olmalı (bulunan: 2.0)"},
        {"version as text", doc("\"2\"", "[\"" + k1 + "\"]"),
         bad + "\"keysVersion\" bir tam sayı olmalı (bulunan: \"2\")"},
        {"no version", "{" + published + ", \"keys\": [\"" + k1 + "\"]}", bad + "\"keysVersion\" alanı eksik"},
        {"no published", "{\"keysVersion\": 2, \"keys\": [\"" + k1 + "\"]}", bad + "\"published\" alanı eksik"},
        {"published with an offset",
         "{\"keysVersion\": 2, \"published\": \"2026-12-01T09:00:00+01:00\", \"keys\": [\"" + k1 + "\"]}",
         bad + "\"published\" RFC 3339 UTC zamanı olmalı (bulunan: \"2026-12-01T09:00:00+01:00\")"},
        {"no keys", "{\"keysVersion\": 2, " + published + "}", bad + "\"keys\" alanı eksik"},
        {"empty key list", doc("2", "[]"), bad + "\"keys\" boş olmayan bir dizi olmalı (bulunan: [])"},
        {"keys as text", doc("2", "\"" + k1 + "\""),
         bad + "\"keys\" boş olmayan bir dizi olmalı (bulunan: \"" + k1 + "\")"},
        {"a key that is not text", doc("2", "[\"" + k1 + "\", 7]"),
         bad + "\"keys\" içindeki 2. anahtar metin değil (bulunan: 7)"},
        {"a broken key", doc("2", "[\"RWQ!\"]"),
         bad + "\"keys\" içindeki 1. anahtar geçerli bir minisign açık anahtarı değil (anahtar base64 değil)"},
        {"the same key id twice", doc("2", "[\"" + k1 + "\", \"" + k1 + "\"]"),
         bad + "\"keys\" içindeki 2. anahtar bir önceki anahtarla aynı kimlikte (" +
             keyIdText(parseMinisignPublicKey(k1).keyId) + ")"},
        {"an unknown field", "{\"keysVersion\": 2, " + published + ", \"keys\": [\"" + k1 + "\"], \"threshold\": 2}",
         bad + "bilinmeyen alan \"threshold\""},
        {"not an object", "[2]", bad + "bir JSON nesnesi değil"},
        // A reviewer may read the first value and the reader would take the last: neither is guessed.
        {"the version twice", "{\"keysVersion\": 2, \"keysVersion\": 3, " + published + ", \"keys\": [\"" + k1 + "\"]}",
         bad + "\"keysVersion\" alanı iki kez yazılmış"},
        {"the keys twice", doc("2", "[\"" + k1 + "\"], \"keys\": [\"" + k2 + "\"]"),
         bad + "\"keys\" alanı iki kez yazılmış"},
        {"an escaped twin",
         "{\"keysVersion\": 2, \"keys\u0056ersion\": 3, " + published + ", \"keys\": [\"" + k1 + "\"]}",
         bad + "\"keysVersion\" alanı iki kez yazılmış"},
        {"not UTF-8", doc("2", "[\"\xff\"]"), bad + "geçerli UTF-8 değil (konum 66)"},
        {"larger than 64 KiB", doc("2", "[\"" + k1 + "\"]") + std::string(65536, ' '),
         bad + "çok büyük: 65661 bayt (en çok 65536 bayt)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readOutcome(c.text), c.outcome) << c.name;
    // Compared by its beginning only, since the rest of the message is the JSON library's own
    // wording.
    EXPECT_TRUE(readOutcome("{\"keysVersion\": 2,").starts_with(bad + "JSON değil ([json.exception.parse_error"));
}

TEST(KeyStatement, NamesAndAddresses) {
    EXPECT_EQ(keyStatementName(2), "release-keys-2.json");
    // The name must match as a whole and in its exact case, with the number in its plain form:
    // "02" has a leading zero and twenty nines do not fit in 64 bits, so both give nullopt.
    // Version 1 is read from a name although parseKeyStatement refuses it inside a statement.
    const struct {
        const char* name;
        std::optional<std::int64_t> version;
    } names[] = {
        {"release-keys-2.json", 2},
        {"release-keys-1000000000.json", 1000000000},
        {"release-keys-1.json", 1},
        {"release-keys-02.json", std::nullopt},
        {"release-keys-.json", std::nullopt},
        {"release-keys-2.json.minisig", std::nullopt},
        {"release-keys-x.json", std::nullopt},
        {"release-keys-99999999999999999999.json", std::nullopt},
        {"Release-Keys-2.json", std::nullopt},
    };
    for (const auto& n : names)
        EXPECT_EQ(keyStatementVersionOf(n.name), n.version) << n.name;

    const struct {
        const char* manifest;
        const char* statement;
    } urls[] = {
        {"https://h.example/version.json", "https://h.example/release-keys-2.json"},
        {"https://h.example/imza/kanal.json", "https://h.example/imza/release-keys-2.json"},
        {"https://h.example:8443/a/b/version.json?x=1/y", "https://h.example:8443/a/b/release-keys-2.json"},
        {"https://h.example.json", "https://h.example.json/release-keys-2.json"},
        {"https://h.example/a/version.json#part", "https://h.example/a/release-keys-2.json"},
    };
    for (const auto& u : urls)
        EXPECT_EQ(keyStatementUrl(u.manifest, "release-keys-2.json"), u.statement) << u.manifest;
}

TEST(SettingsKeys, MisspeltKeySettingsAreTakenForThem) {
    // The rows cover changed case, added separators and a letter left out, swapped or replaced.
    // "rlseKeys" lacks three letters and is no longer matched. A correctly spelt key gives an
    // empty text as well, because there is nothing to correct.
    const struct {
        const char* key;
        const char* meant; // empty: an unrelated key
    } cases[] = {
        {"releaseKey", "releaseKeys"},
        {"release_keys", "releaseKeys"},
        {"relaseKeys", "releaseKeys"},
        {"ReleaseKeys", "releaseKeys"},
        {"RELEASE-KEYS", "releaseKeys"},
        {"releaseKyes", "releaseKeys"},
        {"releaseKeyz", "releaseKeys"},
        {"rlseKeys", ""},
        {"release_key", "releaseKeys"},
        {"releasekeysVersion", "releaseKeysVersion"},
        {"releaseKeyVersion", "releaseKeysVersion"},
        {"release-keys-version", "releaseKeysVersion"},
        {"releaseKeys", ""},
        {"releaseKeysVersion", ""},
        {"manifestUrls", ""},
        {"proxy", ""},
        {"keys", ""},
        {"releaseNotes", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keySettingMeant(c.key), c.meant) << c.key;
    // Known keys are compared with their case, so a difference in the last letter alone makes a
    // key unknown.
    EXPECT_TRUE(isKnownSettingsKey("pinnedAppId"));
    EXPECT_FALSE(isKnownSettingsKey("pinnedAppID"));
    // The input breaks off inside a string, so quotedTexts has to work without valid JSON. It
    // returns names and values alike in their order, leaves escapes undecoded (the backslash in
    // a\"b stays) and leaves out a string that has no closing quote.
    EXPECT_EQ(quotedTexts("{\"a\\\"b\": 1, \"relaseKeys\": [\"x\"], \"open"),
              (std::vector<std::string>{"a\\\"b", "relaseKeys", "x"}));
}

} // namespace
