#pragma once

#include "core/digest.h"
#include "core/install/archive_names.h"
#include "core/state/runtime_seal.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace velaron {

// A runtime tree as one byte stream, so that a patch can be made and applied against the whole tree: the line
// "velaron-tree 1", then for each sealed file in the seal's order one compact JSON line [path, size, executable]
// followed by its `size` bytes; a link's line is [path, size, false, "l"] followed by its target (`size` bytes).
// The seal's order makes the stream the same on every computer that holds the same tree; a tree without links
// gives the stream it gave before links took part.

// Writes the stream of `files` (as the seal describes them, below `root`) to `out`. Throws std::runtime_error
// when one cannot be read or no longer has its sealed size.
void writeTreeStream(const std::filesystem::path& root, const std::vector<SealedFile>& files, std::ostream& out);

// Builds a tree below `root` from a stream fed in pieces. Every path must lie in the folder `top`, meet the rules
// of an archive's paths (pathRuleBreach, no case twins), come in byte order, be new and pass through no link; links are
// made last, once each target is known to stay inside `top` (as for an archive), and nothing is written through one. At
// most `maxBytes` of content are written. The seal list is taken from the bytes as they are written. Throws PatchError
// naming what is wrong.
class TreeStreamWriter {
public:
    TreeStreamWriter(std::filesystem::path root, std::string top,
                     std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max());
    ~TreeStreamWriter();
    TreeStreamWriter(const TreeStreamWriter&) = delete;
    TreeStreamWriter& operator=(const TreeStreamWriter&) = delete;

    void write(const char* data, std::size_t size);
    // The paths written, relative to the root, in stream order; throws when the stream stopped inside a file
    // or before its first line, or a link is refused.
    std::vector<std::string> finish();
    // After finish: the seal list of what was written, in stream (byte) order.
    const std::vector<SealedFile>& sealed() const { return sealed_; }
    // Removes what was written, by name (no descriptor needed), the root included when it is left empty.
    void discard() noexcept;

private:
    void headerLine(const std::string& line);
    void openFile(const std::string& path, bool executable);
    void closeFile();
    // Hands `size` bytes of the current file to its digest and its descriptor.
    void writeFileBytes(const char* data, std::size_t size);
    void makeParents(const std::string& path);
    void count(std::uint64_t size);

    std::filesystem::path root_;
    std::string top_;
    std::uint64_t maxBytes_;
    std::uint64_t total_ = 0;
    bool started_ = false;
    std::string line_;
    int fd_ = -1;
    std::uint64_t remaining_ = 0;
    std::filesystem::path current_;
    std::vector<std::string> paths_;
    std::vector<SealedFile> sealed_;
    std::unique_ptr<Sha256> sha_;
    bool executable_ = false;
    bool inLink_ = false;
    std::string linkTarget_;
    std::vector<std::pair<std::string, std::string>> links_;
    std::set<std::string> folders_;
    CaseSpellings spellings_;
    std::vector<std::pair<std::filesystem::path, bool>> made_;
};

} // namespace velaron
