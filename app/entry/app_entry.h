#pragma once

#include "core/settings/settings_file.h"
#include "ui/widgets/url_strip.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace velaron {

class DirectoryProvider;
class ProxyService;

// What the host hands the application.
struct HostServices {
    std::shared_ptr<DirectoryProvider> directories; // the per-user work directory
    std::shared_ptr<ProxyService> proxies;          // which proxy carries each request (none given: environment)
    UrlOpener openUrl;                              // the desktop's opener; never waited for
    // Starts the toolkit and returns the window to fill. Asked for only when the program goes on, so a
    // refused start creates no window at all.
    std::function<QWidget&()> openWindow;
    // The machine-wide "ayarlar.json", read when none stands beside the program.
    std::filesystem::path machineSettingsFile = kMachineSettingsFile;
};

// The application's entry. `arguments` are the program's arguments without its name. Returns the exit code
// when the program must end at once (a refused option, --help, --version, the settings check, or no display to
// open the window on: the answer or the reason is already on standard output or standard error), or nothing
// when the window holds the interface and the host should run its event loop; the update run then starts by
// itself once the logo's entrance has completed.
std::optional<int> appMain(const std::vector<std::string>& arguments, const HostServices& host);

} // namespace velaron
