/*
 * Works out the application's data folder from environment variables on each call and returns the
 * path without creating the folder.
 */
#include "core/housekeeping/directory_provider.h"

#include "core/errors.h"
#include "core/platform.h"

#include <cstdlib>

namespace velaron {

std::filesystem::path StandardDirectoryProvider::applicationSupportDirectory() {
    const auto fromEnv = [](const char* name) -> std::filesystem::path {
        const char* value = std::getenv(name);
        // A variable set to an empty string counts as unset.
        return value && *value ? std::filesystem::path(value) : std::filesystem::path();
    };
    const auto home = fromEnv("HOME");
#if defined(VELARON_PLATFORM_MACOS)
    if (home.empty())
        throw UpdaterException("Kullanıcı klasörü bulunamadı (HOME tanımlı değil).");
    return home / "Library" / "Application Support" / std::string(kBundleIdentifier);
#else
    auto base = fromEnv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored like a missing one, since it would depend on the current
    // directory. HOME is required only in this branch.
    if (base.empty() || base.is_relative()) {
        if (home.empty())
            throw UpdaterException("Kullanıcı klasörü bulunamadı (HOME tanımlı değil).");
        base = home / ".local" / "share";
    }
    return base / std::string(kBundleIdentifier);
#endif
}

} // namespace velaron
