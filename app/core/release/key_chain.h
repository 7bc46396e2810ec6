#pragma once

#include "core/release/manifest_fetch.h"
#include "core/release/minisign.h"

#include <chrono>
#include <string>
#include <vector>

namespace velaron {

class HttpClient;

// At most this many key statements are accepted in one run, over every address.
inline constexpr int kMaxKeyStatementsPerRun = 16;

bool holdsKey(const std::vector<MinisignPublicKey>& keys, const MinisignKeyId& keyId);

// The address of the statement named `name` in the folder of `manifestUrl`.
std::string keyStatementUrl(const std::string& manifestUrl, const std::string& name);

// Moves `trust` forward along the key statements beside `manifestUrl` ("release-keys-<version+1>.json" and its
// two signatures, each request within `limit`) until `signer` is trusted, a statement is missing or the run's
// bound is reached; each accepted statement is kept in trust.workDir. Every step is one line of trust.log. A
// statement that is there but cannot be verified throws UpdaterException: that address fails, and what was
// accepted before stays.
void walkKeyStatements(HttpClient& client, const std::string& manifestUrl, const MinisignKeyId& signer,
                       ReleaseTrust& trust, std::chrono::milliseconds limit);

} // namespace velaron
