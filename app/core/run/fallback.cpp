// The hand-over after a run that installed something new: the new signer is watched through the final wait, and
// when it ends at once the previous installation comes back and, once proven, is started instead.
#include "core/errors.h"
#include "core/install/kept_release.h"
#include "core/run/launch.h"
#include "core/run/signer_watch.h"
#include "core/run/update_session.h"
#include "core/state/failed_release.h"
#include "core/state/installation_proof.h"
#include "core/state/installed_state.h"
#include "core/transfer/http_client.h"

namespace velaron {

namespace {

constexpr std::size_t kErrorLines = 20;

} // namespace

void UpdateSession::handOverWatched(const std::filesystem::path& workDir, const InstalledState& trying,
                                    const ReleaseDigests& release, bool kept, HttpClient* client) {
    const auto errors = workDir / kSignerErrorName;
    std::optional<std::string> ended;
    try {
        const pid_t pid = launchAppWatched(workDir, trying.runtime->executable, trying.app->file, errors, *this);
        if (client)
            client->close();
        status("Güncelleme tamamlandı! Başlatılıyor...", 1.0);
        log_.flush();
        ended = watchSigner(pid, options_.timings.finalWaitUpdate);
    } catch (...) {
        if (!kept) {
            endTrial(workDir);
            throw; // nothing to go back to: the run ends with the error, as it always did
        }
        ended = kisaHata(errorText(std::current_exception()));
        log("Yeni sürüm başlatılamadı: " + errorText(std::current_exception()));
    }
    if (!ended) {
        endTrial(workDir);
        if (kept)
            dropKeptRelease(workDir, *this);
        reportOutcome("updated");
        requestExit(0);
        return;
    }
    fallBack(workDir, &release, kept, *ended);
}

void UpdateSession::logSignerErrors(const std::filesystem::path& workDir) {
    const auto lines = lastLines(workDir / kSignerErrorName, kErrorLines);
    if (lines.empty())
        return;
    log("İmza uygulamasının standart hata çıktısı (son " + std::to_string(lines.size()) + " satır):");
    for (const auto& line : lines)
        log("  " + line);
}

void UpdateSession::fallBack(const std::filesystem::path& workDir, const ReleaseDigests* failed, bool kept,
                             const std::string& ended) {
    if (failed) {
        log("Yeni sürüm bekleme süresi içinde sona erdi (" + ended + ").");
        logSignerErrors(workDir);
        try {
            recordFailedRelease(workDir, *failed,
                                std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
            log("Başlamayan sürüm kaydedildi: " + (workDir / kFailedReleaseName).string());
        } catch (const std::exception& e) {
            log("Başlamayan sürüm kaydedilemedi: " + std::string(e.what()));
        }
    }
    // Once decided, a kill from here on still ends with the previous installation back.
    if (kept) {
        try {
            markKeptForRestore(workDir);
        } catch (const std::exception& e) {
            log("Geri yükleme işareti yazılamadı: " + std::string(e.what()));
        }
    }
    endTrial(workDir);
    if (!kept)
        throw UpdaterException("Yeni sürüm başlatılamadı (" + ended + ") ve geri dönülecek önceki sürüm yok.");

    status("⚠ Yeni sürüm açılmadı; önceki sürüm başlatılıyor.", 0.95);
    restoreKeptRelease(workDir, *this);
    const InstalledState previous = InstalledState::load(workDir);
    if (!previous.app || !previous.runtime)
        throw UpdaterException("Yeni sürüm başlatılamadı (" + ended + ") ve önceki sürümün kaydı eksik.");
    // The kept files are started only as an offline start would start them.
    const auto proof = proveInstallation(workDir, previous);
    if (proof.defect) {
        log("Önceki sürüm doğrulanamadı, başlatılmıyor: " + *proof.defect + ".");
        throw UpdaterException("Yeni sürüm başlatılamadı (" + ended + "); önceki sürüm doğrulanamadığı için " +
                               "başlatılmadı: " + *proof.defect + ".");
    }
    log("SHA-256 doğrulandı (diskten, önceki sürüm): " + previous.app->file + " (" + proof.jarDigest + ")");
    const pid_t pid =
        launchAppWatched(workDir, previous.runtime->executable, previous.app->file, workDir / kSignerErrorName, *this);
    if (const auto again = watchSigner(pid, options_.timings.finalWaitUpdate)) {
        log("Önceki sürüm de bekleme süresi içinde sona erdi (" + *again + ").");
        logSignerErrors(workDir);
        throw UpdaterException("Yeni sürüm başlatılamadı (" + ended + "); önceki sürüm de başlatılamadı (" + *again +
                               ").");
    }
    status("Önceki sürüm başlatıldı. Güncelleme GERİ ALINDI.", 1.0);
    log_.flush();
    reportOutcome("fell-back");
    requestExit(0);
}

} // namespace velaron
