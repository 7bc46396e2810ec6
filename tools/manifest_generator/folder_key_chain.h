#pragma once

#include "core/release/minisign.h"
#include "core/release/release_freshness.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// One set of release keys along the chain.
struct KeySet {
    std::int64_t version = 1;
    std::string statement;                     // "release-keys-<N>.json"; "--key" for the set the chain starts from
    std::optional<velaron::UtcTime> published; // the statement's; none for the starting set
    std::vector<velaron::MinisignPublicKey> keys;
    std::string text; // the statement as published; empty for the starting set
};

// The key chain of a folder of releases, as the computers walk it: from the keys of `--key` (version
// `startVersion`), "release-keys-<N+1>.json" with its two signatures, each verified by the updater's own reader
// against the set before it, until one is not there.
class FolderKeyChain {
public:
    // Throws std::runtime_error naming the statement that is there but does not verify.
    FolderKeyChain(const std::filesystem::path& folder, std::vector<velaron::MinisignPublicKey> startKeys,
                   std::int64_t startVersion);

    const KeySet& newest() const { return sets_.back(); }
    // The set in force at `time`: that of the newest statement published no later, or the starting set.
    const KeySet& inForceAt(velaron::UtcTime time) const;
    const std::vector<KeySet>& sets() const { return sets_; }

private:
    std::vector<KeySet> sets_;
};

// "2C1A... (anahtar sürümü 3, release-keys-3.json)" for messages.
std::string keySetText(const KeySet& set);
