// An installation on trial: from before a new release is installed until its signer has lived through the final
// wait, a mark in the work directory says so. A start that finds the mark judges that installation again, with
// the same fall-back, before anything else.
#include "core/run/trial.h"

#include "core/install/kept_release.h"
#include "core/run/trial_mark.h"
#include "core/state/installation_proof.h"
#include "core/state/installed_state.h"
#include "core/state/release_trial.h"

namespace velaron {

std::optional<HandOverEnd> judgeReleaseOnTrial(SignerHandOver& handOver, const std::filesystem::path& workDir,
                                               Reporter& reporter) {
    if (!releaseTrialMarked(workDir))
        return std::nullopt;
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
        reporter.log("Deneme işareti kaldırılıyor (" + mark + "): " + dropped + ".");
        TrialMark(workDir, reporter).end();
        return std::nullopt;
    }
    reporter.log("Önceki çalıştırma yeni sürümün başladığını göremeden sona erdi (" + mark +
                 "); sürüm, güncelleme denetiminden önce izlenerek yeniden başlatılıyor.");
    const bool kept = keptReleasePresent(workDir);
    // What was changed on disk since it was installed is not started; it never ran, so nothing is recorded.
    if (const auto proof = proveInstallation(workDir, installed); proof.defect) {
        reporter.log("Denenen kurulum doğrulanamadı: " + *proof.defect + ".");
        return handOver.fallBack(nullptr, kept, "kurulum doğrulanamadı: " + *proof.defect);
    }
    ReleaseDigests release = *trial;
    if (!release.runtimeSeal)
        release.runtimeSeal = installed.runtime->seal;
    reporter.status("Uygulama başlatılıyor...", 0.95);
    return handOver.watch(installed, release, kept, nullptr);
}

} // namespace velaron
