#pragma once

#include "core/unique_fd.h"

#include <filesystem>

namespace velaron {

// Files of the updater's own (lock, records, log, temporaries) are readable by the user alone, and no write
// follows a symbolic link planted at their name.

// Creates `file` for writing, mode 0600; fails if anything, a link included, is already there.
// Throws std::filesystem::filesystem_error.
UniqueFd createPrivateFile(const std::filesystem::path& file);

// Opens `file` for appending (created 0600 when missing; an existing one loses group and other access). A link
// at the name is refused. Returns an empty handle with errno set when it cannot be opened.
UniqueFd openPrivateAppend(const std::filesystem::path& file);

// Creates the work directory 0700 (its parents as usual); an existing one of ours loses group and other
// access. Checked without following links: a link, anything but a directory, a folder of another user or one
// that group or others could write to (and so may already hold their files) is refused with UpdaterException
// naming the folder, its owner and mode, before anything is written there. Throws
// std::filesystem::filesystem_error when the folder cannot be made or opened.
void ensurePrivateDirectory(const std::filesystem::path& directory);

} // namespace velaron
