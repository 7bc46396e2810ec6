#pragma once

#include "core/settings/settings.h"

#include <filesystem>
#include <optional>
#include <string>

namespace velaron {

// What the administrator's "ayarlar.json" says about updates; it outranks the server.
struct AdminSettings {
    // "holdUpdates": true: nothing is fetched or installed, the installed signer is started.
    bool holdUpdates = false;
    // "pinnedAppId": only a release whose app id is this or begins with it followed by "." is taken.
    std::optional<std::string> pinnedAppId;
};

// "holdUpdates" and "pinnedAppId" of the settings. Never throws: a file that cannot be read or a value of the
// wrong type is logged and leaves that setting off.
AdminSettings readAdminSettings(const Settings& settings, const SettingsLog& log);

// The same for `settingsFile` read on its own (none: no file).
AdminSettings readAdminSettings(const std::optional<std::filesystem::path>& settingsFile, const LogFunction& log);

// Whether an app id (none when the release names none) falls under `pin`.
bool pinAccepts(const std::string& pin, const std::optional<std::string>& appId);

} // namespace velaron
