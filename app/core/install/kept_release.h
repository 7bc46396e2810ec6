#pragma once

#include "core/own_files.h"
#include "core/reporter.h"
#include "core/state/installed_state.h"

#include <filesystem>

namespace velaron {

// The installation a run replaces waits in "previous-release" at the top of the work directory until the new
// signer has lived through its first moments: hard links of the files the run will replace (so keeping them
// costs no room and no copy) and the installed.json that describes them. It is built as "previous-release.new"
// and renamed, so a kill leaves it whole or recognisably unfinished (kKeptReleaseName, kKeptReleaseBuildingName).

// Which installed components the run is about to replace.
struct ReplacedComponents {
    bool runtime = false;
    bool app = false;
    bool driver = false;
};

// Keeps the installed files of the components in `replaced` aside. Only a usable installation is kept (both the
// application and the runtime recorded); false, with the reason logged, when nothing was kept.
bool keepInstalledAside(const std::filesystem::path& workDir, const InstalledState& installed,
                        const ReplacedComponents& replaced, Reporter& reporter);

// Whether a whole kept release waits in the work directory, and whether its restore has been decided.
bool keptReleasePresent(const std::filesystem::path& workDir);
bool keptReleaseMarkedForRestore(const std::filesystem::path& workDir);

// The new signer lives: the kept files go. Never throws.
void dropKeptRelease(const std::filesystem::path& workDir, Reporter& reporter);

// Decides the restore: from here on a start after a kill puts the kept files back. Throws
// std::filesystem::filesystem_error when the mark cannot be written.
void markKeptForRestore(const std::filesystem::path& workDir);

// Puts the kept files and their installed.json back by renames. A marker written first makes the restore one
// that the next start finishes if a kill interrupts it. Throws UpdaterException when a rename fails.
void restoreKeptRelease(const std::filesystem::path& workDir, Reporter& reporter);

// At the start, under the lock: finishes an interrupted restore, and otherwise removes what a kill left (the
// new installation is then the recorded one). Never throws.
void settleKeptRelease(const std::filesystem::path& workDir, Reporter& reporter);

} // namespace velaron
