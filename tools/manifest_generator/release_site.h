#pragma once

#include "core/release/manifest.h"
#include "folder_key_chain.h"
#include "release_options.h"

#include <string>

// Lays a signed release out for upload, so that one copy of one folder to each mirror serves everything at the
// addresses the document names: version.json and its signature at the top of the releases folder, beside the
// key statements and the release folders; with `--site DIR` also DIR holding only that document, its
// signature, the statements and the current release's files (DIR/<name>/...). Returns the folders written.
std::vector<std::filesystem::path> layOutForUpload(const ReleaseOptions& options, const velaron::Json& document,
                                                   const std::string& text, const std::string& signature,
                                                   const FolderKeyChain& chain);
