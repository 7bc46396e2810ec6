#include "core/run/keep_installed.h"

#include "core/run/component_status.h"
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
    reporter.log("SHA-256 doğrulandı (diskten, kurulu sürüm): " + installed.app->file + " (" + proof.jarDigest + ")");
    return true;
}

} // namespace

bool startInstalled(const std::filesystem::path& workDir, Reporter& reporter) {
    const InstalledState installed = InstalledState::load(workDir);
    if (!usable(workDir, installed, reporter))
        return false;
    // Every recorded component was proven above.
    for (const ComponentKind* kind : installOrder()) {
        if (kind->component == Component::Runtime)
            reporter.status(placedStatus(*kind, installed.runtime->executable, false), kind->progressTo);
        else if (const auto& record = *installed.file(kind->component))
            reporter.status(placedStatus(*kind, record->file, false), kind->progressTo);
    }
    reporter.status("Kurulum doğrulandı.", 0.92);
    reporter.status("Uygulama başlatılıyor...", 0.95);
    launchApp(workDir, installed.runtime->executable, installed.app->file, reporter);
    return true;
}

} // namespace velaron
