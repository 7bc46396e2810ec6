#pragma once

#include "core/artifact.h"
#include "core/reporter.h"
#include "core/timings.h"

#include <filesystem>
#include <optional>
#include <string>

namespace velaron {

class HttpClient;

// The patch of `artifact` whose "from" is `installedDigest`; none when the release offers no such patch.
std::optional<PatchArtifact> patchFrom(const ReleaseArtifact& artifact, const std::string& installedDigest);

// Where a patch is downloaded to: at the top of the work directory, as a "*.part" the next start removes.
std::filesystem::path patchDownloadPath(const std::filesystem::path& workDir);

// Downloads `patch` of `artifact` into `file` under the rules of any download (size, digest read back from
// disk, resumption, proxies), with its own status line. Throws on any failure, with `file` removed.
void downloadPatch(const ReleaseArtifact& artifact, const PatchArtifact& patch, const std::string& shownName,
                   HttpClient& client, const std::filesystem::path& file, double progress,
                   const TransferTimings& timings, Reporter& reporter);

// The log line for a patch that could not be used; the full download follows.
std::string patchFallbackLine(const ReleaseArtifact& artifact, std::string reason);

// For a file component: when a patch of `artifact` applies to the installed file `installed` (its "from" is
// that file's SHA-256), downloads it, applies it into `result` and checks the result's size and SHA-256 as a
// full download is checked. True when `result` holds the verified component; false, with the reason logged
// and nothing of the attempt left, when the full download must follow.
bool patchInstalledFile(HttpClient& client, const ReleaseArtifact& artifact, const std::string& relativeFile,
                        const std::filesystem::path& installed, const std::filesystem::path& result,
                        const std::filesystem::path& workDir, double progress, const TransferTimings& timings,
                        Reporter& reporter);

} // namespace velaron
