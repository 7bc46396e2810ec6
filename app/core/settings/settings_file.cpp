/*
 * Chooses between the settings file beside the program and the machine-wide one by their status on
 * disk, without opening either.
 */
#include "core/settings/settings_file.h"

namespace velaron {

namespace {

bool stands(const std::filesystem::path& file) {
    std::error_code ec;
    // A failed lookup lands in `ec` instead of throwing; the returned status alone decides.
    const auto status = std::filesystem::status(file, ec);
    return std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

} // namespace

std::filesystem::path settingsFilePath(const std::filesystem::path& executable,
                                       const std::filesystem::path& machineWide) {
    const auto beside = executable.parent_path() / "ayarlar.json";
    if (stands(beside) || machineWide.empty() || !stands(machineWide))
        return beside;
    return machineWide;
}

std::optional<std::filesystem::path> findSettingsFile(const std::function<std::filesystem::path()>& executablePath,
                                                      const std::filesystem::path& machineWide) {
    try {
        const auto file = settingsFilePath(executablePath(), machineWide);
        // Tested again because settingsFilePath() names the file beside the program even when
        // nothing stands there.
        if (stands(file))
            return file;
    } catch (...) {
        // The address list reports why the program's folder is unknown.
    }
    return std::nullopt;
}

} // namespace velaron
