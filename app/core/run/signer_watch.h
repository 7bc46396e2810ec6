#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace velaron {

// How the started signer `pid` ended within `wait`: "çıkış kodu 3" or "sinyal 9". None when it is still running
// when the wait is over, or ended with status 0 (it may have handed over to a running instance).
std::optional<std::string> watchSigner(pid_t pid, std::chrono::milliseconds wait);

// The last `count` lines of a text file, without their line ends; none when it cannot be read.
std::vector<std::string> lastLines(const std::filesystem::path& file, std::size_t count);

} // namespace velaron
