#pragma once

#include "core/reporter.h"

#include <filesystem>
#include <optional>
#include <string>

namespace velaron {

// The runtime tree installed.json names: its top folder and its seal.
struct RecordedRuntimeTree {
    std::string top;
    std::string seal;
};

// Removes the leftovers of interrupted downloads ("*.part", "runtime-download*.zip") at the top of the work
// directory, and settles an interrupted runtime installation: its staging folder goes, and a runtime tree left
// aside in the middle of the swap goes back to its place when nothing took it, or when the record still names it
// and not the tree that took its place (the record could not follow the swap). Never throws.
void cleanupStaleTempFiles(const std::filesystem::path& workDir, Reporter& reporter,
                           const std::optional<RecordedRuntimeTree>& recorded = std::nullopt);

} // namespace velaron
