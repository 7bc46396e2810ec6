/*
 * Decides by a chain of checks in which the first refusal returns at once, so later checks neither
 * run nor log. A release that passes the pin and the failure record is offered outright at full
 * rollout; otherwise this computer's number decides.
 */
#include "core/run/release_offer.h"

#include "core/release/rollout.h"
#include "core/state/failed_release.h"
#include "core/state/rollout_number.h"

namespace velaron {

ReleaseOffer releaseOffer(const PlatformRelease& release, const AdminSettings& admin,
                          const std::filesystem::path& workDir, const InstalledState& installed, UtcTime now,
                          Reporter& reporter) {
    // Must stay ahead of the failure check: with no usable installation updateComponents throws on
    // Pinned but installs after Failed or NotShared, so a release that is both has to come back as
    // Pinned.
    if (admin.pinnedAppId && !pinAccepts(*admin.pinnedAppId, release.app.id)) {
        reporter.log("Sürüm ayarlar.json ile sabitlenen sürüme uymuyor (pinnedAppId: " + *admin.pinnedAppId +
                     ", sürümün app id'si: " + release.app.id.value_or("-") + "); sunulmamış sayılıyor.");
        return ReleaseOffer::Pinned;
    }
    const auto failed = checkFailedRelease(workDir, release, installed, now);
    if (failed.verdict == FailedReleaseCheck::Verdict::Refused) {
        reporter.log("Bu sürüm bu bilgisayarda daha önce başlatılamadı (" + std::string(kFailedReleaseName) +
                     "); başka dosyalar yayımlanana dek kurulmuyor.");
        return ReleaseOffer::Failed;
    }
    // Only logs and falls through; a partial rollout can still withhold the release.
    if (failed.verdict == FailedReleaseCheck::Verdict::Expired)
        reporter.log("Bu sürüm bu bilgisayarda başlatılamamıştı (" + std::string(kFailedReleaseName) + ", " +
                     failed.failedAt + "); kayıt " + std::to_string(kFailedReleaseLifetime.count()) +
                     " günden eski olduğundan sürüm yeniden deneniyor.");
    // Returning here means a full rollout never asks for the computer's number.
    if (release.rollout >= kFullRollout)
        return ReleaseOffer::Offered;
    const int number = rolloutNumber(workDir, [&reporter](const std::string& line) { reporter.log(line); });
    const std::string share =
        " (yayılım %" + std::to_string(release.rollout) + ", bu bilgisayarın sayısı " + std::to_string(number) + ").";
    if (rolloutOffers(release.rollout, number)) {
        reporter.log("Sürüm bu bilgisayara sunuluyor" + share);
        return ReleaseOffer::Offered;
    }
    reporter.log("Sürüm bu bilgisayara henüz sunulmuyor" + share);
    return ReleaseOffer::NotShared;
}

} // namespace velaron
