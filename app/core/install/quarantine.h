#pragma once

#include "core/reporter.h"

#include <string>

namespace velaron {

// Takes the download mark ("com.apple.quarantine") off an installed file, so macOS does not ask the user
// before the signer loads it. Done in-process, never by a tool found on PATH; elsewhere there is no such
// mark. A failure is logged, never thrown.
void removeQuarantine(const std::string& path, Reporter& reporter);

} // namespace velaron
