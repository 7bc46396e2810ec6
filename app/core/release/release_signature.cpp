/*
 * Fetches the detached signature for a manifest through the caller's HttpClient. Timeouts, HTTP
 * errors and unexpected statuses all leave through notFetched, so they share one exception type
 * and one message prefix.
 */
#include "core/release/release_signature.h"

#include "core/errors.h"
#include "core/release/minisign.h"

namespace velaron {

namespace {

[[noreturn]] void notFetched(const std::string& reason) {
    throw UpdaterException("imza dosyası alınamadı: " + reason);
}

} // namespace

std::string signatureUrl(const std::string& manifestUrl) {
    return manifestUrl + ".minisig";
}

std::string fetchSignature(HttpClient& client, const std::string& manifestUrl, std::chrono::milliseconds limit) {
    static_assert(kMaxSignatureBodyBytes <= kMaxSignatureFileBytes);
    HttpResponse response;
    try {
        response = client.get(signatureUrl(manifestUrl), limit, kMaxSignatureBodyBytes);
    } catch (const HttpTimeout&) {
        notFetched("bağlantı zaman aşımına uğradı");
    } catch (const HttpError& e) {
        notFetched(e.what());
    }
    // notFetched never returns, so `response` has been filled by get() here. A 404 ends as "sunucu
    // 404 yanıtı döndürdü".
    if (response.status != 200)
        notFetched("sunucu " + std::to_string(response.status) + " yanıtı döndürdü");
    // A member is not moved implicitly on return; std::move spares a copy.
    return std::move(response.body);
}

} // namespace velaron
