#include "core/manifest_fetch.h"

#include "core/errors.h"
#include "core/http_client.h"
#include "core/utf8.h"

#include <stdexcept>

namespace velaron {

VersionManifest fetchManifest(HttpClient& client, const std::string& url, const TransferTimings& timings) {
    HttpResponse response;
    try {
        response = client.get(url, timings.manifestRequest);
    } catch (const HttpTimeout&) {
        throw UpdaterException("bağlantı zaman aşımına uğradı");
    }
    if (response.status != 200)
        throw UpdaterException("sunucu " + std::to_string(response.status) + " yanıtı döndürdü");
    // Strict decoding is its own step: bad bytes fail here, not in the JSON reader.
    if (const auto bad = firstInvalidUtf8Offset(response.body))
        throw std::runtime_error("FormatException: Geçersiz UTF-8 verisi (konum " + std::to_string(*bad) + ")");
    return VersionManifest::parse(response.body);
}

} // namespace velaron
