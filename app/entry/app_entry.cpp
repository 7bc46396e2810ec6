#include "entry/app_entry.h"

#include "core/errors.h"
#include "core/housekeeping/directory_provider.h"
#include "core/run/refused_options.h"
#include "core/run/settings_check_option.h"
#include "core/standard_error.h"
#include "entry/display_check.h"
#include "entry/engine_library.h"
#include "entry/information_options.h"
#include "ui/desktop/desktop_wishes.h"
#include "ui/screen/my_app.h"
#include "ui/startup/after_first_frame.h"
#include "ui/startup/font_warm_up.h"
#include "ui/style/theme.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <filesystem>
#include <future>
#include <system_error>
#include <thread>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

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

// The bundled fonts' folder before the toolkit starts, when there is no application object to ask yet. Only
// fontconfig is given the fonts this early; elsewhere the toolkit loads them.
std::filesystem::path earlyFontsDir() {
#if defined(VELARON_PLATFORM_MACOS)
    return {};
#else
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program.parent_path() / "assets" / "fonts";
#endif
}

// The start-up thread runs at a lower priority than the window's: where the cores are few, the toolkit's start
// (and the display server it waits on) should not have to share them with it.
void yieldToTheWindow() {
#if defined(__linux__)
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
#endif
}

// One thread beside the toolkit's start: a second one would slow the start down more than it saves. The fonts
// come first, as the window needs them first.
std::future<RegisteredFonts> startUpThread() {
    std::promise<RegisteredFonts> fonts;
    auto registered = fonts.get_future();
    std::thread([fonts = std::move(fonts), dir = earlyFontsDir()]() mutable {
        yieldToTheWindow();
        fonts.set_value(registerFonts(dir));
        DesktopWishes::warmUp();
    }).detach();
    return registered;
}

// The settings check needs no window and no display: the toolkit is never started for it.
int checkSettingsNow(bool json, const HostServices& host) {
    SettingsCheckSetup setup;
    setup.machineSettingsFile = host.machineSettingsFile;
    try {
        if (host.directories)
            setup.workDir = host.directories->applicationSupportDirectory();
    } catch (...) {
        // Without a work folder there is no kept key set; the run would stop there and say why.
    }
    setup.json = json;
    try {
        const auto result = checkSettingsInEngine(setup);
        std::fwrite(result.output.data(), 1, result.output.size(), stdout);
        std::fflush(stdout);
        return result.exitCode;
    } catch (...) {
        writeToStandardError("HATA: " + errorText(std::current_exception()) + "\n");
        return 1;
    }
}

} // namespace

std::optional<int> appMain(const std::vector<std::string>& arguments, const HostServices& host) {
    if (hasRefusedOption(arguments)) {
        writeToStandardError(refusalText() + "\n");
        return kRefusedOptionExitCode;
    }
    if (const auto code = answerInformationOption(arguments))
        return code;
    if (const auto json = settingsCheckAsked(arguments))
        return checkSettingsNow(*json, host);
    // The toolkit would abort without a display; say why instead.
    if (const auto missing = missingDisplay(arguments)) {
        writeToStandardError(*missing + "\n");
        return kNoDisplayExitCode;
    }

    auto earlyFonts = startUpThread();
    QWidget& window = host.openWindow();
    const auto root = assetsRoot();
    const bool fontsLoaded = toolkitHasFonts(earlyFonts.get());
    if (!fontsLoaded)
        loadBundledFonts(root / "assets", kFirstFrameFonts);

    SessionOptions session;
    session.assetsRoot = root;
    session.machineSettingsFile = host.machineSettingsFile;
    if (host.proxies)
        session.proxies = host.proxies;
    MyApp(HomeScreenSetup{host.directories, host.openUrl, root, session, openEngineSession}).build(window);
    afterFirstFrame(window, [root, fontsLoaded] {
        // Loaded beside the entrance, so the run does not wait for it; a failure is told when the run opens its
        // session.
        std::thread([] {
            try {
                loadEngineLibrary();
            } catch (...) {
            }
        }).detach();
        if (!fontsLoaded)
            loadBundledFonts(root / "assets", kLaterFonts);
    });
    return std::nullopt;
}

} // namespace velaron
