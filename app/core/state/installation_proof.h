#pragma once

#include "core/state/installed_state.h"

#include <filesystem>
#include <optional>
#include <string>

namespace velaron {

// How strictly an installation is proven before it is started.
struct ProofRules {
    bool sealRequired = false; // a runtime record without a seal fails (else it has nothing to prove)
    bool driver = false;       // a recorded driver's file must carry its recorded SHA-256
};

// What proving an installation found. `defect` is the Turkish reason it cannot be started as it is ("jar özeti
// installed.json ile uyuşmuyor (diskte ..., kayıtta ...)"); none when it can, and `jarDigest` is then the jar's
// SHA-256 as read from disk.
struct InstallationProof {
    std::optional<std::string> defect;
    std::string jarDigest;
};

// Proves the installation `installed` describes in the offline start's order: both records, java there and not
// empty, the jar there, not empty and with its recorded SHA-256, a sealed runtime as sealed, then what `rules`
// add. Never throws.
InstallationProof proveInstallation(const std::filesystem::path& workDir, const InstalledState& installed,
                                    ProofRules rules);

} // namespace velaron
