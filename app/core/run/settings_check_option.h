#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velaron {

inline constexpr const char* kCheckSettingsOption = "--check-settings";
inline constexpr const char* kJsonOption = "--json";

// "--check-settings" asks for the settings check instead of a run (no window); "--json" beside it asks for its
// answer as one JSON object. Returns whether the check was asked for, and with "--json".
std::optional<bool> settingsCheckAsked(const std::vector<std::string>& arguments);

} // namespace velaron
