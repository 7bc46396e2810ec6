#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace velaron {

// What a fleet inventory learns from --version: which build of the updater this is.
struct BuildIdentity {
    std::string version;
    std::string platform;
    std::size_t builtInAddresses = 0;
    std::size_t bundledKeys = 0; // distinct keys of the *.pub files under `assetsRoot`
};

// The folder that holds "assets/" for the running program: beside the executable, or the bundle's resources on
// macOS. Empty when the program's path cannot be learned.
std::filesystem::path programAssetsRoot();

BuildIdentity buildIdentity(const std::filesystem::path& assetsRoot);

// "Velaron_e_Imza_Guncelleyici 1.0.0", then the platform, the built-in addresses and the bundled keys, one line
// each, every line ending in a line end.
std::string versionText(const BuildIdentity& identity);

} // namespace velaron
