/*
 * Compares what statvfs reports as free with what a write needs, and throws a message for the user
 * when it falls short. ensureFreeSpace is given a byte count; ensureRoomForTree works one out with
 * treeFootprint, from a shape such as treeShape builds and the block size of the same diskRoom
 * query. When the query fails, both log it and let the caller go on. Sums stop at a ceiling
 * instead of wrapping, since a wrapped sum would pass for a small need.
 */
#include "core/install/disk_space.h"
#include "core/errors.h"
#include "core/format_size.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <set>
#include <string_view>
#include <sys/statvfs.h>

namespace velaron {

namespace {

// The signed maximum, held unsigned: a value capped here converts to std::int64_t without
// changing.
constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    // The room left is compared before adding, so the sum cannot wrap. The min keeps the
    // subtraction from going below zero when `a` is already over the ceiling.
    return b > kMax - std::min(a, kMax) ? kMax : a + b;
}

void checkBytes(const std::filesystem::path& directory, std::int64_t free, std::int64_t required,
                const std::string& purpose, Reporter& reporter) {
    // Logged before the test, so the figures are in the log even when the check throws. Exactly
    // enough space passes.
    reporter.log("Boş disk alanı: " + formatSize(free) + " (" + purpose + " için gereken \u2248 " +
                 formatSize(required) + ")");
    if (free < required)
        throw UpdaterException("Diskte yeterli boş alan yok: " + purpose + " için yaklaşık " + formatSize(required) +
                               " gerekiyor, boş alan " + formatSize(free) +
                               ". Yer açıp yeniden deneyin. Dizin: " + directory.string());
}

} // namespace

std::optional<DiskRoom> diskRoom(const std::filesystem::path& directory, Reporter& reporter) {
    struct statvfs info {};
    if (::statvfs(directory.c_str(), &info) != 0) {
        reporter.log("Boş disk alanı sorgulanamadı: " + directory.string() + " (" + std::strerror(errno) + ")");
        return std::nullopt;
    }
    DiskRoom room;
    // What an unprivileged user may still fill, as "df" shows it in its "Available" column.
    const auto blocks = static_cast<std::uint64_t>(info.f_bavail);
    // statvfs counts its blocks in f_frsize units; f_bsize serves only when that is zero.
    room.blockSize = static_cast<std::uint64_t>(info.f_frsize ? info.f_frsize : info.f_bsize);
    // Dividing first shows whether the product would overflow: 1000 blocks of 4096 bytes give
    // 4096000, and a product beyond the ceiling is reported as the ceiling.
    room.bytes = room.blockSize != 0 && blocks > kMax / room.blockSize
                     ? std::numeric_limits<std::int64_t>::max()
                     : static_cast<std::int64_t>(blocks * room.blockSize);
    if (info.f_files != 0)
        room.inodes = static_cast<std::uint64_t>(info.f_favail);
    return room;
}

std::optional<std::int64_t> freeDiskSpace(const std::filesystem::path& directory, Reporter& reporter) {
    const auto room = diskRoom(directory, reporter);
    if (!room)
        return std::nullopt;
    return room->bytes;
}

void ensureFreeSpace(const std::filesystem::path& directory, std::int64_t required, const std::string& purpose,
                     Reporter& reporter) {
    const auto free = freeDiskSpace(directory, reporter);
    if (!free) {
        reporter.log("Boş disk alanı öğrenilemedi (" + purpose + "); denetim atlanıyor.");
        return;
    }
    checkBytes(directory, *free, required, purpose, reporter);
}

TreeShape treeShape(const std::vector<std::pair<std::string, std::uint64_t>>& files,
                    const std::vector<std::string>& folders) {
    // The views point into the caller's strings, which is fine because only the count leaves this
    // function.
    std::set<std::string_view> all;
    // The file "jre/lib/a" adds "jre/lib" and "jre". Stopping at a known folder is right because a
    // folder never enters the set without those above it. Listed folders must come without a
    // trailing "/", or "jre/lib/" and "jre/lib" would count as two.
    const auto withParents = [&](std::string_view path, bool folder) {
        if (folder)
            all.insert(path);
        for (auto slash = path.rfind('/'); slash != std::string_view::npos && slash > 0;
             slash = path.rfind('/', slash - 1))
            if (!all.insert(path.substr(0, slash)).second)
                break; // the folders above it are in already
    };
    TreeShape shape;
    shape.fileSizes.reserve(files.size());
    for (const auto& [path, size] : files) {
        shape.fileSizes.push_back(size);
        withParents(path, false);
    }
    for (const auto& folder : folders)
        withParents(folder, true);
    shape.folders = all.size();
    return shape;
}

TreeFootprint treeFootprint(const TreeShape& tree, std::uint64_t blockSize) {
    // An unknown block size of 0 becomes 1, which avoids a division by zero and counts files at
    // their plain size.
    const std::uint64_t block = blockSize == 0 ? 1 : blockSize;
    TreeFootprint footprint;
    // With 4096-byte blocks, a file of 5000 bytes counts as 8192, one of 4096 as 4096 and an empty
    // one as 0.
    for (const auto size : tree.fileSizes)
        footprint.bytes = saturatingAdd(footprint.bytes, size / block * block + (size % block != 0 ? block : 0));
    footprint.bytes = saturatingAdd(footprint.bytes, tree.folders > kMax / block ? kMax : tree.folders * block);
    footprint.inodes = saturatingAdd(tree.fileSizes.size(), tree.folders);
    return footprint;
}

void ensureRoomForTree(const std::filesystem::path& directory, const TreeShape& tree, const std::string& purpose,
                       Reporter& reporter) {
    const auto room = diskRoom(directory, reporter);
    if (!room) {
        reporter.log("Boş disk alanı öğrenilemedi (" + purpose + "); denetim atlanıyor.");
        return;
    }
    const auto footprint = treeFootprint(tree, room->blockSize);
    // Bytes are checked first, so a disk short of both bytes and inodes is reported for its bytes.
    checkBytes(directory, room->bytes, static_cast<std::int64_t>(std::min(footprint.bytes, kMax)), purpose, reporter);
    if (room->inodes && *room->inodes < footprint.inodes)
        throw UpdaterException("Diskte yeterli boş dosya yeri (inode) yok: " + purpose + " için " +
                               std::to_string(footprint.inodes) + " dosya ve dizin gerekiyor, dosya sisteminde " +
                               std::to_string(*room->inodes) +
                               " yer kaldı. Yer açıp yeniden deneyin. Dizin: " + directory.string());
}

} // namespace velaron
