#pragma once

#include "core/release/address_list.h"
#include "core/release/minisign.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velaron {

// Logged once by the run when no key is trusted: the release is then taken on TLS alone, as before.
inline constexpr const char* kSignatureCheckOffLine =
    "Güvenilen sürüm anahtarı yok; sürüm imzası denetlenmiyor (ayarlar.json \"releaseKeys\" ya da "
    "assets/release-keys/*.pub).";

// The folder of the bundled keys under the folder that holds "assets/".
std::filesystem::path releaseKeysDirectory(const std::filesystem::path& assetsRoot);

// The keys a release must be signed with: ayarlar.json's "releaseKeys" (the file the address list reads), then every
// *.pub file of the bundled key folder in name order; each key once. Never throws: a bad entry or an
// unreadable file is skipped with a log line. An empty result means signatures are not checked.
std::vector<MinisignPublicKey>
loadReleaseKeys(const std::filesystem::path& assetsRoot, const LogFunction& log,
                const std::function<std::filesystem::path()>& executablePath = currentExecutablePath,
                const std::filesystem::path& machineSettings = kMachineSettingsFile);

// "Güvenilen sürüm anahtarları (2 adet): 7B5E0C2A1F3D4E6A, ..." for the run's log.
std::string releaseKeysLine(const std::vector<MinisignPublicKey>& keys);

} // namespace velaron
