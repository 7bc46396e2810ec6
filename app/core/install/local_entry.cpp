/*
 * Reads single zip entries straight from the archive file, using zlib only for deflated bodies.
 * Both entry points start from a central directory record, follow its offset to the local header
 * and compute from there where the data begins. One is lenient: it returns a prefix of the
 * content, or nothing on failure. The other is strict: it needs the whole body to inflate and
 * match both headers, and otherwise refuses the entry by name. No state outlives a call, since
 * each opens the archive anew.
 */
#include "core/install/local_entry.h"

#include "core/install/archive_entries.h"
#include "core/install/zip_file.h"

#include <zlib.h>

#include <algorithm>

namespace velaron {

namespace {

constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
// Bit masks for the flags word, unlike the two method numbers above; 1 << 3 equals kDeflated only
// by coincidence.
constexpr std::uint16_t kEncrypted = 1;
constexpr std::uint16_t kDataDescriptor = 1 << 3;
// A deflated target of at most 4 KiB takes a few bytes more than that at worst; far more is not a link's body.
constexpr std::uint64_t kMaxLinkBody = 64 * 1024;
// Enough compressed bytes for the first few of any real entry.
constexpr std::uint64_t kMaxStartBody = 64 * 1024;

// The local header's own fields, and where the entry's data starts.
struct LocalEntry {
    std::uint16_t flags = 0;
    std::uint32_t crc32 = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint64_t dataOffset = 0;
};

class EntryFile {
public:
    explicit EntryFile(const std::filesystem::path& archive) : file_(archive) {}

    // Nothing when the range lies outside the file; throws on a failed read.
    std::optional<std::string> read(std::uint64_t offset, std::uint64_t length) const {
        const auto bytes = file_.read(offset, length);
        if (!bytes)
            return std::nullopt;
        return std::string(bytes->begin(), bytes->end());
    }

    std::optional<LocalEntry> local(const ZipEntry& entry) const {
        const auto header = readLocalHeader(file_, entry.localHeaderOffset);
        if (!header)
            return std::nullopt;
        LocalEntry local;
        local.flags = header->flags;
        local.crc32 = header->crc32;
        local.compressedSize = header->compressedSize;
        local.uncompressedSize = header->uncompressedSize;
        // The lengths come from the local header, since its extra field may differ in length from
        // the central directory's. With a header at 1000, a name of 8 and an extra field of 4, the
        // data starts at 1000 + 30 + 8 + 4 = 1042.
        local.dataOffset = entry.localHeaderOffset + kZipLocalHeaderSize + header->nameLength + header->extraLength;
        return local;
    }

private:
    ZipFile file_;
};

struct RawInflater {
    z_stream stream{};
    bool ready = false;
    // Negative window bits select raw deflate, the form zip stores, without zlib's header and
    // checksum.
    RawInflater() { ready = inflateInit2(&stream, -MAX_WBITS) == Z_OK; }
    ~RawInflater() {
        if (ready)
            inflateEnd(&stream);
    }
    // zlib's internal state belongs to this one z_stream; a copy would end it twice.
    RawInflater(const RawInflater&) = delete;
    RawInflater& operator=(const RawInflater&) = delete;
};

struct Inflated {
    std::string bytes;
    int result = Z_OK;
    std::size_t unusedInput = 0;
};

// Inflates `body` into at most `limit` bytes of output.
Inflated inflateRaw(const std::string& body, std::size_t limit) {
    RawInflater inflater;
    Inflated out;
    if (!inflater.ready) {
        // Any failed initialisation is reported this way, and both callers treat it as a failure.
        out.result = Z_MEM_ERROR;
        return out;
    }
    out.bytes.assign(limit, '\0');
    auto& s = inflater.stream;
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    s.avail_in = static_cast<uInt>(body.size());
    s.next_out = reinterpret_cast<Bytef*>(out.bytes.data());
    s.avail_out = static_cast<uInt>(limit);
    out.result = inflate(&s, Z_FINISH);
    // avail_out is the room left over: with a limit of 4097 and 4077 left, 20 bytes were written.
    out.bytes.resize(limit - s.avail_out);
    out.unusedInput = s.avail_in;
    return out;
}

// A local header's field agrees when it is the measured value, or left for a data descriptor (zero) or for zip64
// (all ones, sizes only).
bool localAgrees(std::uint32_t local, std::uint64_t measured, const LocalEntry& entry, bool size) {
    if (local == measured)
        return true;
    if (local == 0 && (entry.flags & kDataDescriptor) != 0)
        return true;
    // All ones is a zip64 placeholder only for sizes; in a CRC-32 it is an ordinary value, so the
    // CRC check passes false here.
    return size && local == 0xFFFFFFFFu;
}

} // namespace

std::optional<std::string> entryContentStart(const std::filesystem::path& archive, const ZipEntry& entry,
                                             std::size_t count) {
    if ((entry.flags & kEncrypted) != 0 || (entry.method != kStored && entry.method != kDeflated))
        return std::nullopt;
    try {
        const EntryFile file(archive);
        const auto local = file.local(entry);
        if (!local)
            return std::nullopt;
        if (entry.method == kStored)
            return file.read(local->dataOffset, std::min<std::uint64_t>(count, entry.compressedSize));
        const auto body = file.read(local->dataOffset, std::min(entry.compressedSize, kMaxStartBody));
        if (!body)
            return std::nullopt;
        const auto inflated = inflateRaw(*body, count);
        // Z_BUF_ERROR is let through: it is the normal result when `count` bytes fill the output
        // or the compressed body was cut at kMaxStartBody.
        if (inflated.result == Z_DATA_ERROR || inflated.result == Z_MEM_ERROR || inflated.result == Z_NEED_DICT)
            return std::nullopt;
        return inflated.bytes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string inflatedLinkTarget(const std::filesystem::path& archive, const ZipEntry& entry) {
    const std::string& name = entry.name;
    if ((entry.flags & kEncrypted) != 0)
        refuseRuntimeEntry(name, "şifreli");
    if (entry.method != kDeflated)
        refuseRuntimeEntry(name, "deflate dışında bir yöntemle (yöntem " + std::to_string(entry.method) +
                                     ") sıkıştırılmış bir sembolik bağlantı (bağlantılar saklanmalı ya da deflate "
                                     "ile sıkıştırılmalı)");
    const std::string sizes =
        "bildirdiği boyutlara (merkezi dizin ve yerel başlık) uymayan sıkıştırılmış bir bağlantı hedefi taşıyor";
    // Checked before the read, so a declared size cannot make it load a huge body.
    if (entry.compressedSize > kMaxLinkBody)
        refuseRuntimeEntry(name, sizes);
    // Declared outside the try so that the refusal for a missing header or body is raised after
    // it.
    std::optional<LocalEntry> local;
    std::optional<std::string> body;
    try {
        const EntryFile file(archive);
        local = file.local(entry);
        if (local)
            body = file.read(local->dataOffset, entry.compressedSize);
    } catch (const std::filesystem::filesystem_error& e) {
        refuseRuntimeEntry(name, "okunamadı (" + e.code().message() + ")");
    }
    if (!local || !body)
        refuseRuntimeEntry(name, "yerel başlığında merkezi dizindekinden farklı (ad, boyut ya da sıkıştırma yöntemi)");
    // One byte past the bound tells a body that goes on from one that ends there.
    const auto inflated = inflateRaw(*body, kMaxInflatedLink + 1);
    // Must come before the result check, because an overlong body also ends without Z_STREAM_END.
    // A 5000-byte target stops at 4097 and is refused here; one of exactly 4096 leaves a spare
    // byte and can finish.
    if (inflated.bytes.size() > kMaxInflatedLink)
        refuseRuntimeEntry(name, "açılınca 4 KiB'ı aşan sıkıştırılmış bir bağlantı hedefi taşıyor");
    if (inflated.result != Z_STREAM_END)
        refuseRuntimeEntry(name, "açılamayan (bozuk deflate verisi) sıkıştırılmış bir bağlantı hedefi taşıyor");
    const std::uint64_t length = inflated.bytes.size();
    // Leftover input means the stream ended before the declared compressed size: 30 bytes declared
    // with a stream of 25 leaves 5.
    if (inflated.unusedInput != 0 || length != entry.uncompressedSize ||
        !localAgrees(local->compressedSize, entry.compressedSize, *local, true) ||
        !localAgrees(local->uncompressedSize, length, *local, true))
        refuseRuntimeEntry(name, sizes);
    const auto crc = static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(inflated.bytes.data()), static_cast<uInt>(inflated.bytes.size())));
    // The CRC is computed over the inflated bytes and must equal the central directory's exactly;
    // only the local copy may be zero, when its data descriptor flag is set.
    if (crc != entry.crc32 || !localAgrees(local->crc32, crc, *local, false))
        refuseRuntimeEntry(name, "CRC-32 değerine uymayan sıkıştırılmış bir bağlantı hedefi taşıyor");
    return inflated.bytes;
}

} // namespace velaron
