#pragma once

// core/install: putting verified files in place. Single files and the runtime tree (staged, checked, renamed),
// patches against what is installed, the archive's directory, the system tools and the disk-space checks.

#include "core/release/manifest.h"
#include "core/reporter.h"
#include "core/state/installed_state.h"
#include "core/timings.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace velaron {

class HttpClient;

// Called once the new tree is in place, before the tree it replaced is deleted: the caller records the new
// runtime there, so no moment leaves installed.json naming a half-deleted tree. Returns whether the record was
// written; when it was not, the replaced tree stays aside for the next start to put back.
using RuntimeInPlace = std::function<bool(const InstalledRuntime& record)>;

// Downloads and verifies the runtime archive, reads and checks it as a whole, unpacks it in-process into a
// staging folder of the work directory (sealing it from the bytes as they are written), makes it durable, then
// swaps it in by rename. The installed runtime stays whole until that
// swap and whenever anything fails. The archive and the staging folder are deleted in every outcome. Returns the
// new record, seal included.
InstalledRuntime installRuntime(HttpClient& client, const RuntimeArtifact& artifact,
                                const std::filesystem::path& workDir, const std::optional<InstalledRuntime>& installed,
                                const TransferTimings& timings, Reporter& reporter, const RuntimeInPlace& inPlace = {});

// Removes the top folder of `executable` inside the work directory, if there is one, by renaming it to a retired
// name first. Never throws.
void removeRuntimeTree(const std::filesystem::path& workDir, const std::optional<std::string>& executable,
                       const std::string& label, Reporter& reporter);
// Checks the executable of `artifact` below `root` (the staging folder): present, not empty, executable. The
// messages name it below `shownRoot`, where it is to live.
void verifyRuntimeTree(const std::filesystem::path& root, const RuntimeArtifact& artifact,
                       const std::filesystem::path& shownRoot);

} // namespace velaron
