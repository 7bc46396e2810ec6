#pragma once

#include "core/settings/settings_file.h"

#include <filesystem>
#include <functional>
#include <string>

namespace velaron {

// What the settings check looks at: the files a run of this program would read.
struct SettingsCheckSetup {
    // The program whose "ayarlar.json" is read; empty: the running one.
    std::function<std::filesystem::path()> executablePath;
    std::filesystem::path machineSettingsFile = kMachineSettingsFile;
    // The folder that holds "assets/" (the bundled keys); empty: the program's own.
    std::filesystem::path assetsRoot;
    // The user's work folder, whose kept key statement a run starts from; empty: none is looked at.
    std::filesystem::path workDir;
    bool json = false; // one JSON object instead of lines
};

struct SettingsCheckResult {
    std::string output; // for standard output, ending in a line end
    int exitCode = 0;   // 0: nothing wrong, 1: something the run would log as a mistake
};

// Reads the settings as a run does (the same reader and consumers, nothing fetched) and tells, one line each,
// the file read, the addresses with where they come from, the signature requirement and its keys, hold and pin,
// the proxy's origin and every problem the run would log.
SettingsCheckResult checkSettings(const SettingsCheckSetup& setup);

} // namespace velaron
