/*
 * Extends the trusted key set until it holds the key that signed a release. walkKeyStatements
 * fetches the next statement and its two signatures from the manifest's folder, has them verified
 * against the current keys, then replaces the keys in `trust` and stores the text. `trust` carries
 * keys, version and acceptance count from one call to the next, so progress made at one address
 * serves the following ones.
 */
#include "core/release/key_chain.h"

#include "core/errors.h"
#include "core/release/kept_key_statement.h"
#include "core/release/key_statement.h"
#include "core/transfer/http_client.h"

#include <algorithm>
#include <optional>

namespace velaron {

namespace {

// The body at `url` within `limit` and `maxBytes`; none when the server says it is not there and `mayBeMissing`.
std::optional<std::string> fetchFile(HttpClient& client, const std::string& url, std::chrono::milliseconds limit,
                                     std::size_t maxBytes, bool mayBeMissing) {
    HttpResponse response;
    // Transport failures become UpdaterException, the type that fetchSignatureOf and
    // walkKeyStatements catch to add their own context.
    try {
        response = client.get(url, limit, maxBytes);
    } catch (const HttpTimeout&) {
        throw UpdaterException("bağlantı zaman aşımına uğradı");
    } catch (const HttpNetworkError& e) {
        throw UpdaterException(e.reason());
    } catch (const HttpError& e) {
        throw UpdaterException(e.what());
    }
    // Only these two statuses mean "not there". A 500 must not pass for the end of the chain, so
    // it throws below.
    if (mayBeMissing && (response.status == 404 || response.status == 410))
        return std::nullopt;
    if (response.status != 200)
        throw UpdaterException("sunucu " + std::to_string(response.status) + " yanıtı döndürdü");
    return std::move(response.body);
}

std::string fetchSignatureOf(HttpClient& client, const std::string& url, std::chrono::milliseconds limit) {
    const std::string name = url.substr(url.rfind('/') + 1);
    try {
        // With mayBeMissing false, fetchFile returns a body or throws, so the dereference always
        // has a value.
        return *fetchFile(client, url, limit, kMaxSignatureBodyBytes, false);
    } catch (const UpdaterException& e) {
        throw UpdaterException("imza dosyası " + name + " alınamadı: " + e.message());
    }
}

void keep(ReleaseTrust& trust, const std::string& text) {
    if (trust.workDir.empty())
        return;
    // The set is trusted for this run either way; a copy that cannot be written costs the next start a walk.
    try {
        keepKeyStatement(trust.workDir, text);
    } catch (const std::exception& e) {
        trust.log("Anahtar beyanı saklanamadı: " + std::string(e.what()));
    }
}

} // namespace

bool holdsKey(const std::vector<MinisignPublicKey>& keys, const MinisignKeyId& keyId) {
    return std::any_of(keys.begin(), keys.end(), [&](const MinisignPublicKey& key) { return key.keyId == keyId; });
}

std::string keyStatementUrl(const std::string& manifestUrl, const std::string& name) {
    const auto scheme = manifestUrl.find("://");
    // The search starts behind "://" so that the scheme's own slashes are not taken for the start
    // of a path.
    const auto authority = scheme == std::string::npos ? 0 : scheme + 3;
    const std::string base = manifestUrl.substr(0, manifestUrl.find_first_of("?#", authority));
    if (base.find('/', authority) == std::string::npos)
        return base + "/" + name;
    return base.substr(0, base.rfind('/') + 1) + name;
}

void walkKeyStatements(HttpClient& client, const std::string& manifestUrl, const MinisignKeyId& signer,
                       ReleaseTrust& trust, std::chrono::milliseconds limit) {
    trust.log("Sürüm imzasının anahtarı " + keyIdText(signer) + " güvenilenler arasında yok (anahtar sürümü " +
              std::to_string(trust.keysVersion) + "); anahtar beyanları aranıyor.");
    while (!holdsKey(trust.keys, signer)) {
        const std::string current = std::to_string(trust.keysVersion);
        // The count lives in `trust` and not in this call, so the bound holds across addresses.
        if (trust.statementsAccepted >= kMaxKeyStatementsPerRun) {
            trust.log("Bir çalışmada en çok " + std::to_string(kMaxKeyStatementsPerRun) +
                      " anahtar beyanı kabul edilir; sınıra ulaşıldı (anahtar sürümü " + current + ").");
            return;
        }
        // Versions are taken one at a time because a statement is verified with the keys of the
        // one before it. From version 2 to 4, the walk needs statement 3 first.
        const std::int64_t next = trust.keysVersion + 1;
        const std::string name = keyStatementName(next);
        const std::string url = keyStatementUrl(manifestUrl, name);
        std::string text;
        // Results are collected here, outside `trust`, so a failed download or check leaves the
        // trusted set untouched.
        VerifiedKeyStatement verified;
        try {
            auto body = fetchFile(client, url, limit, kMaxKeyStatementBytes, true);
            if (!body) {
                trust.log("Anahtar beyanı " + std::to_string(next) + " yok: " + url + " (anahtar sürümü " + current +
                          " olarak kalıyor).");
                return;
            }
            text = std::move(*body);
            // Once the statement exists its signatures are required: a 404 for either one rejects
            // the statement instead of ending the walk quietly.
            const auto previous = fetchSignatureOf(client, url + ".minisig", limit);
            const auto own = fetchSignatureOf(client, url + ".next.minisig", limit);
            verified = verifyKeyStatement(text, previous, own, trust.keys, next);
        } catch (const UpdaterException& e) {
            trust.log("Anahtar beyanı " + std::to_string(next) + " REDDEDİLDİ: " + url + " \u2014 " + e.message() +
                      " (anahtar sürümü " + current + " olarak kalıyor).");
            throw UpdaterException("anahtar beyanı " + name + " kabul edilmedi: " + e.message());
        }
        // Keys and version must change together, as the next round verifies with these keys and
        // asks for this version plus one.
        trust.keys = verified.statement.keys;
        trust.keysVersion = next;
        ++trust.statementsAccepted;
        trust.log("Anahtar beyanı " + std::to_string(next) + " KABUL EDİLDİ: " + url + " (önceki anahtar " +
                  keyIdText(verified.previousSigner) + " ve beyandaki anahtar " + keyIdText(verified.ownSigner) +
                  " ile imzalı, yayımlanma " + formatRfc3339Utc(verified.statement.published) +
                  "); güvenilen anahtarlar: " + keyIdsText(trust.keys));
        // Storing comes after acceptance, and the text is kept byte for byte as it was verified.
        keep(trust, text);
    }
}

} // namespace velaron
