/*
 * Tells which build is running: the compiled-in version and platform key, the number of built-in
 * addresses and the number of distinct bundled keys. programAssetsRoot finds the assets folder
 * from the executable's own path, buildIdentity gathers the values for such a folder, and
 * versionText turns them into the printed lines. Nothing is kept between calls, so the key folder
 * is read anew each time.
 */
#include "core/run/build_identity.h"

#include "core/platform.h"
#include "core/program_version.h"
#include "core/release/address_list.h"
#include "core/release/minisign.h"
#include "core/release/release_keys.h"
#include "core/text.h"

#include <algorithm>
#include <vector>

namespace velaron {

namespace {

// A key file is a few hundred bytes; anything much larger is not one.
constexpr std::size_t kMaxKeyFileBytes = 64 * 1024;

std::size_t countBundledKeys(const std::filesystem::path& assetsRoot) {
    std::vector<MinisignPublicKey> keys;
    std::error_code error;
    // With the error code, a folder that is absent or cannot be opened gives an empty range, and
    // the count is 0.
    for (const auto& entry : std::filesystem::directory_iterator(releaseKeysDirectory(assetsRoot), error)) {
        if (entry.path().extension() != ".pub")
            continue;
        try {
            const auto key = parseMinisignPublicKeyFile(readLocalFile(entry.path(), kMaxKeyFileBytes));
            // The same key in two files counts once: three files with one repeat give 2.
            if (std::find(keys.begin(), keys.end(), key) == keys.end())
                keys.push_back(key);
        } catch (const std::exception&) {
            // Not a key: the run names it when it reads the folder.
        }
    }
    return keys.size();
}

} // namespace

std::filesystem::path programAssetsRoot() {
    try {
        const auto programDir = currentExecutablePath().parent_path();
#if defined(VELARON_PLATFORM_MACOS)
        // From Contents/MacOS the resources are one folder up, in Contents/Resources.
        return programDir.parent_path() / "Resources";
#else
        return programDir;
#endif
    } catch (const std::exception&) {
        return {};
    }
}

BuildIdentity buildIdentity(const std::filesystem::path& assetsRoot) {
    return {std::string(programVersion()), std::string(kPlatformKey), gomulu().size(), countBundledKeys(assetsRoot)};
}

std::string versionText(const BuildIdentity& identity) {
    return "Velaron_e_Imza_Guncelleyici " + identity.version + "\nPlatform: " + identity.platform +
           "\nGömülü güncelleme adresleri: " + std::to_string(identity.builtInAddresses) +
           "\nGömülü sürüm anahtarları: " + std::to_string(identity.bundledKeys) + "\n";
}

} // namespace velaron
