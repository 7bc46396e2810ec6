#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace velaron {

// Administrators keep their settings outside the program's folder: Debian keeps edited configuration in /etc,
// and a file added inside a signed macOS bundle breaks the bundle's signature.
#if defined(VELARON_PLATFORM_MACOS)
inline constexpr const char* kMachineSettingsFile =
    "/Library/Application Support/com.velaron.eimza.guncelleyici/ayarlar.json";
#else
inline constexpr const char* kMachineSettingsFile = "/etc/velaron-e-imza-guncelleyici/ayarlar.json";
#endif

// The "ayarlar.json" to read: the one beside `executable` when it stands there, else `machineWide` when that
// stands, else the one beside the program (which then reads as missing). A folder under the name is no file.
std::filesystem::path settingsFilePath(const std::filesystem::path& executable,
                                       const std::filesystem::path& machineWide = kMachineSettingsFile);

// The settings file that will be read, or none when neither stands or the program's path cannot be learned.
// Never throws.
std::optional<std::filesystem::path> findSettingsFile(const std::function<std::filesystem::path()>& executablePath,
                                                      const std::filesystem::path& machineWide);

} // namespace velaron
