#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velaron {

// The file is not a zip archive, or its central directory cannot be read; what() is the Turkish reason.
class ZipFormatError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ZipEntry {
    std::string name; // as stored: "/" separators, a directory ends in "/"
    std::uint64_t uncompressedSize = 0;
    bool isDirectory = false;
    // The Unix type and mode bits (st_mode form) when a Unix zip stored them; unzip restores them as stored.
    std::optional<std::uint32_t> unixMode;
};

// The entries listed in a zip archive's central directory (zip64 included), in stored order. Reads only the
// end records and the directory, never the file data. Throws ZipFormatError, or
// std::filesystem::filesystem_error when the file cannot be read.
std::vector<ZipEntry> readZipDirectory(const std::filesystem::path& archive);

} // namespace velaron
