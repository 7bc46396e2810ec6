#pragma once

#include "core/own_files.h"
#include "core/reporter.h"

#include <filesystem>
#include <string>

#include <sys/types.h>

namespace velaron {

// Starts the signer detached: the runtime's executable with the two module options and the jar, in the work
// directory. Throws when either file is missing or the start fails.
void launchApp(const std::filesystem::path& workDir, const std::string& runtimeExecutable,
               const std::string& applicationFile, Reporter& reporter);

// The same, with the signer's standard error written to `standardError`, and its process id returned so the run
// can see whether it lives through its first moments.
pid_t launchAppWatched(const std::filesystem::path& workDir, const std::string& runtimeExecutable,
                       const std::string& applicationFile, const std::filesystem::path& standardError,
                       Reporter& reporter);

} // namespace velaron
