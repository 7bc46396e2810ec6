#pragma once

#include "core/release/manifest.h"
#include "core/reporter.h"
#include "core/state/installed_state.h"

#include <filesystem>
#include <optional>
#include <string>

namespace velaron {

// Whether `artifact` must be downloaded, given the digest recorded for `key` and the file at its target (an
// application or driver file is also read back and hashed). The reason is logged either way.
bool updateRequired(const ReleaseArtifact& artifact, const std::string& targetRelativePath, const std::string& key,
                    const std::optional<std::string>& recordedSha256, const std::filesystem::path& workDir,
                    Reporter& reporter);

// The runtime's decision: as above for its executable, then its tree against the seal of `installed` (a record
// without a seal, or any sealed file missing or changed, makes it due; the first such file is named).
bool runtimeUpdateRequired(const RuntimeArtifact& artifact, const std::optional<InstalledRuntime>& installed,
                           const std::filesystem::path& workDir, Reporter& reporter);

} // namespace velaron
