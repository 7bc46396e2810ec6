#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velaron {

// One file of an installed runtime as it was put in place. Paths are relative to the work directory ("jre/bin/java"),
// with "/" separators; a symbolic link is described by its target text.
struct SealedFile {
    std::string path;
    bool link = false;
    std::uint64_t size = 0;
    bool executable = false; // owner, group or others may execute
    std::string sha256;      // of the content (of the target text for a link)

    bool operator==(const SealedFile&) const = default;
};

// A seal is the SHA-256 of the canonical text of the sorted file list: one compact JSON array per line,
// [path, "f" or "l", size, executable, sha256]. The text is kept beside the files, the seal in the record.

// "/"-separated and relative, without empty, "." or ".." segments.
bool plainRelativePath(std::string_view path);

// The paths an archive with these entries puts in place below the top folder `top`: entries named "top/...",
// folders and names with empty, "." or ".." segments left out, each path once, in byte order.
std::vector<std::string> sealedPaths(const std::vector<std::string>& entryNames, std::string_view top);

// Describes each of `paths` (relative to `root`) as it is on disk now, links not followed.
// Throws std::filesystem::filesystem_error when one is missing or cannot be read.
std::vector<SealedFile> describeFiles(const std::filesystem::path& root, const std::vector<std::string>& paths);

std::string sealText(const std::vector<SealedFile>& files);
// Throws std::runtime_error when `text` is not a list that sealText wrote.
std::vector<SealedFile> parseSealText(std::string_view text);
// 64 lower-case hex digits.
std::string sealOf(std::string_view text);

// Where the sealed list of a runtime whose top folder is `top` is kept below `root`: inside that folder, so it
// moves with the tree.
std::filesystem::path sealListPath(const std::filesystem::path& root, std::string_view top);

// Writes the list of `files` below `root` (durably) and returns its seal.
std::string writeSeal(const std::filesystem::path& root, std::string_view top, const std::vector<SealedFile>& files);

// The first way in which a tree differs from its seal. `path` is the file concerned, relative to the root.
struct SealDifference {
    std::string path;
    std::string reason; // Turkish, short: "yok", "içeriği farklı", ...
};

// The first file of `files` (in their order) that is not as described; added files are not looked at.
std::optional<SealDifference> firstDifference(const std::filesystem::path& root, const std::vector<SealedFile>& files);

// Checks the runtime with top folder `top` below `root` against `seal`: the kept list must be the sealed one, and
// every file in it as described. Never throws.
std::optional<SealDifference> checkRuntimeSeal(const std::filesystem::path& root, std::string_view top,
                                               const std::string& seal);
// The same; when the tree passes, `files` receives the sealed list it was checked against.
std::optional<SealDifference> checkRuntimeSeal(const std::filesystem::path& root, std::string_view top,
                                               const std::string& seal, std::vector<SealedFile>& files);

} // namespace velaron
