#pragma once

#include "core/own_files.h"
#include "core/state/failed_release.h"

#include <filesystem>
#include <optional>

namespace velaron {

// The mark of an installation on trial: written before a run installs a new release, removed once its signer
// has lived through the final wait or the failure is recorded. A start that finds it judges the installation
// again, so a kill during the judgement does not leave an unjudged release behind. Its name is kReleaseTrialName.

// Writes the mark durably. Throws std::filesystem::filesystem_error when that fails.
void markReleaseTrial(const std::filesystem::path& workDir, const ReleaseDigests& release);

// Whether a mark is there, readable or not.
bool releaseTrialMarked(const std::filesystem::path& workDir);

// The release on trial; none when there is no mark or it cannot be read. Never throws.
std::optional<ReleaseDigests> releaseOnTrial(const std::filesystem::path& workDir);

// Removes the mark durably. Throws std::filesystem::filesystem_error when that fails.
void endReleaseTrial(const std::filesystem::path& workDir);

} // namespace velaron
