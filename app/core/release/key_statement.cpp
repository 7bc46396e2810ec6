/*
 * Names, parses and verifies the statements that carry the release keys from one version to the
 * next. verifyKeyStatement drives the work: it checks the signature of the previous keys, has
 * parseKeyStatement read the text through one reader per field, compares the version and then
 * checks the second signature with the keys just read. Each refusal is an UpdaterException whose
 * text says which part failed. Nothing is stored between calls, so the caller supplies the trusted
 * keys and the version it expects.
 */
#include "core/release/key_statement.h"

#include "core/errors.h"
#include "core/release/json_text.h"
#include "core/release/manifest.h"
#include "core/utf8.h"

#include <algorithm>
#include <charconv>

namespace velaron {

namespace {

constexpr std::string_view kPrefix = "release-keys-";
constexpr std::string_view kSuffix = ".json";
// Serves to refuse unknown members; the field readers refuse absent ones, so together they make
// the set of fields exact.
constexpr const char* kFields[] = {"keysVersion", "published", "keys"};
// A value quoted in a reason is cut here.
constexpr std::size_t kMaxQuoted = 60;

[[noreturn]] void refused(const std::string& detail) {
    throw UpdaterException("anahtar beyanı geçersiz: " + detail);
}

std::string shown(const Json& value) {
    return jsonForMessage(value, kMaxQuoted);
}

// A member that is present but null is returned as it is, and the type check of the calling reader
// refuses it.
const Json& field(const Json& document, const char* key) {
    const auto it = document.find(key);
    if (it == document.end())
        refused(std::string("\"") + key + "\" alanı eksik");
    return *it;
}

std::int64_t readVersion(const Json& document) {
    const Json& value = field(document, "keysVersion");
    std::int64_t version = 0;
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        // Clamping comes before the cast, so the cast never meets a number that int64 cannot hold:
        // 18446744073709551615 becomes 1000000001 and fails the range check below.
        version = n > static_cast<std::uint64_t>(kMaxKeysVersion) ? kMaxKeysVersion + 1 : static_cast<std::int64_t>(n);
    } else if (value.is_number_integer()) {
        version = value.get<std::int64_t>();
    } else {
        refused("\"keysVersion\" bir tam sayı olmalı (bulunan: " + shown(value) + ")");
    }
    // The 2 in the message is kFirstKeysVersion + 1 written out, so the two must change together.
    if (version <= kFirstKeysVersion || version > kMaxKeysVersion)
        refused("\"keysVersion\" 2 ile " + std::to_string(kMaxKeysVersion) +
                " arasında olmalı (bulunan: " + shown(value) + ")");
    return version;
}

UtcTime readPublished(const Json& document) {
    const Json& value = field(document, "published");
    const auto time = value.is_string() ? parseRfc3339Utc(value.get_ref<const std::string&>()) : std::nullopt;
    if (!time)
        refused("\"published\" RFC 3339 UTC zamanı olmalı (bulunan: " + shown(value) + ")");
    return *time;
}

std::vector<MinisignPublicKey> readKeys(const Json& document) {
    const Json& list = field(document, "keys");
    // An empty list would leave the statement's own signature no key to verify against.
    if (!list.is_array() || list.empty())
        refused("\"keys\" boş olmayan bir dizi olmalı (bulunan: " + shown(list) + ")");
    std::vector<MinisignPublicKey> keys;
    std::size_t index = 0;
    for (const auto& entry : list) {
        ++index;
        const std::string at = "\"keys\" içindeki " + std::to_string(index) + ". anahtar";
        if (!entry.is_string())
            refused(at + " metin değil (bulunan: " + shown(entry) + ")");
        MinisignPublicKey key;
        try {
            key = parseMinisignPublicKey(entry.get_ref<const std::string&>());
        } catch (const UpdaterException& e) {
            // The key parser does not know the position in the list, so its reason is wrapped with
            // it.
            refused(at + " geçerli bir minisign açık anahtarı değil (" + e.message() + ")");
        }
        // Signatures name their key by id: two keys under one id would make the choice ambiguous.
        if (std::any_of(keys.begin(), keys.end(), [&](const MinisignPublicKey& k) { return k.keyId == key.keyId; }))
            refused(at + " bir önceki anahtarla aynı kimlikte (" + keyIdText(key.keyId) + ")");
        keys.push_back(key);
    }
    return keys;
}

} // namespace

std::string keyStatementName(std::int64_t version) {
    return std::string(kPrefix) + std::to_string(version) + std::string(kSuffix);
}

// Accepts just the spelling keyStatementName writes, so one version has one file name:
// "release-keys-7.json" gives 7, while "release-keys-07.json" gives none.
std::optional<std::int64_t> keyStatementVersionOf(std::string_view fileName) {
    if (!fileName.starts_with(kPrefix) || !fileName.ends_with(kSuffix))
        return std::nullopt;
    // The subtraction cannot underflow: the prefix ends in "-" and the suffix starts with ".", so
    // the two cannot overlap in a name that has both.
    const auto digits = fileName.substr(kPrefix.size(), fileName.size() - kPrefix.size() - kSuffix.size());
    if (digits.empty() || digits.front() == '0' ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t version = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), version);
    // Too many digits for an int64 show up as an error from from_chars, not as a wrapped number.
    if (error != std::errc() || end != digits.data() + digits.size() || version > kMaxKeysVersion)
        return std::nullopt;
    return version;
}

// The size is checked first because it bounds the work of the later steps, and UTF-8 before the
// text reaches the JSON reader.
KeyStatement parseKeyStatement(std::string_view text) {
    if (text.size() > kMaxKeyStatementBytes)
        refused("çok büyük: " + std::to_string(text.size()) + " bayt (en çok " + std::to_string(kMaxKeyStatementBytes) +
                " bayt)");
    if (const auto bad = firstInvalidUtf8Offset(text))
        refused("geçerli UTF-8 değil (konum " + std::to_string(*bad) + ")");
    Json document;
    try {
        document = parseJsonOnce(text, "");
    } catch (const DuplicateMemberError& e) {
        refused(e.what());
    } catch (const Json::exception& e) {
        refused(std::string("JSON değil (") + e.what() + ")");
    }
    if (!document.is_object())
        refused("bir JSON nesnesi değil");
    for (const auto& [key, value] : document.items())
        if (std::find(std::begin(kFields), std::end(kFields), key) == std::end(kFields))
            refused("bilinmeyen alan \"" + key + "\"");
    KeyStatement statement;
    statement.version = readVersion(document);
    statement.published = readPublished(document);
    statement.keys = readKeys(document);
    return statement;
}

VerifiedKeyStatement verifyKeyStatement(std::string_view text, std::string_view previousSignature,
                                        std::string_view ownSignature, const std::vector<MinisignPublicKey>& trusted,
                                        std::int64_t version) {
    VerifiedKeyStatement verified;
    try {
        // Both signatures cover the exact bytes of the text, so it must arrive here as it was
        // downloaded, not reformatted.
        verified.previousSigner = verifyMinisign(text, previousSignature, trusted).keyId;
    } catch (const UpdaterException& e) {
        throw UpdaterException("önceki anahtarların imzası (.minisig): " + e.message());
    }
    verified.statement = parseKeyStatement(text);
    // An older statement served under a newer name is a rollback.
    if (verified.statement.version != version)
        refused("sürümü " + std::to_string(verified.statement.version) + ", beklenen " + std::to_string(version));
    // This signature is checked with keys the statement itself brings, so it proves nothing
    // without the one above.
    try {
        verified.ownSigner = verifyMinisign(text, ownSignature, verified.statement.keys).keyId;
    } catch (const UpdaterException& e) {
        throw UpdaterException("beyandaki anahtarların imzası (.next.minisig): " + e.message());
    }
    return verified;
}

std::string keyIdsText(const std::vector<MinisignPublicKey>& keys) {
    std::string ids;
    for (const auto& key : keys) {
        if (!ids.empty())
            ids += ", ";
        ids += keyIdText(key.keyId);
    }
    return ids;
}

} // namespace velaron
