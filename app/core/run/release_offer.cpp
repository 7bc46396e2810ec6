#include "core/run/release_offer.h"

#include "core/release/rollout.h"
#include "core/state/failed_release.h"
#include "core/state/rollout_number.h"

namespace velaron {

bool releaseOffered(const PlatformRelease& release, const AdminSettings& admin, const std::filesystem::path& workDir,
                    Reporter& reporter) {
    if (admin.pinnedAppId && !pinAccepts(*admin.pinnedAppId, release.app.id)) {
        reporter.log("Sürüm ayarlar.json ile sabitlenen sürüme uymuyor (pinnedAppId: " + *admin.pinnedAppId +
                     ", sürümün app id'si: " + release.app.id.value_or("-") + "); sunulmamış sayılıyor.");
        return false;
    }
    if (isFailedRelease(workDir, release)) {
        reporter.log("Bu sürüm bu bilgisayarda daha önce başlatılamadı (" + std::string(kFailedReleaseName) +
                     "); başka dosyalar yayımlanana dek kurulmuyor.");
        return false;
    }
    if (release.rollout >= kFullRollout)
        return true;
    const int number = rolloutNumber(workDir, [&reporter](const std::string& line) { reporter.log(line); });
    const std::string share =
        " (yayılım %" + std::to_string(release.rollout) + ", bu bilgisayarın sayısı " + std::to_string(number) + ").";
    if (rolloutOffers(release.rollout, number)) {
        reporter.log("Sürüm bu bilgisayara sunuluyor" + share);
        return true;
    }
    reporter.log("Sürüm bu bilgisayara henüz sunulmuyor" + share);
    return false;
}

} // namespace velaron
