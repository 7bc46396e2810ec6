#include "core/run/keep_installed.h"

#include "core/errors.h"
#include "core/run/launch.h"
#include "core/runtime_staging.h"
#include "core/state/file_integrity.h"
#include "core/state/installed_state.h"
#include "core/state/runtime_seal.h"

namespace velaron {

namespace {

constexpr const char* kRefused = "Kurulu sürüm kullanılamıyor: ";

bool usable(const std::filesystem::path& workDir, const InstalledState& installed, Reporter& reporter) {
    if (!installed.app || !installed.runtime) {
        reporter.log(std::string(kRefused) + "installed.json eksik (app kaydı: " + (installed.app ? "true" : "false") +
                     ", runtime kaydı: " + (installed.runtime ? "true" : "false") + ").");
        return false;
    }
    const std::string java = resolveWorkPath(workDir, installed.runtime->executable);
    if (!presentAndNotEmpty(java)) {
        reporter.log(std::string(kRefused) + "yorumlayıcı yok ya da 0 bayt (" + java + ").");
        return false;
    }
    const std::string jar = resolveWorkPath(workDir, installed.app->file);
    if (!presentAndNotEmpty(jar)) {
        reporter.log(std::string(kRefused) + "jar yok ya da 0 bayt (" + jar + ").");
        return false;
    }
    FileIntegrity integrity;
    try {
        integrity = checkFileIntegrity(jar, installed.app->sha256);
    } catch (const std::exception& e) {
        reporter.log(std::string(kRefused) + "jar okunamadı (" + kisaHata(e) + ").");
        return false;
    }
    if (!integrity.matches) {
        reporter.log(std::string(kRefused) + "jar özeti installed.json ile uyuşmuyor (diskte " + integrity.digest +
                     ", kayıtta " + installed.app->sha256 + ").");
        return false;
    }
    reporter.log("SHA-256 doğrulandı (diskten, kurulu sürüm): " + installed.app->file + " (" + integrity.digest + ")");
    // A record from before runtimes were sealed has nothing to prove; a sealed runtime must still match.
    if (installed.runtime->seal) {
        const auto top = runtimeTopFolder(installed.runtime->executable).value_or("");
        if (const auto difference = checkRuntimeSeal(workDir, top, *installed.runtime->seal)) {
            reporter.log(std::string(kRefused) + "runtime mühürle uyuşmuyor (" +
                         resolveWorkPath(workDir, difference->path) + ": " + difference->reason + ").");
            return false;
        }
    }
    return true;
}

} // namespace

bool startInstalled(const std::filesystem::path& workDir, Reporter& reporter) {
    const InstalledState installed = InstalledState::load(workDir);
    if (!usable(workDir, installed, reporter))
        return false;
    reporter.status("✓ Velaron çalışma ortamı güncel.", 0.6);
    reporter.status("✓ " + installed.app->file + " güncel.", 0.85);
    if (installed.driver && presentAndNotEmpty(resolveWorkPath(workDir, installed.driver->file)))
        reporter.status("✓ Kart sürücüsü güncel.", 0.9);
    reporter.status("Kurulum doğrulandı.", 0.92);
    reporter.status("Uygulama başlatılıyor...", 0.95);
    launchApp(workDir, installed.runtime->executable, installed.app->file, reporter);
    return true;
}

} // namespace velaron
