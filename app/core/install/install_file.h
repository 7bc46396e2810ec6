#pragma once

#include "core/release/manifest.h"
#include "core/reporter.h"
#include "core/timings.h"

#include <exception>
#include <filesystem>
#include <string>

namespace velaron {

class HttpClient;

// Downloads and verifies one file component beside its target, then renames it into place: the old file stays
// whole and usable until the verified one takes its place.
void installFile(HttpClient& client, const ReleaseArtifact& artifact, const std::string& relativeFile,
                 const std::filesystem::path& workDir, double progress, const TransferTimings& timings,
                 Reporter& reporter);

// The user's explanation of a rename onto `targetPath` that failed with `error`.
std::string moveFailureMessage(const std::string& relativePath, const std::string& targetPath,
                               const std::exception& error);
// The same without the advice about a folder at the target: for a target that is itself a folder.
std::string busyOrPlainMoveMessage(const std::string& relativePath, const std::string& targetPath,
                                   const std::exception& error);
// The content bound for `targetPath` could not be brought to stable storage before its rename.
std::string syncFailureMessage(const std::string& relativePath, const std::string& targetPath,
                               const std::filesystem::filesystem_error& error);

} // namespace velaron
