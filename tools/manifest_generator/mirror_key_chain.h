#pragma once

#include "core/release/minisign.h"
#include "core/timings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velaron {
class HttpClient;
}

// One key statement as one address serves it.
struct ServedStatement {
    std::int64_t version = 0;
    std::string name; // "release-keys-<N>.json"
    std::string url;
    // "ok"; "missing" (the statement or one of its signatures is not served), "refused" (it does not verify),
    // "no-answer"; after the addresses are compared also "changed" (verified, but not what the others serve).
    std::string status = "ok";
    std::string problem;
    std::string text;                             // as served, once verified
    std::vector<velaron::MinisignPublicKey> keys; // the keys it names, once verified
};

// What a computer at each key version finds at one address: the statements beside its version.json, walked
// forward from the keys it starts with as the updater walks them, until one is not there.
struct MirrorKeyChain {
    std::string manifestUrl;
    std::vector<ServedStatement> statements; // every one found, and the first that failed
    std::int64_t newestVersion = 1;          // of the last verified one
    std::vector<velaron::MinisignPublicKey> newestKeys;
    std::vector<velaron::MinisignPublicKey> everyKey; // of every set along the way, the newest included
    bool whole() const { return statements.empty() || statements.back().status == "ok"; }
};

MirrorKeyChain walkMirrorKeyChain(velaron::HttpClient& client, const std::string& manifestUrl,
                                  const std::vector<velaron::MinisignPublicKey>& startKeys, std::int64_t startVersion,
                                  const velaron::TransferTimings& timings);

// The newest key set the addresses agree on: what every computer ends up trusting, and so the keys a document
// must be signed by.
struct NewestKeys {
    std::int64_t version = 1;
    std::string name; // "release-keys-<N>.json", or "--key" when no address serves a statement
    std::vector<velaron::MinisignPublicKey> keys;
};

// Compares the chains of the addresses (in the order of `addresses`): every statement from the one after the
// starting version to the newest any address serves must be served by each, whole, verified and with the same
// text as most addresses serve. Marks what is not so in each chain ("missing", "changed") and adds one line per
// difference.
NewestKeys compareKeyChains(std::vector<MirrorKeyChain>& chains, const std::vector<std::string>& addresses,
                            const std::vector<velaron::MinisignPublicKey>& startKeys, std::int64_t startVersion,
                            std::vector<std::string>& differences);

// The status of a statement for the text report.
std::string statementStatusText(const std::string& status);
