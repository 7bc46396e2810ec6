/*
 * Tries one address: it downloads version.json, verifies it when trusted keys exist, and only then
 * decodes, parses and checks its freshness. Each step throws on failure, so a returned manifest
 * has passed all that applied. The trust is shared with the caller and may gain newer keys on the
 * way.
 */
#include "core/release/manifest_fetch.h"

#include "core/errors.h"
#include "core/release/key_chain.h"
#include "core/release/release_signature.h"
#include "core/transfer/http_client.h"
#include "core/utf8.h"

#include <stdexcept>

namespace velaron {

FetchedManifest fetchManifest(HttpClient& client, const std::string& url, const TransferTimings& timings,
                              ReleaseTrust& trust) {
    // Stops before any request is sent, since no answer could be accepted.
    if (!trust.unusableKeys.empty())
        throw UpdaterException(trust.unusableKeys);
    HttpResponse response;
    try {
        response = client.get(url, timings.manifestRequest, kMaxManifestBodyBytes);
    } catch (const HttpTimeout&) {
        throw UpdaterException("bağlantı zaman aşımına uğradı");
    } catch (const HttpNetworkError& e) {
        throw NetworkTransferFailure("Sürüm bilgisi", url, e);
    }
    if (response.status != 200)
        throw UpdaterException("sunucu " + std::to_string(response.status) + " yanıtı döndürdü");
    // Verify first, parse second: no byte of an unverified document reaches a decoder.
    std::optional<VerifiedSignature> signature;
    if (!trust.keys.empty()) {
        const auto signatureText = fetchSignature(client, url, timings.manifestRequest);
        const auto signer = minisignSignerOf(signatureText);
        // The signer id is only a claim at this point. The walk must come before verifyMinisign,
        // which looks the signer up in the keys as they stand afterwards.
        if (!holdsKey(trust.keys, signer))
            walkKeyStatements(client, url, signer, trust, timings.manifestRequest);
        signature = verifyMinisign(response.body, signatureText, trust.keys);
    }
    // Strict decoding is its own step: bad bytes fail here, not in the JSON reader.
    if (const auto bad = firstInvalidUtf8Offset(response.body))
        throw std::runtime_error("FormatException: Geçersiz UTF-8 verisi (konum " + std::to_string(*bad) + ")");
    FetchedManifest fetched{VersionManifest::parse(response.body), std::nullopt, {}};
    // Without a signature, published and signingKey stay empty and the times are not judged.
    if (signature) {
        fetched.published =
            checkFreshness(fetched.manifest.published, fetched.manifest.expires, trust.newestAccepted, trust.now);
        fetched.signingKey = keyIdText(signature->keyId);
    }
    return fetched;
}

} // namespace velaron
