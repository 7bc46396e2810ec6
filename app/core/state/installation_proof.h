#pragma once

#include "core/state/installed_state.h"

#include <filesystem>
#include <optional>
#include <string>

namespace velaron {

// What proving an installation found. `defect` is the Turkish reason it cannot be started as it is ("jar özeti
// installed.json ile uyuşmuyor (diskte ..., kayıtta ...)"); none when it can, and `jarDigest` is then the jar's
// SHA-256 as read from disk.
struct InstallationProof {
    std::optional<std::string> defect;
    std::string jarDigest;
};

// The first two stages of the proof, for a caller that reports between them: both records there ("installed.json
// eksik (...)"), then java and the jar there and not empty. None when the stage holds.
std::optional<std::string> missingRecords(const InstalledState& installed);
std::optional<std::string> missingFiles(const std::filesystem::path& workDir, const InstalledState& installed);

// Proves the installation `installed` describes before any start of it, in this order: both records, java there
// and not empty, the jar there, not empty and with its recorded SHA-256, the runtime as its seal names it (a record
// without a seal cannot be proven and fails), and a recorded driver with its recorded SHA-256. Never throws.
InstallationProof proveInstallation(const std::filesystem::path& workDir, const InstalledState& installed);

} // namespace velaron
