#pragma once

#include "core/log_function.h"
#include "core/settings/settings.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velaron {

// One address in its normal form: an https address that names the manifest file, or none.
std::optional<std::string> manifestAdresineCevir(std::string_view text);

// The built-in addresses (given at configure time), normalised, in the order they are tried.
std::vector<std::string> gomulu();

// The link-resolved path of the running program (throws std::system_error when it cannot be learned).
std::filesystem::path currentExecutablePath();

struct ManifestAddresses {
    std::vector<std::string> urls; // in the order they are tried
    bool fromSettings = false;     // else the built-in list
};

// The ordered, de-duplicated addresses of the settings, or the built-in list; every problem is logged and
// answered with the built-in list.
ManifestAddresses readManifestAddresses(const Settings& settings, const SettingsLog& log);

// The ordered, de-duplicated addresses from "ayarlar.json" beside the executable (or, when none stands there,
// the machine-wide one), or the built-in list. Never throws; every problem is logged through `log` and
// answered with the built-in list.
std::vector<std::string>
okuManifestAdresleri(const LogFunction& log,
                     const std::function<std::filesystem::path()>& executablePath = currentExecutablePath,
                     const std::filesystem::path& machineSettings = kMachineSettingsFile);

} // namespace velaron
