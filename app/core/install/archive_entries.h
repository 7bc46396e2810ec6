#pragma once

#include "core/install/zip_directory.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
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
// link of the archive) and each type is a folder, a plain file or a symbolic link, without set-id or sticky bits.
// A type in the attributes counts whatever system made the entry. Entries in the "__MACOSX" folder that macOS
// tools add for their own metadata are left out. Too many entries refuse the archive.
std::vector<RuntimeEntry> checkRuntimeArchiveEntries(const std::vector<ZipEntry>& entries,
                                                     const std::string& topFolder);

// Refuses the link `path` (UpdaterException naming it) unless `target` is relative and, resolved lexically from
// the link's own folder, stays inside the top folder of `path` without passing through another link (`links`).
void checkLinkTarget(const std::string& path, const std::string& target, const std::set<std::string>& links);

// The refusal of one entry, in the words the other refusals use. Throws UpdaterException.
[[noreturn]] void refuseRuntimeEntry(const std::string& name, const std::string& reason);

// The central directory of the archive on disk, checked as above and against the entries' local headers; an
// archive whose directory cannot be read is refused too (UpdaterException).
std::vector<RuntimeEntry> checkRuntimeArchive(const std::filesystem::path& archive, const std::string& topFolder);

} // namespace velaron
