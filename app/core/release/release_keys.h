#pragma once

#include "core/release/address_list.h"
#include "core/release/minisign.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velaron {

// Logged once by the run when trust was never asked for: the release is then taken on TLS alone, as before.
inline constexpr const char* kSignatureCheckOffLine =
    "Güvenilen sürüm anahtarı yok; sürüm imzası denetlenmiyor (ayarlar.json \"releaseKeys\" ya da "
    "assets/release-keys/*.pub).";

// The folder of the bundled keys under the folder that holds "assets/".
std::filesystem::path releaseKeysDirectory(const std::filesystem::path& assetsRoot);

struct ReleaseKeys {
    std::vector<MinisignPublicKey> keys;
    // The settings that asked for signatures: ayarlar.json "releaseKeys" (mentioned in any form, or a file that
    // could not be read) and every bundled *.pub file. Any of them makes signatures required, also when none of
    // them gave a usable key.
    std::vector<std::string> sources;

    bool required() const { return !sources.empty(); }
    // Signatures are required but nothing can verify them: no release may be accepted.
    bool unusable() const { return required() && keys.empty(); }
};

// The keys a release must be signed with: ayarlar.json's "releaseKeys" (the file the address list reads), then every
// *.pub file of the bundled key folder in name order; each key once. Never throws: every entry that gives no key
// is logged with its reason.
ReleaseKeys loadReleaseKeys(const std::filesystem::path& assetsRoot, const LogFunction& log,
                            const std::function<std::filesystem::path()>& executablePath = currentExecutablePath,
                            const std::filesystem::path& machineSettings = kMachineSettingsFile);

// "Güvenilen sürüm anahtarları (2 adet): 7B5E0C2A1F3D4E6A, ..." for the run's log.
std::string releaseKeysLine(const std::vector<MinisignPublicKey>& keys);

// Why no address can be accepted when the key settings gave no usable key; names the settings.
std::string unusableKeysReason(const ReleaseKeys& keys);

} // namespace velaron
