#include "core/run/settings_check_option.h"

#include <algorithm>

namespace velaron {

std::optional<bool> settingsCheckAsked(const std::vector<std::string>& arguments) {
    const auto given = [&](const char* option) {
        return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
    };
    if (!given(kCheckSettingsOption))
        return std::nullopt;
    return given(kJsonOption);
}

} // namespace velaron
