#pragma once

#include "core/install/archive_names.h"
#include "core/install/zip_directory.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velaron {

// A runtime archive holds at most this many entries; a real runtime has a few thousand.
inline constexpr std::size_t kMaxRuntimeEntries = 100000;
// The longest link target written; a real one is a short relative path.
inline constexpr std::size_t kMaxLinkTarget = 4095;

enum class EntryKind { Folder, File, Link };

// One entry of a runtime archive as the rules admit it.
struct RuntimeEntry {
    std::string path; // canonical: "/"-separated, first segment the top folder, no trailing "/"
    EntryKind kind = EntryKind::File;
    std::uint64_t size = 0;        // declared uncompressed size (a link's: its target's length)
    std::uint32_t permissions = 0; // as packed (0777 bits); 0644 when the archive gives none
    std::size_t index = 0;         // in the central directory
    std::string target;            // a link's, once read

    bool operator==(const RuntimeEntry&) const = default;
};

// Decides from the central directory what every entry of a runtime archive with top folder `topFolder` is, and
// refuses the archive (UpdaterException naming the first entry concerned) unless each name is canonical
// ("/"-separated printable ASCII, no empty, "." or ".." segment, no backslash, inside the top folder, not the
// seal's own name, once, not a case twin of another, not renamed by a Unicode Path field, not below a file or
// link of the archive), the top folder, when listed, is a folder, and each type is a folder, a plain file or a
// symbolic link, without set-id or sticky bits. A type in the attributes counts whatever system made the entry.
// macOS metadata is left out: entries in the "__MACOSX" folder, and the entries at the indices `appleDouble` (see
// isAppleDoubleCandidate). Too many entries refuse the archive.
std::vector<RuntimeEntry> checkRuntimeArchiveEntries(const std::vector<ZipEntry>& entries, const std::string& topFolder,
                                                     const std::set<std::size_t>& appleDouble = {});

// Whether `entry` may be a macOS AppleDouble file by its name and type: a plain file whose name's last segment
// starts with "._" (beside any file, or beside the top folder); only its first bytes can tell.
bool isAppleDoubleCandidate(const ZipEntry& entry);

// Whether the reader leaves `entry` of `archive` out as macOS metadata: everything in "__MACOSX/", and AppleDouble
// files (candidates whose first bytes are the AppleDouble magic).
bool isMacMetadata(const std::filesystem::path& archive, const ZipEntry& entry);

// The first bytes of an AppleDouble file (its magic number, big-endian).
inline constexpr std::string_view kAppleDoubleMagic{"\x00\x05\x16\x07", 4};

// Refuses the link `path` (UpdaterException naming it) unless `target` is relative and, resolved lexically from
// the link's own folder, stays inside the top folder of `path` (never climbing above it on the way) without passing
// through another link (`links`, matched without regard to case as a case-insensitive volume would). The top folder
// itself is never a link.
void checkLinkTarget(const std::string& path, const std::string& target, const LinkPaths& links);

// The refusal of one entry, in the words the other refusals use. Throws UpdaterException.
[[noreturn]] void refuseRuntimeEntry(const std::string& name, const std::string& reason);

// The central directory of the archive on disk, checked as above and against the entries' local headers, its
// AppleDouble files told by their first bytes; an archive whose directory cannot be read is refused too
// (UpdaterException).
std::vector<RuntimeEntry> checkRuntimeArchive(const std::filesystem::path& archive, const std::string& topFolder);

} // namespace velaron
