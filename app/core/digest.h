#pragma once

#include <filesystem>
#include <string>

namespace velaron {

// SHA-256 of a file read back from disk as a stream, as 64 lower-case hex digits.
// Throws std::filesystem::filesystem_error when the file cannot be read.
std::string sha256File(const std::filesystem::path& file);

} // namespace velaron
