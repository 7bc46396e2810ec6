#pragma once

#include "core/release/manifest.h"
#include "core/reporter.h"
#include "core/timings.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velaron {

class HttpClient;

// Downloads and verifies one file component beside its target, then renames it into place: the old file stays
// whole and usable until the verified one takes its place, and afterwards under an aside name beside it until the
// caller's record names the new one. Returns that aside name, when an old file was replaced.
std::optional<std::filesystem::path> installFile(HttpClient& client, const ReleaseArtifact& artifact,
                                                 const std::string& relativeFile, const std::filesystem::path& workDir,
                                                 double progress, const TransferTimings& timings, Reporter& reporter);

// The files `installFile` set aside, once the record was written or failed (`recorded`): after a written record
// they go; otherwise they stay for the next start, which puts back the ones the record still names. Never throws.
void settleSetAside(const std::vector<std::filesystem::path>& asides, bool recorded, Reporter& reporter);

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
