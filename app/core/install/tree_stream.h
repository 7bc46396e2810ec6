#pragma once

#include "core/state/runtime_seal.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace velaron {

// A runtime tree as one byte stream, so that a patch can be made and applied against the whole tree: the line
// "velaron-tree 1", then for each sealed file in the seal's order one compact JSON line [path, size, executable]
// followed by its `size` bytes. Only regular files take part; the seal's order makes the stream the same on
// every computer that holds the same tree.

// Writes the stream of `files` (as the seal describes them, below `root`) to `out`. Throws std::runtime_error
// when one is a link, cannot be read, or no longer has its sealed size.
void writeTreeStream(const std::filesystem::path& root, const std::vector<SealedFile>& files, std::ostream& out);

// Builds a tree below `root` from a stream fed in pieces. Every path must lie in the folder `top`, come in byte
// order and be new; the writer never follows or creates links. Throws PatchError naming what is wrong.
class TreeStreamWriter {
public:
    TreeStreamWriter(std::filesystem::path root, std::string top);
    ~TreeStreamWriter();
    TreeStreamWriter(const TreeStreamWriter&) = delete;
    TreeStreamWriter& operator=(const TreeStreamWriter&) = delete;

    void write(const char* data, std::size_t size);
    // The paths written, relative to the root, in stream order; throws when the stream stopped inside a file
    // or before its first line.
    std::vector<std::string> finish();

private:
    void headerLine(const std::string& line);
    void openFile(const std::string& path, bool executable);
    void closeFile();

    std::filesystem::path root_;
    std::string top_;
    bool started_ = false;
    std::string line_;
    int fd_ = -1;
    std::uint64_t remaining_ = 0;
    std::filesystem::path current_;
    std::vector<std::string> paths_;
};

} // namespace velaron
