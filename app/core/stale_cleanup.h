#pragma once

#include "core/reporter.h"

#include <filesystem>

namespace velaron {

// Removes the leftovers of interrupted downloads ("*.part", "runtime-download*.zip") at the top of the work
// directory. Never throws.
void cleanupStaleTempFiles(const std::filesystem::path& workDir, Reporter& reporter);

} // namespace velaron
