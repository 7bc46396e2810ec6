#pragma once

#include "core/reporter.h"

#include <filesystem>
#include <string>
#include <vector>

namespace velaron {

// With no manifest from any address: starts the installed signer once the installation proof holds (records
// whole, the jar and a recorded driver as recorded, the runtime as sealed). False (with the reason logged) when
// it cannot.
bool cevrimdisiBaslat(const std::filesystem::path& workDir, const std::vector<std::string>& failures,
                      Reporter& reporter);

} // namespace velaron
