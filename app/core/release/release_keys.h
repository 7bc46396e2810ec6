#pragma once

#include "core/release/address_list.h"
#include "core/release/key_statement.h"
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
    // The version of the key chain `keys` are: ayarlar.json "releaseKeysVersion" (1 without it), or a bundled
    // "release-keys-<N>.json" of a higher version, whose keys are then the set.
    std::int64_t version = kFirstKeysVersion;
    // The settings that asked for signatures: ayarlar.json "releaseKeys" and "releaseKeysVersion" (mentioned in
    // any form, a top-level key close to either, or a file that could not be read), every bundled *.pub file and
    // "release-keys-<N>.json", and the kept statement. Any of them makes signatures required, also when none of
    // them gave a usable key.
    std::vector<std::string> sources;

    bool required() const { return !sources.empty(); }
    // Signatures are required but nothing can verify them: no release may be accepted.
    bool unusable() const { return required() && keys.empty(); }
};

// The keys a release must be signed with: ayarlar.json's "releaseKeys" (the file the address list reads), then every
// *.pub file of the bundled key folder in name order, each key once; or the keys of the bundled statement of the
// highest version when that is above the declared one. Every top-level key of ayarlar.json the updater does not
// know is logged by name. Never throws: every entry that gives no key is logged with its reason.
ReleaseKeys loadReleaseKeys(const Settings& settings, const std::filesystem::path& assetsRoot, const SettingsLog& log);
// The same with the settings read here.
ReleaseKeys loadReleaseKeys(const std::filesystem::path& assetsRoot, const LogFunction& log,
                            const std::function<std::filesystem::path()>& executablePath = currentExecutablePath,
                            const std::filesystem::path& machineSettings = kMachineSettingsFile);

// "Güvenilen sürüm anahtarları (2 adet): 7B5E0C2A1F3D4E6A, ..." for the run's log; past version 1
// "Güvenilen sürüm anahtarları (anahtar sürümü 3, 1 adet): ...".
std::string releaseKeysLine(const std::vector<MinisignPublicKey>& keys, std::int64_t version = kFirstKeysVersion);

// Why no address can be accepted when the key settings gave no usable key; names the settings.
std::string unusableKeysReason(const ReleaseKeys& keys);

} // namespace velaron
