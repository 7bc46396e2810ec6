#pragma once

#include "core/reporter.h"

#include <filesystem>
#include <string>
#include <vector>

namespace velaron {

// With no manifest from any address: starts the installed signer when its records are whole and the jar's
// SHA-256 on disk still matches. False (with the reason logged) when it cannot.
bool cevrimdisiBaslat(const std::filesystem::path& workDir, const std::vector<std::string>& failures,
                      Reporter& reporter);

} // namespace velaron
