#pragma once

#include "core/own_files.h"
#include "core/release/manifest.h"
#include "core/release/release_freshness.h"
#include "core/state/installed_state.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace velaron {

// The record of a release whose new signer did not start here (kFailedReleaseName): the whole release, so that a
// release that changes any one of its components is tried again.

// A transient failure must not hold a computer back for ever.
inline constexpr std::chrono::days kFailedReleaseLifetime{30};

// What names a release: the digests of its jar, runtime and driver (none: the release had no driver), and the
// seal of its runtime tree where one is known.
struct ReleaseDigests {
    std::string app;
    std::string runtime;
    std::optional<std::string> driver;
    std::optional<std::string> runtimeSeal;

    // {"app", "runtime", "driver"?, "runtimeSeal"?}
    Json toJson() const;
    // None when `value` is not such an object.
    static std::optional<ReleaseDigests> fromJson(const Json& value);
};

ReleaseDigests digestsOf(const PlatformRelease& release);

// Replaces the record durably with `release`, dated `failedAt`. Throws std::filesystem::filesystem_error when
// that fails.
void recordFailedRelease(const std::filesystem::path& workDir, const ReleaseDigests& release, UtcTime failedAt);

struct FailedReleaseCheck {
    enum class Verdict {
        None,    // no record, or one that names another release
        Refused, // the record names this very release
        Expired, // it does, but the failure is older than kFailedReleaseLifetime
    };
    Verdict verdict = Verdict::None;
    std::string failedAt; // RFC 3339, when the record names the release
};

// Whether `offered` is the recorded failed release, as of `now`. A record written before failures were recorded
// whole names only the components that release changed; the others were those installed, so `installed` fills
// them in and the file's modification time dates it. A missing, unreadable or foreign record is no failed
// release. Never throws.
FailedReleaseCheck checkFailedRelease(const std::filesystem::path& workDir, const PlatformRelease& offered,
                                      const InstalledState& installed, UtcTime now);

} // namespace velaron
