#pragma once

#include "core/release/address_list.h"
#include "core/release/key_statement.h"
#include "core/release/manifest.h"
#include "core/release/minisign.h"
#include "core/release/release_freshness.h"
#include "core/timings.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velaron {

class HttpClient;

// What a release must prove before it is used. With no key and no key setting, version.json is taken on TLS
// alone.
struct ReleaseTrust {
    std::vector<MinisignPublicKey> keys;
    // The version of the key chain `keys` belong to; key statements move both forward during the run.
    std::int64_t keysVersion = kFirstKeysVersion;
    std::filesystem::path workDir; // where an accepted key statement is kept; empty: nowhere
    LogFunction log = [](const std::string&) {};
    int statementsAccepted = 0; // in this run, over every address
    // Set when signatures are required but no key can verify them: every address fails with this reason.
    std::string unusableKeys;
    std::optional<UtcTime> newestAccepted; // the newest "published" this work directory has accepted
    UtcTime now;
};

struct FetchedManifest {
    VersionManifest manifest;
    std::optional<UtcTime> published; // set when the release was verified
    std::string signingKey;           // the key id that signed it, when verified
};

// version.json from one address: the whole request within the manifest limit and at most 1 MiB, status 200;
// with trusted keys its signature ("<url>.minisig") verified before any byte is decoded (a signature by a key
// not yet trusted first walks the key statements of this address), then strict UTF-8, the reader, and the
// freshness of a signed release. Throws the reason that the run lists for this address.
FetchedManifest fetchManifest(HttpClient& client, const std::string& url, const TransferTimings& timings,
                              ReleaseTrust& trust);

} // namespace velaron
