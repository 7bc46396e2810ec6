#include "core/install/zip_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace velaron {

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;

} // namespace

std::uint64_t littleEndian(const unsigned char* p, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

ZipFile::ZipFile(const std::filesystem::path& path) : path_(path) {
    fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!fd_ || ::fstat(fd_.get(), &info) != 0)
        fail(errno);
    size_ = static_cast<std::uint64_t>(info.st_size);
    regular_ = S_ISREG(info.st_mode);
}

std::optional<std::vector<unsigned char>> ZipFile::read(std::uint64_t offset, std::uint64_t length) const {
    if (offset > size_ || length > size_ - offset)
        return std::nullopt;
    std::vector<unsigned char> bytes(length);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pread(fd_.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

void ZipFile::fail(int error) const {
    throw std::filesystem::filesystem_error("cannot read", path_, std::error_code(error, std::generic_category()));
}

std::optional<ZipLocalHeader> readLocalHeader(const ZipFile& file, std::uint64_t offset) {
    const auto bytes = file.read(offset, kZipLocalHeaderSize);
    if (!bytes || littleEndian(bytes->data(), 4) != kLocalSignature)
        return std::nullopt;
    const unsigned char* p = bytes->data();
    ZipLocalHeader header;
    header.flags = static_cast<std::uint16_t>(littleEndian(p + 6, 2));
    header.method = static_cast<std::uint16_t>(littleEndian(p + 8, 2));
    header.crc32 = static_cast<std::uint32_t>(littleEndian(p + 14, 4));
    header.compressedSize = static_cast<std::uint32_t>(littleEndian(p + 18, 4));
    header.uncompressedSize = static_cast<std::uint32_t>(littleEndian(p + 22, 4));
    header.nameLength = static_cast<std::size_t>(littleEndian(p + 26, 2));
    header.extraLength = static_cast<std::size_t>(littleEndian(p + 28, 2));
    return header;
}

} // namespace velaron
