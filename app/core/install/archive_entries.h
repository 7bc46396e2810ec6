#pragma once

#include "core/install/zip_directory.h"

#include <filesystem>
#include <string>
#include <vector>

namespace velaron {

// Refuses a runtime archive that would place anything but plain files and folders inside `topFolder`: links,
// devices and other special entries, absolute names, names with ".." components, names outside the top folder,
// and set-user-id, set-group-id or sticky bits. Throws UpdaterException naming the first such entry; runs
// before any byte is unpacked, since unzip builds differ in what they do with these.
void checkRuntimeArchiveEntries(const std::vector<ZipEntry>& entries, const std::string& topFolder);

// The same for the archive on disk, from its central directory; an archive whose directory cannot be read is
// refused too (UpdaterException).
void checkRuntimeArchive(const std::filesystem::path& archive, const std::string& topFolder);

} // namespace velaron
