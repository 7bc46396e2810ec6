#pragma once

#include "core/release/minisign.h"
#include "core/release/release_freshness.h"
#include "core/timings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velaron {
class HttpClient;
}

// What one address serves as its release: fetched, verified and read the way the updater does it.
struct MirrorDocument {
    std::string address; // as given
    std::string url;     // the version.json address the updater would use
    // "ok", or the trouble: "no-answer" (also a status other than 200), "signature", "expiry", "unreadable".
    std::string status = "ok";
    std::string problem; // the reason, for a status other than "ok"
    std::string body;    // the document as served, once its signature verified
    std::string keyId;
    std::optional<std::string> published, expires;
    std::optional<velaron::UtcTime> publishedTime;
    std::optional<long> daysLeft;

    bool signedBody() const { return !keyId.empty(); } // its bytes verified against a release key
};

MirrorDocument fetchMirrorDocument(velaron::HttpClient& client, const std::string& address,
                                   const std::vector<velaron::MinisignPublicKey>& keys, velaron::UtcTime now,
                                   const velaron::TransferTimings& timings);

// One file a document names, as its address serves it.
struct FileProbe {
    std::string name; // "linux.app", "linux.runtime.patch 1a2b3c4d5e6f"
    std::string url;
    std::int64_t size = 0;
    std::string sha256;
    std::string status = "ok"; // or "missing", "changed", "no-answer"
    std::string problem;
};

// The components and patches a verified document names, in document order.
std::vector<FileProbe> filesNamedBy(const std::string& body);

// Asks the file's address for its last byte (the size shows in the answer), or with `full` for the whole file
// (size and SHA-256), and fills in status and problem.
void probeFile(velaron::HttpClient& client, FileProbe& file, bool full, const velaron::TransferTimings& timings);
