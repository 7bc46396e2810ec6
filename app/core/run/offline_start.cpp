/*
 * Starts the installed signer when no manifest could be fetched, passing checks that go from cheap
 * to costly: records present, files present, then the full proof. Each defect goes through
 * refused, which logs it and makes the start return false. A launch that throws is not turned into
 * false but reaches the caller.
 */
#include "core/run/offline_start.h"
#include "core/run/launch.h"
#include "core/state/installation_proof.h"
#include "core/state/installed_state.h"
#include "core/text.h"

namespace velaron {

namespace {

// Logs why the installation is not started; true when there is a reason.
bool refused(const std::optional<std::string>& defect, Reporter& reporter) {
    if (!defect)
        return false;
    reporter.log("Çevrimdışı başlatma YOK: " + *defect + ".");
    return true;
}

} // namespace

bool cevrimdisiBaslat(const std::filesystem::path& workDir, const std::vector<std::string>& failures,
                      Reporter& reporter) {
    const InstalledState installed = InstalledState::load(workDir);
    // Checked before the first status, so a computer with nothing recorded shows no offline
    // message.
    if (refused(missingRecords(installed), reporter))
        return false;
    reporter.status("Sunucuya ulaşılamadı — diskteki kurulum denetleniyor...", 0.2);
    reporter.log("Manifest alınamadı; çevrimdışı başlatma deneniyor. Gerekçeler: " + joined(failures, " | "));
    // Spares the proof's hashing when a file is simply absent.
    if (refused(missingFiles(workDir, installed), reporter))
        return false;

    reporter.status("Kurulum bütünlüğü doğrulanıyor...", 0.45);
    const InstallationProof proof = proveInstallation(workDir, installed);
    if (refused(proof.defect, reporter))
        return false;
    reporter.log("SHA-256 doğrulandı (diskten, çevrimdışı): " + installed.app->file + " (" + proof.jarDigest + ")");
    // The record may carry no version id, in which case the status says the version is unknown.
    reporter.status("Güncelleme sunucusuna ulaşılamadı — kurulu sürüm başlatılıyor (" +
                        installed.app->id.value_or("sürüm bilinmiyor") + ").",
                    0.95);
    launchApp(workDir, installed.runtime->executable, installed.app->file, reporter);
    reporter.status("Çevrimdışı başlatıldı. Güncelleme YAPILMADI.", 1.0);
    return true;
}

} // namespace velaron
