#pragma once

#include "core/reporter.h"

#include <filesystem>

namespace velaron {

// Removes the leftovers of interrupted downloads ("*.part", "runtime-download*.zip") at the top of the work
// directory, and settles an interrupted runtime installation: its staging folder goes, and a runtime tree left
// aside in the middle of the swap goes back to its place when nothing took it. Never throws.
void cleanupStaleTempFiles(const std::filesystem::path& workDir, Reporter& reporter);

} // namespace velaron
