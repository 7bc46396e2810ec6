#include "core/install/zip_directory.h"

#include "core/install/zip_file.h"

#include <algorithm>

namespace velaron {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kEntrySignature = 0x02014b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kEntrySize = 46;
constexpr std::size_t kMaxCommentSize = 0xFFFF;
// Far beyond any release archive's directory; a larger claim is a broken or hostile file.
constexpr std::uint64_t kMaxDirectoryBytes = 256ull * 1024 * 1024;

[[noreturn]] void notZip(const std::filesystem::path& archive, const std::string& detail) {
    throw ZipFormatError(archive.string() + " bir zip arşivi değil: " + detail);
}

// The archive, refused as a zip when it is not a regular file or a record points outside it.
class ArchiveFile {
public:
    explicit ArchiveFile(const std::filesystem::path& path) : path_(path), file_(path) {
        if (!file_.regular())
            notZip(path_, "düz bir dosya değil");
    }
    std::uint64_t size() const { return file_.size(); }
    const ZipFile& file() const { return file_; }

    std::vector<unsigned char> read(std::uint64_t offset, std::uint64_t length) const {
        auto bytes = file_.read(offset, length);
        if (!bytes)
            notZip(path_, "kayıtlar dosyanın dışını gösteriyor");
        return std::move(*bytes);
    }

private:
    std::filesystem::path path_;
    ZipFile file_;
};

struct Directory {
    std::uint64_t entries = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
};

// The end record sits in the last 22 + 65535 bytes; the last match whose comment fits the file is it.
std::uint64_t findEndRecord(const ArchiveFile& file, const std::filesystem::path& archive) {
    if (file.size() < kEndSize)
        notZip(archive, "dosya çok kısa (" + std::to_string(file.size()) + " bayt)");
    const std::uint64_t tailSize = std::min<std::uint64_t>(file.size(), kEndSize + kMaxCommentSize);
    const std::uint64_t tailStart = file.size() - tailSize;
    const auto tail = file.read(tailStart, tailSize);
    // Readers differ in which of two end records they take (the last signature, or the one whose comment reaches
    // the end of the file): the real one must be the only one that reaches the end, with no other signature
    // inside its comment. Signatures further back that reach nowhere are data (a stored jar has its own).
    std::optional<std::uint64_t> found;
    bool inComment = false;
    for (std::size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
        if (littleEndian(&tail[at], 4) != kEndSignature)
            continue;
        if (at + kEndSize + littleEndian(&tail[at + 20], 2) != tail.size()) {
            inComment = inComment || !found;
            continue;
        }
        if (found || inComment)
            notZip(archive, "birden çok merkezi dizin sonu kaydı var");
        found = tailStart + at;
    }
    if (!found)
        notZip(archive, "merkezi dizin sonu kaydı bulunamadı");
    return *found;
}

Directory readDirectoryLocation(const ArchiveFile& file, const std::filesystem::path& archive) {
    const std::uint64_t endAt = findEndRecord(file, archive);
    const auto end = file.read(endAt, kEndSize);
    Directory d{littleEndian(&end[10], 2), littleEndian(&end[12], 4), littleEndian(&end[16], 4)};
    const bool zip64 = d.entries == 0xFFFF || d.size == 0xFFFFFFFF || d.offset == 0xFFFFFFFF;
    if (!zip64 || endAt < kZip64LocatorSize)
        return d;
    // All ones can also be a real value (65535 entries) when no zip64 locator precedes the end record.
    const auto locator = file.read(endAt - kZip64LocatorSize, kZip64LocatorSize);
    if (littleEndian(&locator[0], 4) != kZip64LocatorSignature)
        return d;
    const auto record = file.read(littleEndian(&locator[8], 8), kZip64EndSize);
    if (littleEndian(&record[0], 4) != kZip64EndSignature)
        notZip(archive, "zip64 merkezi dizin sonu kaydı bulunamadı");
    return {littleEndian(&record[32], 8), littleEndian(&record[40], 8), littleEndian(&record[48], 8)};
}

// One field of an entry's extra data; nothing when the entry has none with that id.
std::optional<std::pair<const unsigned char*, std::size_t>> extraField(const unsigned char* extra, std::size_t length,
                                                                       std::uint64_t wanted) {
    std::size_t at = 0;
    while (at + 4 <= length) {
        const auto id = littleEndian(extra + at, 2);
        const auto size = static_cast<std::size_t>(littleEndian(extra + at + 2, 2));
        if (at + 4 + size > length)
            break;
        if (id == wanted)
            return std::make_pair(extra + at + 4, size);
        at += 4 + size;
    }
    return std::nullopt;
}

// A zip64 extra field holds the 64-bit values whose 32-bit fields are all ones, in this order: uncompressed size,
// compressed size, local header offset.
struct Zip64Values {
    std::uint64_t uncompressed, compressed, offset;
};

Zip64Values zip64Values(const unsigned char* extra, std::size_t length, Zip64Values values,
                        const std::filesystem::path& archive) {
    if (values.uncompressed != 0xFFFFFFFF && values.compressed != 0xFFFFFFFF && values.offset != 0xFFFFFFFF)
        return values;
    const auto field = extraField(extra, length, 0x0001);
    if (!field)
        notZip(archive, "zip64 boyut bilgisi eksik");
    const auto [data, size] = *field;
    std::size_t at = 0;
    for (auto* value : {&values.uncompressed, &values.compressed, &values.offset}) {
        if (*value != 0xFFFFFFFF)
            continue;
        if (at + 8 > size)
            notZip(archive, "zip64 boyut bilgisi eksik");
        *value = littleEndian(data + at, 8);
        at += 8;
    }
    return values;
}

// Info-ZIP's Unicode Path field: version 1, the CRC-32 of the stored name, then the name in UTF-8.
std::optional<std::string> unicodePath(const unsigned char* extra, std::size_t length) {
    const auto field = extraField(extra, length, 0x7075);
    if (!field)
        return std::nullopt;
    const auto [data, size] = *field;
    if (size < 5)
        return std::string();
    return std::string(reinterpret_cast<const char*>(data + 5), size - 5);
}

} // namespace

std::vector<ZipEntry> readZipDirectory(const std::filesystem::path& archive) {
    const ArchiveFile file(archive);
    const auto location = readDirectoryLocation(file, archive);
    if (location.size > kMaxDirectoryBytes)
        notZip(archive, "merkezi dizin çok büyük (" + std::to_string(location.size) + " bayt)");
    const auto bytes = file.read(location.offset, location.size);

    std::vector<ZipEntry> entries;
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < location.entries; ++i) {
        if (at + kEntrySize > bytes.size() || littleEndian(&bytes[at], 4) != kEntrySignature)
            notZip(archive, "merkezi dizin kaydı " + std::to_string(i + 1) + " bozuk");
        const unsigned char* header = &bytes[at];
        const auto nameLength = static_cast<std::size_t>(littleEndian(header + 28, 2));
        const auto extraLength = static_cast<std::size_t>(littleEndian(header + 30, 2));
        const auto commentLength = static_cast<std::size_t>(littleEndian(header + 32, 2));
        const std::size_t next = at + kEntrySize + nameLength + extraLength + commentLength;
        if (next > bytes.size())
            notZip(archive, "merkezi dizin kaydı " + std::to_string(i + 1) + " bozuk");

        ZipEntry entry;
        entry.name.assign(reinterpret_cast<const char*>(header + kEntrySize), nameLength);
        const unsigned char* extra = header + kEntrySize + nameLength;
        const auto values = zip64Values(
            extra, extraLength,
            {littleEndian(header + 24, 4), littleEndian(header + 20, 4), littleEndian(header + 42, 4)}, archive);
        entry.uncompressedSize = values.uncompressed;
        entry.compressedSize = values.compressed;
        entry.localHeaderOffset = values.offset;
        entry.flags = static_cast<std::uint16_t>(littleEndian(header + 8, 2));
        entry.method = static_cast<std::uint16_t>(littleEndian(header + 10, 2));
        entry.crc32 = static_cast<std::uint32_t>(littleEndian(header + 16, 4));
        entry.unicodePath = unicodePath(extra, extraLength);
        entry.isDirectory = !entry.name.empty() && entry.name.back() == '/';
        // Whatever the made-by host, a type or mode in the high half of the external attributes is what unzip
        // restores; only DOS-style entries (nothing there) fall back to plain files and folders.
        const auto external = static_cast<std::uint32_t>(littleEndian(header + 38, 4));
        if ((external >> 16) != 0)
            entry.unixMode = external >> 16;
        entries.push_back(std::move(entry));
        at = next;
    }
    return entries;
}

std::optional<std::size_t> firstLocalHeaderMismatch(const std::filesystem::path& archive,
                                                    const std::vector<ZipEntry>& entries) {
    const ArchiveFile file(archive);
    std::vector<std::uint64_t> offsets;
    offsets.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        const auto header = readLocalHeader(file.file(), entry.localHeaderOffset);
        if (!header || header->nameLength != entry.name.size() || header->method != entry.method)
            return i;
        const auto name = file.read(entry.localHeaderOffset + kZipLocalHeaderSize, header->nameLength);
        if (std::string(name.begin(), name.end()) != entry.name)
            return i;
        // A data descriptor leaves zeros here; zip64 leaves all ones. Any other value must be the directory's.
        const auto agrees = [](std::uint64_t local, std::uint64_t central) {
            return local == 0 || local == 0xFFFFFFFF || local == central;
        };
        if (!agrees(header->crc32, entry.crc32) || !agrees(header->compressedSize, entry.compressedSize) ||
            !agrees(header->uncompressedSize, entry.uncompressedSize))
            return i;
        offsets.push_back(entry.localHeaderOffset);
    }
    std::vector<std::uint64_t> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    const auto twin = std::adjacent_find(sorted.begin(), sorted.end());
    if (twin != sorted.end())
        return static_cast<std::size_t>(std::find(offsets.begin(), offsets.end(), *twin) - offsets.begin());
    return std::nullopt;
}

} // namespace velaron
