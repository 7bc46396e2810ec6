#pragma once

#include "core/release/admin_settings.h"
#include "core/release/manifest.h"
#include "core/reporter.h"

#include <filesystem>

namespace velaron {

// Whether this computer takes `release`: the administrator's pin first, then whether the same files already
// failed to start here, then the release's rollout share against the work directory's own number. Logs why a release is
// not offered, and a partial share that is.
bool releaseOffered(const PlatformRelease& release, const AdminSettings& admin, const std::filesystem::path& workDir,
                    Reporter& reporter);

} // namespace velaron
