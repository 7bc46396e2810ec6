/*
 * Reads minisign keys and signature files and verifies documents with OpenSSL's Ed25519. Text is
 * split into lines, strictly base64-decoded and cut into algorithm, key id and payload.
 * verifyMinisign then picks the trusted key by id and checks two signatures: one over the document
 * and one over the first signature plus the trusted comment. Failures are thrown as
 * UpdaterException with a Turkish reason, so a returned VerifiedSignature means both checks
 * passed.
 */
#include "core/release/minisign.h"

#include "core/errors.h"
#include "core/text.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <optional>

namespace velaron {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kSignatureBytes = 64;
// Two bytes of algorithm, eight of key id, then the 32-byte Ed25519 key: 42 bytes, which is 56
// base64 characters without padding.
constexpr std::size_t kKeyLineBytes = 2 + 8 + 32;
// The same first ten bytes followed by the signature: 74 bytes, which is 100 base64 characters
// ending in one "=".
constexpr std::size_t kSignatureLineBytes = 2 + 8 + kSignatureBytes;

using Bytes = std::vector<unsigned char>;

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

bool isBase64Char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Strict: the standard alphabet, padded to whole quads, "=" only at the end. OpenSSL's decoder alone would
// skip white space and count padding as data.
std::optional<Bytes> decodeBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    // At most two "=" count as padding; a third one is left in the range checked below and refused
    // there. The index stays in range because the text has at least four characters.
    while (padding < 2 && text[text.size() - 1 - padding] == '=')
        ++padding;
    if (!std::all_of(text.begin(), text.end() - static_cast<std::ptrdiff_t>(padding), isBase64Char))
        return std::nullopt;
    // EVP_DecodeBlock writes three bytes for each quad and counts padding as zero bytes, so the
    // buffer has the full size first and is shortened afterwards. A 64-byte signature takes 88
    // characters, decodes to 66 bytes and loses two.
    Bytes out(text.size() / 4 * 3);
    const int n =
        EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0 || static_cast<std::size_t>(n) != out.size())
        return std::nullopt;
    out.resize(out.size() - padding);
    return out;
}

// Lines of a small text file; "\r\n" and "\n" both end a line, and a final line end is optional.
std::vector<std::string_view> splitLines(std::string_view text) {
    // The lines are views into the input, which must outlive them. An ending line break adds no
    // line, but a blank line does: "a\n" gives one line and "a\n\n" gives two.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The signature pointer must lead to 64 bytes; the length is not passed, so callers check it
// beforehand. False means the signature did not verify, while a failed setup throws.
bool verifyEd25519(const std::array<unsigned char, 32>& key, const unsigned char* signature,
                   const unsigned char* message, std::size_t length) {
    const PkeyPtr pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    const MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!pkey || !ctx)
        throw UpdaterException("imza doğrulaması başlatılamadı (OpenSSL)");
    // No digest is named because Ed25519 does its own hashing, and OpenSSL expects a null digest
    // for it.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        throw UpdaterException("imza doğrulaması başlatılamadı (OpenSSL)");
    // Compared with 1 because a failure may be 0 or negative, and a negative number would count as
    // true.
    return EVP_DigestVerify(ctx.get(), signature, kSignatureBytes, message, length) == 1;
}

Bytes blake2b512(std::string_view data) {
    const MdCtxPtr ctx(EVP_MD_CTX_new());
    // Sized for the largest digest OpenSSL has, then cut to the length it reports, 64 bytes for
    // BLAKE2b-512.
    Bytes digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1)
        throw UpdaterException("imza doğrulaması başlatılamadı (OpenSSL BLAKE2b-512)");
    digest.resize(length);
    return digest;
}

[[noreturn]] void malformed(const std::string& detail) {
    throw UpdaterException("imza dosyası bozuk: " + detail);
}

// trustedComment is a view into the text that was parsed, so a SignatureFile must not outlive that
// text. The other fields own their bytes.
struct SignatureFile {
    bool prehashed = false;
    MinisignKeyId keyId{};
    Bytes signature;
    std::string_view trustedComment;
    Bytes globalSignature;
};

// Checks form only and verifies nothing. The size limit comes first, so an oversized text is
// refused before it is split or decoded.
SignatureFile parseSignatureFile(std::string_view text) {
    if (text.size() > kMaxSignatureFileBytes)
        throw UpdaterException("imza dosyası çok büyük: " + std::to_string(text.size()) + " bayt (en çok " +
                               std::to_string(kMaxSignatureFileBytes) + " bayt)");
    if (trim(text).empty())
        throw UpdaterException("imza dosyası boş");
    const auto lines = splitLines(text);
    // The count is exact, so an additional blank line at the end is refused too.
    if (lines.size() != 4)
        malformed("4 satır olmalı (bulunan: " + std::to_string(lines.size()) + ")");
    if (!lines[0].starts_with(kUntrustedPrefix))
        malformed("1. satır \"untrusted comment: \" ile başlamalı");

    const auto signatureLine = decodeBase64(lines[1]);
    if (!signatureLine)
        malformed("2. satır (imza) base64 değil");
    if (signatureLine->size() != kSignatureLineBytes)
        malformed("imza " + std::to_string(kSignatureLineBytes) +
                  " bayt olmalı (bulunan: " + std::to_string(signatureLine->size()) + " bayt)");
    SignatureFile file;
    const auto& raw = *signatureLine;
    // "ED" means the signature covers the BLAKE2b-512 digest of the document, "Ed" the document
    // itself. The size check above guarantees that these fixed offsets exist.
    if (raw[0] == 'E' && raw[1] == 'D')
        file.prehashed = true;
    else if (!(raw[0] == 'E' && raw[1] == 'd'))
        malformed("imza algoritması \"Ed\" ya da \"ED\" olmalı");
    std::copy(raw.begin() + 2, raw.begin() + 10, file.keyId.begin());
    file.signature.assign(raw.begin() + 10, raw.end());

    if (!lines[2].starts_with(kTrustedPrefix))
        malformed("3. satır \"trusted comment: \" ile başlamalı");
    // Kept untrimmed, because the global signature covers these exact bytes; a dropped space at
    // the end would make it fail.
    file.trustedComment = lines[2].substr(kTrustedPrefix.size());

    const auto global = decodeBase64(lines[3]);
    if (!global)
        malformed("4. satır (genel imza) base64 değil");
    if (global->size() != kSignatureBytes)
        malformed("genel imza " + std::to_string(kSignatureBytes) +
                  " bayt olmalı (bulunan: " + std::to_string(global->size()) + " bayt)");
    file.globalSignature = *global;
    return file;
}

} // namespace

std::string keyIdText(const MinisignKeyId& keyId) {
    // minisign prints the id as a little-endian 64-bit number in hex, without leading zeros.
    std::uint64_t number = 0;
    // Walks from the last byte, the most significant, to the first: the bytes 6A 4E followed by
    // six zeros give "4E6A".
    for (auto it = keyId.rbegin(); it != keyId.rend(); ++it)
        number = (number << 8) | *it;
    // Sixteen hex digits for 64 bits, plus the terminating NUL.
    char text[17];
    std::snprintf(text, sizeof text, "%" PRIX64, number);
    return text;
}

MinisignPublicKey parseMinisignPublicKey(std::string_view base64Text) {
    const auto text = trim(base64Text);
    if (text.empty())
        throw UpdaterException("anahtar boş");
    const auto bytes = decodeBase64(text);
    if (!bytes)
        throw UpdaterException("anahtar base64 değil");
    if (bytes->size() != kKeyLineBytes)
        throw UpdaterException("anahtar " + std::to_string(kKeyLineBytes) +
                               " bayt olmalı (bulunan: " + std::to_string(bytes->size()) + " bayt)");
    // Keys carry "Ed" for both kinds of signature; "ED" appears only in signature files.
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        throw UpdaterException("anahtar algoritması \"Ed\" değil");
    MinisignPublicKey key;
    std::copy(bytes->begin() + 2, bytes->begin() + 10, key.keyId.begin());
    // The length check above makes this exactly 32 bytes, the size of the target.
    std::copy(bytes->begin() + 10, bytes->end(), key.key.begin());
    return key;
}

MinisignPublicKey parseMinisignPublicKeyFile(std::string_view fileText) {
    auto lines = splitLines(fileText);
    // Blank lines are dropped only at the end; one before the key still counts and leads to the
    // error below. The comment line is optional, so a file holding just the key is accepted.
    while (!lines.empty() && trim(lines.back()).empty())
        lines.pop_back();
    if (!lines.empty() && lines.front().starts_with(kUntrustedPrefix))
        lines.erase(lines.begin());
    if (lines.size() != 1)
        throw UpdaterException("dosyada tek bir anahtar satırı olmalı (bulunan: " + std::to_string(lines.size()) +
                               " satır)");
    return parseMinisignPublicKey(lines.front());
}

// Tells which key the file claims, so that a caller can obtain it before verifying. Nothing is
// proven by the result.
MinisignKeyId minisignSignerOf(std::string_view signatureFileText) {
    return parseSignatureFile(signatureFileText).keyId;
}

VerifiedSignature verifyMinisign(std::string_view document, std::string_view signatureFileText,
                                 const std::vector<MinisignPublicKey>& trustedKeys) {
    const auto file = parseSignatureFile(signatureFileText);
    // Only the first key with this id is tried, so a failed check is not repeated with other
    // trusted keys.
    const auto key = std::find_if(trustedKeys.begin(), trustedKeys.end(),
                                  [&](const MinisignPublicKey& k) { return k.keyId == file.keyId; });
    if (key == trustedKeys.end())
        throw UpdaterException("imza güvenilen bir anahtarla atılmamış (anahtar kimliği: " + keyIdText(file.keyId) +
                               ")");

    bool documentOk = false;
    if (file.prehashed) {
        const auto digest = blake2b512(document);
        documentOk = verifyEd25519(key->key, file.signature.data(), digest.data(), digest.size());
    } else {
        documentOk = verifyEd25519(key->key, file.signature.data(),
                                   reinterpret_cast<const unsigned char*>(document.data()), document.size());
    }
    if (!documentOk)
        throw UpdaterException("imza doğrulanamadı: belge imzalandıktan sonra değişmiş ya da imza başka bir "
                               "belgenin (anahtar kimliği: " +
                               keyIdText(file.keyId) + ")");

    // The global signature binds the trusted comment to this signature.
    Bytes signed_(file.signature);
    // The message is the 64 signature bytes followed directly by the comment, without its "trusted
    // comment: " prefix or line end.
    signed_.insert(signed_.end(), file.trustedComment.begin(), file.trustedComment.end());
    if (!verifyEd25519(key->key, file.globalSignature.data(), signed_.data(), signed_.size()))
        throw UpdaterException("imzanın güvenilen yorumu doğrulanamadı: yorum imzalandıktan sonra değişmiş "
                               "(anahtar kimliği: " +
                               keyIdText(file.keyId) + ")");
    // The comment is copied here because the view leads into the caller's signature text.
    return {file.keyId, std::string(file.trustedComment)};
}

} // namespace velaron
