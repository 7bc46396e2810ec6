#include "core/format_size.h"

#include <cstdio>

namespace velaron {

namespace {

// bytes / unit rounded half up to `scale` (10 or 100) steps, in integers so no binary fraction can tip a half.
std::string fixedPoint(std::int64_t bytes, std::int64_t unit, std::int64_t scale, const char* suffix) {
    const std::int64_t whole = bytes / unit;
    const std::int64_t rest = bytes % unit;
    const std::int64_t steps = whole * scale + (rest * scale + unit / 2) / unit;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, scale == 10 ? "%lld.%01lld %s" : "%lld.%02lld %s",
                  static_cast<long long>(steps / scale), static_cast<long long>(steps % scale), suffix);
    return buffer;
}

} // namespace

std::string formatSize(std::int64_t bytes) {
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    if (bytes < 1048576)
        return fixedPoint(bytes, 1024, 10, "KB");
    return fixedPoint(bytes, 1048576, 100, "MB");
}

} // namespace velaron
