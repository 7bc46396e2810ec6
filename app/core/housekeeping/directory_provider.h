#pragma once

// core/housekeeping: the work folder and what keeps it in order. Where it is, the session log, the
// single-instance lock and the clean-up of what an interrupted run left.

#include <filesystem>

namespace velaron {

// The host's answer to "where do this application's files live".
class DirectoryProvider {
public:
    virtual ~DirectoryProvider() = default;
    virtual std::filesystem::path applicationSupportDirectory() = 0;
};

// $XDG_DATA_HOME (or ~/.local/share) + "/" + the bundle identifier; on macOS
// ~/Library/Application Support/<identifier>. Throws UpdaterException when no home folder is known.
class StandardDirectoryProvider final : public DirectoryProvider {
public:
    std::filesystem::path applicationSupportDirectory() override;
};

} // namespace velaron
