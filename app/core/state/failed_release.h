#pragma once

#include "core/release/manifest.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace velaron {

// The record of a release whose new signer did not start here: the digests of the components it brought.
inline constexpr const char* kFailedReleaseName = "release-failed.json";

using ComponentDigests = std::vector<std::pair<std::string, std::string>>; // "app", "runtime", "driver" -> sha256

// Replaces the record durably. Throws std::filesystem::filesystem_error when that fails.
void recordFailedRelease(const std::filesystem::path& workDir, const ComponentDigests& components);

// Whether `release` still names every file of the recorded failed release. A missing or unreadable record, or
// an empty one, is no failed release. Never throws.
bool isFailedRelease(const std::filesystem::path& workDir, const PlatformRelease& release);

} // namespace velaron
