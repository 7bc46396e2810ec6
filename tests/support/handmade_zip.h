#pragma once
// Zip archives the zip tool will not make (device entries, "../" and absolute names): stored entries written
// byte by byte, with the Unix mode in the external attributes as a Unix zip writes it.
#include <cstdint>
#include <string>
#include <vector>

namespace velaron::testing {

struct HandmadeZipEntry {
    std::string name;
    std::string data;
    std::uint32_t unixMode; // st_mode form: type and permission bits
};

inline std::uint32_t zipCrc32(const std::string& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline std::string handmadeZip(const std::vector<HandmadeZipEntry>& entries) {
    const auto put = [](std::string& out, std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    std::string body, directory;
    for (const auto& e : entries) {
        const auto offset = body.size();
        const auto crc = zipCrc32(e.data);
        put(body, 0x04034b50, 4);
        put(body, 10, 2); // version needed
        put(body, 0, 2);  // flags
        put(body, 0, 2);  // stored
        put(body, 0, 4);  // time, date
        put(body, crc, 4);
        put(body, e.data.size(), 4);
        put(body, e.data.size(), 4);
        put(body, e.name.size(), 2);
        put(body, 0, 2);
        body += e.name + e.data;

        put(directory, 0x02014b50, 4);
        put(directory, (3u << 8) | 30u, 2); // made by Unix
        put(directory, 10, 2);
        put(directory, 0, 2);
        put(directory, 0, 2);
        put(directory, 0, 4);
        put(directory, crc, 4);
        put(directory, e.data.size(), 4);
        put(directory, e.data.size(), 4);
        put(directory, e.name.size(), 2);
        put(directory, 0, 2); // extra
        put(directory, 0, 2); // comment
        put(directory, 0, 2); // disk
        put(directory, 0, 2); // internal attributes
        put(directory, static_cast<std::uint64_t>(e.unixMode) << 16, 4);
        put(directory, offset, 4);
        directory += e.name;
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

} // namespace velaron::testing
