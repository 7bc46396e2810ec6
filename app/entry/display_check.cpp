#include "entry/display_check.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <sys/stat.h>

namespace velaron {

#if !defined(__APPLE__)
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The toolkit's platform plug-ins that will be tried, in order: "-platform" or QT_QPA_PLATFORM ("wayland;xcb",
// each name possibly followed by ":options"), else the desktop's defaults.
std::vector<std::string> platformCandidates(const std::vector<std::string>& arguments) {
    std::string chosen;
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == "-platform" || arguments[i] == "--platform")
            chosen = arguments[i + 1];
    if (chosen.empty())
        chosen = environment("QT_QPA_PLATFORM");
    if (chosen.empty()) {
        // A Wayland session's programs go to its compositor first; every other session to the X server.
        if (!environment("WAYLAND_DISPLAY").empty() || environment("XDG_SESSION_TYPE") == "wayland")
            return {"wayland", "xcb"};
        return {"xcb"};
    }
    std::vector<std::string> names;
    std::string_view rest = chosen;
    while (!rest.empty()) {
        const auto semicolon = rest.find(';');
        const auto entry = rest.substr(0, semicolon);
        names.emplace_back(entry.substr(0, entry.find(':')));
        rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
    }
    return names;
}

// The compositor's socket: WAYLAND_DISPLAY (a name in XDG_RUNTIME_DIR, or a path), or "wayland-0" there.
bool waylandSocketExists() {
    std::string name = environment("WAYLAND_DISPLAY");
    if (name.empty())
        name = "wayland-0";
    std::filesystem::path socket = name;
    if (socket.is_relative()) {
        const std::string runtimeDir = environment("XDG_RUNTIME_DIR");
        if (runtimeDir.empty())
            return false;
        socket = std::filesystem::path(runtimeDir) / socket;
    }
    struct stat info {};
    return ::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool displayFor(const std::string& platform) {
    if (platform == "xcb")
        return !environment("DISPLAY").empty();
    if (platform.starts_with("wayland"))
        return waylandSocketExists();
    // offscreen, minimal, eglfs, vnc, ...: they need no desktop, or judge for themselves.
    return true;
}

} // namespace
#endif

std::optional<std::string> missingDisplay(const std::vector<std::string>& arguments) {
#if defined(__APPLE__)
    (void)arguments;
    return std::nullopt;
#else
    for (const auto& platform : platformCandidates(arguments))
        if (displayFor(platform))
            return std::nullopt;
    return "HATA: Pencerenin açılacağı bir ekran yok (DISPLAY ve WAYLAND_DISPLAY tanımlı değil); güncelleyici bir "
           "masaüstü oturumunda çalıştırılmalıdır.";
#endif
}

} // namespace velaron
