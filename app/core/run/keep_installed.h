#pragma once

#include "core/reporter.h"

#include <filesystem>

namespace velaron {

// Starts the installed signer without updating it (updates held, or the release not offered to this computer),
// after the installation proof an offline start makes. The statuses are those of an up-to-date start, up to "Uygulama
// başlatılıyor..." and the launch. False, with the reason logged and no status shown, when nothing usable is installed.
bool startInstalled(const std::filesystem::path& workDir, Reporter& reporter);

} // namespace velaron
