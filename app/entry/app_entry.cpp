#include "entry/app_entry.h"

#include "core/run/refused_options.h"
#include "core/standard_error.h"
#include "entry/engine_library.h"
#include "ui/after_first_frame.h"
#include "ui/desktop_wishes.h"
#include "ui/font_warm_up.h"
#include "ui/my_app.h"
#include "ui/theme.h"

#include <QCoreApplication>
#include <QDir>

#include <filesystem>
#include <thread>

namespace velaron {

namespace {

// The folder that holds "assets/": beside the executable, or the bundle's resources on macOS.
std::filesystem::path assetsRoot() {
    const std::filesystem::path programDir = QCoreApplication::applicationDirPath().toStdString();
#if defined(VELARON_PLATFORM_MACOS)
    return programDir.parent_path() / "Resources";
#else
    return programDir;
#endif
}

} // namespace

std::optional<int> appMain(const std::vector<std::string>& arguments, const HostServices& host) {
    if (hasRefusedOption(arguments)) {
        writeToStandardError(refusalText() + "\n");
        return kRefusedOptionExitCode;
    }

    warmUpFontConfiguration();
    DesktopWishes::warmUp();
    QWidget& window = host.openWindow();
    const auto root = assetsRoot();
    loadBundledFonts(root / "assets", kFirstFrameFonts);

    SessionOptions session;
    session.assetsRoot = root;
    if (host.proxies)
        session.proxies = host.proxies;
    MyApp(HomeScreenSetup{host.directories, host.openUrl, root, session, openEngineSession}).build(window);
    afterFirstFrame(window, [root] {
        // Loaded beside the entrance, so the run does not wait for it; a failure is told when the run opens its
        // session.
        std::thread([] {
            try {
                loadEngineLibrary();
            } catch (...) {
            }
        }).detach();
        loadBundledFonts(root / "assets", kLaterFonts);
    });
    return std::nullopt;
}

} // namespace velaron
