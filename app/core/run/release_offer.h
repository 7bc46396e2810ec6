#pragma once

#include "core/release/manifest.h"
#include "core/release/release_freshness.h"
#include "core/reporter.h"
#include "core/settings/admin_settings.h"
#include "core/state/installed_state.h"

#include <filesystem>

namespace velaron {

enum class ReleaseOffer {
    Offered,
    Pinned,   // outside the administrator's pinned line
    Failed,   // this very release failed to start here
    NotShared // the rollout share does not reach this computer yet
};

// Whether this computer takes `release`: the administrator's pin first, then whether the same whole release
// already failed to start here (within the record's lifetime, as of `now`), then the release's rollout share
// against the work directory's own number. Logs why a release is not offered, an expired failure record that no
// longer refuses it, and a partial share that is offered.
ReleaseOffer releaseOffer(const PlatformRelease& release, const AdminSettings& admin,
                          const std::filesystem::path& workDir, const InstalledState& installed, UtcTime now,
                          Reporter& reporter);

} // namespace velaron
