#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velaron {

// The top-level keys of "ayarlar.json" that the updater reads.
inline constexpr const char* kKnownSettingsKeys[] = {"manifestUrls",       "manifestUrl", "releaseKeys",
                                                     "releaseKeysVersion", "holdUpdates", "pinnedAppId"};
// The key settings: any mention of them, or anything close to them, asks for signatures.
inline constexpr const char* kKeySettingsKeys[] = {"releaseKeys", "releaseKeysVersion"};

bool isKnownSettingsKey(std::string_view key);

// Whether `key` is not `wanted` but was very likely meant as it: equal once both are lower-cased and stripped of
// "_" and "-", or within two edits (insert, delete, replace, swap of neighbours) of it after that.
bool isNearMiss(std::string_view key, std::string_view wanted);

// The key setting `key` was meant as, or empty when it is none and close to none.
std::string keySettingMeant(std::string_view key);

// The texts between double quotes of a file that is not JSON: what could have been its keys.
std::vector<std::string> quotedTexts(std::string_view text);

} // namespace velaron
