/*
 * Starts the signer already on disk without any download. The recorded state is loaded once,
 * proven against the files, and only then used for the statuses and the launch, so a refusal
 * leaves just a log line and a false result. A launch that fails after the proof throws instead of
 * returning false.
 */
#include "core/run/keep_installed.h"

#include "core/run/launch.h"
#include "core/state/installation_proof.h"
#include "core/state/installed_state.h"

namespace velaron {

namespace {

constexpr const char* kRefused = "Kurulu sürüm kullanılamıyor: ";

bool usable(const std::filesystem::path& workDir, const InstalledState& installed, Reporter& reporter) {
    const auto proof = proveInstallation(workDir, installed);
    if (proof.defect) {
        reporter.log(std::string(kRefused) + *proof.defect + ".");
        return false;
    }
    // The application record is read without a check of its own, relying on the proof having found
    // no defect.
    reporter.log("SHA-256 doğrulandı (diskten, kurulu sürüm): " + installed.app->file + " (" + proof.jarDigest + ")");
    return true;
}

} // namespace

bool startInstalled(const std::filesystem::path& workDir, Reporter& reporter) {
    const InstalledState installed = InstalledState::load(workDir);
    if (!usable(workDir, installed, reporter))
        return false;
    reporter.status("✓ Velaron çalışma ortamı güncel.", 0.6);
    reporter.status("✓ " + installed.app->file + " güncel.", 0.85);
    if (installed.driver) // proven above
        reporter.status("✓ Kart sürücüsü güncel.", 0.9);
    reporter.status("Kurulum doğrulandı.", 0.92);
    reporter.status("Uygulama başlatılıyor...", 0.95);
    launchApp(workDir, installed.runtime->executable, installed.app->file, reporter);
    return true;
}

} // namespace velaron
