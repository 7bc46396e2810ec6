#pragma once

#include "core/settings/settings_file.h"
#include "core/timings.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace velaron {

class ProxyService;

// How one run is set up. Left empty, the executable's path and the proxies take the product's own (the
// link-resolved program, the environment's proxy variables) when the session is made.
struct SessionOptions {
    TransferTimings timings;
    // Where "ayarlar.json" is looked for: beside this program, then the machine-wide file.
    std::function<std::filesystem::path()> executablePath;
    std::filesystem::path machineSettingsFile = kMachineSettingsFile;
    // The folder that holds "assets/" (the bundled release keys); empty: none.
    std::filesystem::path assetsRoot;
    // Which proxy carries each request; the host answers from the system's settings.
    std::shared_ptr<ProxyService> proxies;
};

} // namespace velaron
