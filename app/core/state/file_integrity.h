#pragma once

#include <filesystem>
#include <string>

namespace velaron {

// An installed file read back from disk against the digest recorded when it was verified and installed.
struct FileIntegrity {
    std::string digest; // SHA-256 of the bytes on disk, 64 lower-case hex digits
    bool matches = false;
};

// A regular file (links followed) with at least one byte: what an installed interpreter or jar must be before
// anything else is checked.
bool presentAndNotEmpty(const std::filesystem::path& path);

// Throws std::filesystem::filesystem_error when the file cannot be read.
FileIntegrity checkFileIntegrity(const std::filesystem::path& file, const std::string& recordedSha256);

} // namespace velaron
