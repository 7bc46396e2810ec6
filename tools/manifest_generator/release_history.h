#pragma once

#include "core/release/manifest.h"
#include "core/release/minisign.h"
#include "core/release/release_freshness.h"
#include "folder_key_chain.h"

#include <filesystem>
#include <string>
#include <vector>

// An earlier release of a release folder, as published: its signed version.json and its files.
struct EarlierRelease {
    std::string name; // the subfolder
    std::filesystem::path folder;
    velaron::Json document;
    velaron::UtcTime published;
};

// Every subfolder of `releases` but `current` (and hidden ones), each proven along `chain`: the signature of
// its version.json by a key of the set in force when it was published, the document as the updater reads it, a
// "published" time, and every component's file in the folder with its named size and SHA-256. Expiry does not
// count: earlier releases are normally expired. Newest first. Throws std::runtime_error naming the release and
// what does not verify.
std::vector<EarlierRelease> readVerifiedHistory(const std::filesystem::path& releases, const std::string& current,
                                                const FolderKeyChain& chain);

// The file a release names at `url`, found in its folder by the longest tail of the address's path that is a
// file there, neither it nor a folder on the way a link; empty when none is.
std::filesystem::path fileForUrl(const std::filesystem::path& folder, const std::string& url);

// Whether `relative` names a file or folder below `folder` with no link on the way (the last part included).
bool freeOfLinks(const std::filesystem::path& folder, const std::filesystem::path& relative);
