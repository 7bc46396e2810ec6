#pragma once

#include "core/release/manifest.h"
#include "core/reporter.h"
#include "core/state/installed_state.h"
#include "core/state/runtime_seal.h"
#include "core/timings.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velaron {

class HttpClient;

// When a patch of the runtime applies to the installed tree (its "from" is the installed seal and the tree still
// passes that seal), downloads it, applies it to the installed tree's stream and writes the new tree into the
// folder `staging`, then checks it against the release's "seal" as a full download is checked. Returns the
// seal list of what it wrote (paths relative to `staging`, taken as it wrote them) when the staging folder, which it
// creates, holds the verified tree; nothing, with the reason logged and nothing of the attempt left (no staging
// folder), when the full download must follow.
std::optional<std::vector<SealedFile>>
patchInstalledRuntime(HttpClient& client, const RuntimeArtifact& artifact, const std::filesystem::path& workDir,
                      const std::optional<InstalledRuntime>& installed, const std::string& top,
                      const std::filesystem::path& staging, const TransferTimings& timings, Reporter& reporter);

} // namespace velaron
