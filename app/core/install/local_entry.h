#pragma once

#include "core/install/zip_directory.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace velaron {

// The bytes of one entry where its local header puts them, read with zlib rather than libarchive: the few that
// libarchive does not read alike in every version (a deflated link's target, which some give still compressed) and
// the few that tell macOS metadata from a file.

// An inflated link target is never longer than this.
inline constexpr std::size_t kMaxInflatedLink = 4096;

// The first `count` bytes of the entry's content (fewer when it holds fewer), stored or deflated; nothing when they
// cannot be read (another method, encrypted, a broken header or body).
std::optional<std::string> entryContentStart(const std::filesystem::path& archive, const ZipEntry& entry,
                                             std::size_t count);

// The target of the deflated link `entry`, inflated (at most kMaxInflatedLink bytes) and checked against the CRC-32
// and the sizes of the central directory and of the local header. Refuses the entry (UpdaterException) with its own
// reason when the body does not inflate, inflates past the bound or does not match.
std::string inflatedLinkTarget(const std::filesystem::path& archive, const ZipEntry& entry);

} // namespace velaron
