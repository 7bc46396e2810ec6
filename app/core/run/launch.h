#pragma once

#include "core/reporter.h"

#include <filesystem>
#include <string>

namespace velaron {

// Starts the signer detached: the runtime's executable with the two module options and the jar, in the work
// directory. Throws when either file is missing or the start fails.
void launchApp(const std::filesystem::path& workDir, const std::string& runtimeExecutable,
               const std::string& applicationFile, Reporter& reporter);

} // namespace velaron
