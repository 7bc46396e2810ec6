#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace velaron {

// A platform's release is offered to this share of computers, in percent; absent or null: all of them.
inline constexpr int kFullRollout = 100;

// The "rollout" of a platform object at `path` ("platforms.linux"): an integer from 0 to 100. Throws
// ManifestFormatException naming the field otherwise.
int readRollout(const nlohmann::ordered_json& platform, const std::string& path);

// Whether a computer whose number (0 to 99) is `number` is offered a release with share `rollout`.
inline bool rolloutOffers(int rollout, int number) {
    return number < rollout;
}

} // namespace velaron
