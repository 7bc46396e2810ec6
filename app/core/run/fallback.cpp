/*
 * Hands over to a newly installed signer and goes back to the previous installation when the new
 * one ends too soon. watch starts the new signer and waits; if it lives, the trial ends and the
 * kept release is dropped, otherwise fallBack records the failure, restores the kept files, proves
 * them and starts them under the same watch. Both starts write to one error file in the work
 * directory, so its lines must be logged before the next start empties it.
 */
#include "core/run/fallback.h"

#include "core/errors.h"
#include "core/install/kept_release.h"
#include "core/run/launch.h"
#include "core/run/signer_watch.h"
#include "core/state/installation_proof.h"
#include "core/transfer/http_client.h"

namespace velaron {

namespace {

constexpr std::size_t kErrorLines = 20;

} // namespace

SignerHandOver::SignerHandOver(std::filesystem::path workDir, std::chrono::milliseconds finalWait, Reporter& reporter)
    : workDir_(std::move(workDir)), finalWait_(finalWait), reporter_(reporter), trial_(workDir_, reporter) {}

HandOverEnd SignerHandOver::watch(const InstalledState& trying, const ReleaseDigests& release, bool kept,
                                  HttpClient* client) {
    const auto errors = workDir_ / kSignerErrorName;
    // Stays empty while the signer lives; a value is the reason it ended, whether it came from the
    // watch or from an exception.
    std::optional<std::string> ended;
    try {
        const pid_t pid = launchAppWatched(workDir_, trying.runtime->executable, trying.app->file, errors, reporter_);
        // Closed only after the launch has succeeded, so a start that throws leaves the client
        // open for the caller.
        if (client)
            client->close();
        reporter_.status("Güncelleme tamamlandı! Başlatılıyor...", 1.0);
        reporter_.flush();
        ended = watchSigner(pid, finalWait_);
    } catch (...) {
        if (!kept) {
            trial_.end();
            throw; // nothing to go back to: the run ends with the error, as it always did
        }
        // With a kept release a failed start is not final: the error becomes the reason passed to
        // fallBack, just like a signer that ended during the wait.
        ended = kisaHata(errorText(std::current_exception()));
        reporter_.log("Yeni sürüm başlatılamadı: " + errorText(std::current_exception()));
    }
    if (!ended) {
        trial_.end();
        if (kept)
            dropKeptRelease(workDir_, reporter_);
        return HandOverEnd::Lived;
    }
    return fallBack(&release, kept, *ended);
}

void SignerHandOver::logSignerErrors() {
    const auto lines = lastLines(workDir_ / kSignerErrorName, kErrorLines);
    if (lines.empty())
        return;
    reporter_.log("İmza uygulamasının standart hata çıktısı (son " + std::to_string(lines.size()) + " satır):");
    for (const auto& line : lines)
        reporter_.log("  " + line);
}

HandOverEnd SignerHandOver::fallBack(const ReleaseDigests* failed, bool kept, const std::string& ended) {
    if (failed) {
        reporter_.log("Yeni sürüm bekleme süresi içinde sona erdi (" + ended + ").");
        logSignerErrors();
        // Failing to record the release must not stop the restore, so the error is logged and the
        // fall back goes on.
        try {
            recordFailedRelease(workDir_, *failed,
                                std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
            reporter_.log("Başlamayan sürüm kaydedildi: " + (workDir_ / kFailedReleaseName).string());
        } catch (const std::exception& e) {
            reporter_.log("Başlamayan sürüm kaydedilemedi: " + std::string(e.what()));
        }
    }
    // Once decided, a kill from here on still ends with the previous installation back.
    if (kept) {
        try {
            // Written before the trial mark is ended; in the other order a kill between the two
            // steps would leave neither mark to tell that the old files must come back.
            markKeptForRestore(workDir_);
        } catch (const std::exception& e) {
            reporter_.log("Geri yükleme işareti yazılamadı: " + std::string(e.what()));
        }
    }
    trial_.end();
    if (!kept)
        throw UpdaterException("Yeni sürüm başlatılamadı (" + ended + ") ve geri dönülecek önceki sürüm yok.");

    reporter_.status("⚠ Yeni sürüm açılmadı; önceki sürüm başlatılıyor.", 0.95);
    restoreKeptRelease(workDir_, reporter_);
    // Read after the restore, because the records on disk now describe the previous installation
    // and not the failed one.
    const InstalledState previous = InstalledState::load(workDir_);
    // Both records are dereferenced below, so a restored state lacking either ends the run here.
    if (!previous.app || !previous.runtime)
        throw UpdaterException("Yeni sürüm başlatılamadı (" + ended + ") ve önceki sürümün kaydı eksik.");
    // The kept files are started only as an offline start would start them.
    const auto proof = proveInstallation(workDir_, previous);
    if (proof.defect) {
        reporter_.log("Önceki sürüm doğrulanamadı, başlatılmıyor: " + *proof.defect + ".");
        throw UpdaterException("Yeni sürüm başlatılamadı (" + ended + "); önceki sürüm doğrulanamadığı için " +
                               "başlatılmadı: " + *proof.defect + ".");
    }
    reporter_.log("SHA-256 doğrulandı (diskten, önceki sürüm): " + previous.app->file + " (" + proof.jarDigest + ")");
    const pid_t pid = launchAppWatched(workDir_, previous.runtime->executable, previous.app->file,
                                       workDir_ / kSignerErrorName, reporter_);
    // The previous signer gets the same wait as the new one. If it ends too there is nothing
    // further to go back to, and the error carries both reasons.
    if (const auto again = watchSigner(pid, finalWait_)) {
        reporter_.log("Önceki sürüm de bekleme süresi içinde sona erdi (" + *again + ").");
        logSignerErrors();
        throw UpdaterException("Yeni sürüm başlatılamadı (" + ended + "); önceki sürüm de başlatılamadı (" + *again +
                               ").");
    }
    reporter_.status("Önceki sürüm başlatıldı. Güncelleme GERİ ALINDI.", 1.0);
    reporter_.flush();
    return HandOverEnd::FellBack;
}

} // namespace velaron
