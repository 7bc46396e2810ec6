#pragma once

#include <string_view>

namespace velaron {

// The key under which version.json lists this build's release, and the name shown in the log.
#if defined(VELARON_PLATFORM_MACOS)
inline constexpr std::string_view kPlatformKey = "macos";
#else
inline constexpr std::string_view kPlatformKey = "linux";
#endif

// Fixed application identifier: names the per-user work directory and the macOS bundle.
inline constexpr std::string_view kBundleIdentifier = "com.velaron.eimza.guncelleyici";

} // namespace velaron
