#pragma once

#include "core/reporter.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velaron {

// Free bytes on the file system of `directory` that the user may fill (statvfs); nothing, logged, when they
// cannot be learned.
std::optional<std::int64_t> freeDiskSpace(const std::filesystem::path& directory, Reporter& reporter);

// Throws the user's message when fewer than `required` bytes are free; an unknown amount passes with a log line.
void ensureFreeSpace(const std::filesystem::path& directory, std::int64_t required, const std::string& purpose,
                     Reporter& reporter);

} // namespace velaron
