// An installation on trial: from before a new release is installed until its signer has lived through the final
// wait, a mark in the work directory says so. A start that finds the mark judges that installation again, with
// the same fall-back, before anything else.
#include "core/install/kept_release.h"
#include "core/run/update_session.h"
#include "core/state/installation_proof.h"
#include "core/state/installed_state.h"
#include "core/state/release_trial.h"

namespace velaron {

void UpdateSession::beginTrial(const std::filesystem::path& workDir, const ReleaseDigests& release) {
    try {
        markReleaseTrial(workDir, release);
    } catch (const std::exception& e) {
        // The judgement still happens in this run; only a kill during it would go unjudged.
        log("Deneme işareti yazılamadı: " + std::string(e.what()));
    }
}

void UpdateSession::endTrial(const std::filesystem::path& workDir) {
    try {
        endReleaseTrial(workDir);
    } catch (const std::exception& e) {
        log("Deneme işareti silinemedi: " + std::string(e.what()));
    }
}

bool UpdateSession::judgeReleaseOnTrial(const std::filesystem::path& workDir) {
    if (!releaseTrialMarked(workDir))
        return false;
    const std::string mark = (workDir / kReleaseTrialName).string();
    const auto trial = releaseOnTrial(workDir);
    const InstalledState installed = InstalledState::load(workDir);
    std::string dropped;
    if (!trial)
        dropped = "okunamadı";
    else if (keptReleaseMarkedForRestore(workDir))
        dropped = "sürümün başlamadığı kaydedilmişti, önceki sürümün geri yüklenmesi tamamlanıyor";
    else if (!installed.app || !installed.runtime || installed.app->sha256 != trial->app ||
             installed.runtime->sha256 != trial->runtime)
        dropped = "kurulum tamamlanmamış, installed.json denenen sürümü anlatmıyor";
    if (!dropped.empty()) {
        log("Deneme işareti kaldırılıyor (" + mark + "): " + dropped + ".");
        endTrial(workDir);
        return false;
    }
    log("Önceki çalıştırma yeni sürümün başladığını göremeden sona erdi (" + mark +
        "); sürüm, güncelleme denetiminden önce izlenerek yeniden başlatılıyor.");
    const bool kept = keptReleasePresent(workDir);
    // What was changed on disk since it was installed is not started; it never ran, so nothing is recorded.
    if (const auto proof = proveInstallation(workDir, installed); proof.defect) {
        log("Denenen kurulum doğrulanamadı: " + *proof.defect + ".");
        fallBack(workDir, nullptr, kept, "kurulum doğrulanamadı: " + *proof.defect);
        return true;
    }
    ReleaseDigests release = *trial;
    if (!release.runtimeSeal)
        release.runtimeSeal = installed.runtime->seal;
    status("Uygulama başlatılıyor...", 0.95);
    handOverWatched(workDir, installed, release, kept, nullptr);
    return true;
}

} // namespace velaron
