#pragma once

#include "core/release/settings_file.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velaron {

using LogFunction = std::function<void(const std::string&)>;

// One address in its normal form: an https address that names the manifest file, or none.
std::optional<std::string> manifestAdresineCevir(std::string_view text);

// The built-in addresses (given at configure time), normalised, in the order they are tried.
std::vector<std::string> gomulu();

// The link-resolved path of the running program (throws std::system_error when it cannot be learned).
std::filesystem::path currentExecutablePath();

// The ordered, de-duplicated addresses from "ayarlar.json" beside the executable (or, when none stands there,
// the machine-wide one), or the built-in list. Never throws; every problem is logged through `log` and
// answered with the built-in list.
std::vector<std::string>
okuManifestAdresleri(const LogFunction& log,
                     const std::function<std::filesystem::path()>& executablePath = currentExecutablePath,
                     const std::filesystem::path& machineSettings = kMachineSettingsFile);

} // namespace velaron
