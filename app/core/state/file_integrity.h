#pragma once

#include <filesystem>
#include <string>

namespace velaron {

// An installed file read back from disk against the digest recorded when it was verified and installed.
struct FileIntegrity {
    std::string digest; // SHA-256 of the bytes on disk, 64 lower-case hex digits
    bool matches = false;
};

// Throws std::filesystem::filesystem_error when the file cannot be read.
FileIntegrity checkFileIntegrity(const std::filesystem::path& file, const std::string& recordedSha256);

} // namespace velaron
