#pragma once

#include "core/unique_fd.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace velaron {

// The little-endian number in the `bytes` bytes at `p`, as every zip field is stored.
std::uint64_t littleEndian(const unsigned char* p, int bytes);

// A zip archive opened once, read at offsets.
class ZipFile {
public:
    // Throws std::filesystem::filesystem_error when the file cannot be opened.
    explicit ZipFile(const std::filesystem::path& path);

    std::uint64_t size() const { return size_; }
    bool regular() const { return regular_; }

    // The bytes of [offset, offset + length); nothing when that lies outside the file. Throws
    // std::filesystem::filesystem_error when the read fails.
    std::optional<std::vector<unsigned char>> read(std::uint64_t offset, std::uint64_t length) const;

private:
    [[noreturn]] void fail(int error) const;
    std::filesystem::path path_;
    UniqueFd fd_;
    std::uint64_t size_ = 0;
    bool regular_ = false;
};

// The fixed fields of a local file header.
struct ZipLocalHeader {
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc32 = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::size_t nameLength = 0;
    std::size_t extraLength = 0;
};

inline constexpr std::size_t kZipLocalHeaderSize = 30;

// The local header at `offset`; nothing when it lies outside the file or lacks the local header's signature.
std::optional<ZipLocalHeader> readLocalHeader(const ZipFile& file, std::uint64_t offset);

} // namespace velaron
