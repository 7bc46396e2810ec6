#pragma once

#include "core/install/archive_entries.h"
#include "core/state/runtime_seal.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velaron {

// A runtime archive as one reader (libarchive) sees it, checked as a whole before anything is written.
struct RuntimeArchivePlan {
    std::vector<RuntimeEntry> entries; // in reading order, link targets filled in
    std::uint64_t bytes = 0;           // what the files and links declare, in total
    std::size_t metadataEntries = 0;   // macOS metadata read past (AppleDouble "._" files, "__MACOSX/")
    bool modeless = false;             // no file carries a Unix mode (an archive made on Windows)
};

// Reads every entry of `archive` (the central directory, each local header and each link's target, a deflated one
// inflated and checked against its CRC-32 and sizes) and checks them as checkRuntimeArchive does, and that the reader's
// entries are the directory's (same names, types and sizes, in full). Throws UpdaterException naming the first entry
// refused.
RuntimeArchivePlan planRuntimeArchive(const std::filesystem::path& archive, const std::string& top);

// Writes the planned entries below the folder `into` with the same reader: folders, files created new (never
// through a link) with their modes set on the descriptor (as packed, without group or other write; files below a
// "bin" folder executable, and in an archive without modes also lib/jspawnhelper and lib/jexec), links as links. Each
// entry must be as planned and its bytes stop at the size it declared. Returns the seal list of the files and links
// written, taken from the bytes as they were written, in byte order of their paths. On failure removes what it wrote
// (by name, without opening anything) and throws UpdaterException.
std::vector<SealedFile> writeRuntimeArchive(const std::filesystem::path& archive, const RuntimeArchivePlan& plan,
                                            const std::filesystem::path& into);

} // namespace velaron
