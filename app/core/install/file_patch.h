#pragma once

#include "core/artifact.h"
#include "core/reporter.h"
#include "core/timings.h"

#include <filesystem>
#include <string>

namespace velaron {

class HttpClient;

// For a file component: when a patch of `artifact` applies to the installed file `installed` (its "from" is
// that file's SHA-256), downloads it, applies it into `result` and checks the result's size and SHA-256 as a
// full download is checked. True when `result` holds the verified component; false, with the reason logged
// and nothing of the attempt left, when the full download must follow.
bool patchInstalledFile(HttpClient& client, const ReleaseArtifact& artifact, const std::string& relativeFile,
                        const std::filesystem::path& installed, const std::filesystem::path& result,
                        const std::filesystem::path& workDir, double progress, const TransferTimings& timings,
                        Reporter& reporter);

} // namespace velaron
