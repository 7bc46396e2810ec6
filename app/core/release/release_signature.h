#pragma once

#include "core/transfer/http_client.h"

#include <chrono>
#include <string>

namespace velaron {

// Where the signature of a version.json lives: its address with ".minisig" appended.
std::string signatureUrl(const std::string& manifestUrl);

// The signature file of `manifestUrl`, fetched with the run's client (same https-only rules), within `limit`
// and at most kMaxSignatureBodyBytes. Every failure (no answer, a status other than 200, too long) throws
// UpdaterException "imza dosyası alınamadı: <reason>".
std::string fetchSignature(HttpClient& client, const std::string& manifestUrl, std::chrono::milliseconds limit);

} // namespace velaron
