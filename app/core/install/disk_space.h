#pragma once

#include "core/reporter.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velaron {

// What the file system of `directory` has left for the user (statvfs); nothing, logged, when it cannot be learned.
struct DiskRoom {
    std::int64_t bytes = 0;              // as "df" shows it in its "Available" column
    std::uint64_t blockSize = 0;         // the fundamental block
    std::optional<std::uint64_t> inodes; // nothing: the file system sets no number of them (btrfs)
};
std::optional<DiskRoom> diskRoom(const std::filesystem::path& directory, Reporter& reporter);

// Free bytes on the file system of `directory` that the user may fill (statvfs); nothing, logged, when they
// cannot be learned.
std::optional<std::int64_t> freeDiskSpace(const std::filesystem::path& directory, Reporter& reporter);

// Throws the user's message when fewer than `required` bytes are free; an unknown amount passes with a log line.
void ensureFreeSpace(const std::filesystem::path& directory, std::int64_t required, const std::string& purpose,
                     Reporter& reporter);

// A tree about to be written: the sizes of its files (and links), and how many folders it makes.
struct TreeShape {
    std::vector<std::uint64_t> fileSizes;
    std::uint64_t folders = 0;
};

// The shape of a tree from the "/"-separated paths of its files (with their sizes) and of the folders it lists:
// every folder, listed or above a path, counts once.
TreeShape treeShape(const std::vector<std::pair<std::string, std::uint64_t>>& files,
                    const std::vector<std::string>& folders);

// What the tree takes on a file system of `blockSize`-byte blocks: every file rounded up to whole blocks and a
// block for each folder; and an inode for each of them.
struct TreeFootprint {
    std::uint64_t bytes = 0;
    std::uint64_t inodes = 0;
};
TreeFootprint treeFootprint(const TreeShape& tree, std::uint64_t blockSize);

// As ensureFreeSpace, for the footprint of `tree` on the file system of `directory`; also throws the user's message
// when the file system has fewer free inodes than the tree needs (one that sets no number of them passes).
void ensureRoomForTree(const std::filesystem::path& directory, const TreeShape& tree, const std::string& purpose,
                       Reporter& reporter);

} // namespace velaron
