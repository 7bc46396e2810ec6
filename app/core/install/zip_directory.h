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
    // The type and mode bits (st_mode form) from the high half of the external attributes, whatever system made
    // the entry: unzip honours them for Unix, macOS, BeOS, Atari, VMS and AtheOS alike.
    std::optional<std::uint32_t> unixMode;
    std::uint64_t compressedSize = 0;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t localHeaderOffset = 0;
    // The name an Info-ZIP Unicode Path field gives, when the entry has one.
    std::optional<std::string> unicodePath;
};

// The entries listed in a zip archive's central directory (zip64 included), in stored order. Reads only the
// end records and the directory, never the file data. An archive with a second end record, which another reader
// could take for the real one, is refused. Throws ZipFormatError, or std::filesystem::filesystem_error when the
// file cannot be read.
std::vector<ZipEntry> readZipDirectory(const std::filesystem::path& archive);

// The first of `entries` whose local header disagrees with the directory (name, method, sizes or checksum, where
// the local header gives them), or that shares its local header with another; nothing when all agree. Throws
// like readZipDirectory.
std::optional<std::size_t> firstLocalHeaderMismatch(const std::filesystem::path& archive,
                                                    const std::vector<ZipEntry>& entries);

} // namespace velaron
