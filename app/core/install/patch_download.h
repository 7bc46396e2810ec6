#pragma once

#include "core/artifact.h"
#include "core/reporter.h"
#include "core/timings.h"

#include <filesystem>
#include <optional>
#include <string>

namespace velaron {

class HttpClient;

// The patch of `artifact` whose "from" is `installed`; none when the release offers no such patch.
std::optional<PatchArtifact> patchFrom(const ReleaseArtifact& artifact, const std::string& installed);

// Where a patch is downloaded to: at the top of the work directory, as a "*.part" the next start removes.
std::filesystem::path patchDownloadPath(const std::filesystem::path& workDir);

// Downloads `patch` of `artifact` into `file` under the rules of any download, with its own status line naming
// `shownName`; `file` is removed on failure and the error rethrown.
void downloadPatch(const ReleaseArtifact& artifact, const PatchArtifact& patch, const std::string& shownName,
                   HttpClient& client, const std::filesystem::path& file, double progress,
                   const TransferTimings& timings, Reporter& reporter);

// The log line of a patch that could not be used; the full download follows it.
std::string patchFallbackLine(const ReleaseArtifact& artifact, const std::exception& error);
std::string patchFallbackLine(const ReleaseArtifact& artifact, std::string reason);

// Removes what a failed attempt left (a file or a folder), if anything.
void removeQuietly(const std::filesystem::path& path);

} // namespace velaron
