#pragma once
// Zip archives the zip tool will not make (device entries, "../" and absolute names, other "made by" systems, extra
// fields, lying sizes and checksums, disagreeing headers, broken deflated bodies): entries written byte by byte, with
// the mode in the high half of the external attributes as a Unix zip writes it.
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace velaron::testing {

struct HandmadeZipEntry {
    std::string name;
    std::string data;
    std::uint32_t unixMode;         // st_mode form: type and permission bits
    std::uint8_t madeBy = 3;        // the host in "version made by": 3 Unix, 5 Atari, 16 BeOS, 30 AtheOS ...
    std::string centralExtra = {};  // extra fields of the central directory record
    std::string localName = {};     // the local header's name, when it is to differ
    std::int64_t declaredSize = -1; // the uncompressed size both headers claim, when it is to lie
    std::uint16_t method = 0;       // 8: `body` holds the deflated data
    std::string body = {};          // the data as stored, when it is not `data` itself
    std::int64_t declaredCrc = -1;  // the CRC-32 both headers claim, when it is to lie
};

// An Info-ZIP Unicode Path extra field (0x7075) that names the entry `name`.
inline std::string unicodePathField(const std::string& name, const std::string& stored);

inline std::uint32_t zipCrc32(const std::string& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// `data` as a raw deflate stream, the form a zip entry of method 8 stores.
inline std::string rawDeflate(const std::string& data) {
    z_stream s{};
    if (deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string out(deflateBound(&s, static_cast<uLong>(data.size())), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    const int r = deflate(&s, Z_FINISH);
    out.resize(out.size() - s.avail_out);
    deflateEnd(&s);
    if (r != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    return out;
}

inline std::string handmadeZip(const std::vector<HandmadeZipEntry>& entries) {
    const auto put = [](std::string& out, std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    std::string body, directory;
    for (const auto& e : entries) {
        const auto offset = body.size();
        const auto crc = e.declaredCrc >= 0 ? static_cast<std::uint32_t>(e.declaredCrc) : zipCrc32(e.data);
        const std::string& stored = e.method != 0 ? e.body : e.data;
        const auto declared = e.declaredSize >= 0 ? static_cast<std::uint64_t>(e.declaredSize) : e.data.size();
        const std::string& localName = e.localName.empty() ? e.name : e.localName;
        put(body, 0x04034b50, 4);
        put(body, 10, 2); // version needed
        put(body, 0, 2);  // flags
        put(body, e.method, 2);
        put(body, 0, 4); // time, date
        put(body, crc, 4);
        put(body, stored.size(), 4);
        put(body, declared, 4);
        put(body, localName.size(), 2);
        put(body, 0, 2);
        body += localName + stored;

        put(directory, 0x02014b50, 4);
        put(directory, (static_cast<std::uint32_t>(e.madeBy) << 8) | 30u, 2);
        put(directory, 10, 2);
        put(directory, 0, 2);
        put(directory, e.method, 2);
        put(directory, 0, 4);
        put(directory, crc, 4);
        put(directory, stored.size(), 4);
        put(directory, declared, 4);
        put(directory, e.name.size(), 2);
        put(directory, e.centralExtra.size(), 2);
        put(directory, 0, 2); // comment
        put(directory, 0, 2); // disk
        put(directory, 0, 2); // internal attributes
        put(directory, static_cast<std::uint64_t>(e.unixMode) << 16, 4);
        put(directory, offset, 4);
        directory += e.name + e.centralExtra;
    }
    std::string zip = body + directory;
    put(zip, 0x06054b50, 4);
    put(zip, 0, 4);
    put(zip, entries.size(), 2);
    put(zip, entries.size(), 2);
    put(zip, directory.size(), 4);
    put(zip, body.size(), 4);
    put(zip, 0, 2);
    return zip;
}

// The same archive with a second end record after the first, inside the first one's comment: two directories
// for two kinds of reader.
inline std::string withSecondEndRecord(std::string zip, const std::string& other) {
    const std::string end = other.substr(other.size() - 22);
    zip[zip.size() - 2] = static_cast<char>(end.size() & 0xFF);
    zip[zip.size() - 1] = 0;
    return zip + end;
}

inline std::string unicodePathField(const std::string& name, const std::string& stored) {
    std::string field;
    const auto put = [&](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            field += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(0x7075, 2);
    put(5 + name.size(), 2);
    put(1, 1);
    put(zipCrc32(stored), 4);
    return field + name;
}

} // namespace velaron::testing
