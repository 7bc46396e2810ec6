/*
 * Decides whether the installation on disk may be started when no manifest could be fetched, and
 * starts it if so. The checks run from cheap to costly: both records, both files present, the
 * jar's digest, then the runtime's seal. The first that fails logs its reason and returns false,
 * and nothing is launched until all have held. Problems in the launch itself arrive as exceptions
 * instead.
 */
#include "core/run/offline_start.h"
#include "core/errors.h"
#include "core/run/launch.h"
#include "core/runtime_staging.h"
#include "core/state/file_integrity.h"
#include "core/state/installed_state.h"
#include "core/state/runtime_seal.h"
#include "core/text.h"

namespace velaron {

namespace {

// A runtime is started only as it was installed: every sealed file present and unchanged.
bool runtimeSealHolds(const std::filesystem::path& workDir, const InstalledRuntime& runtime, const std::string& java,
                      Reporter& reporter) {
    // A record without a seal is refused, because there is nothing to compare the runtime's files
    // with.
    if (!runtime.seal) {
        reporter.log("Çevrimdışı başlatma YOK: runtime kaydında mühür yok (" + java + ").");
        return false;
    }
    const auto top = runtimeTopFolder(runtime.executable).value_or("");
    // checkRuntimeSeal returns the difference it found, so an empty result is the good case.
    if (const auto difference = checkRuntimeSeal(workDir, top, *runtime.seal)) {
        reporter.log("Çevrimdışı başlatma YOK: runtime mühürle uyuşmuyor (" +
                     resolveWorkPath(workDir, difference->path) + ": " + difference->reason + ").");
        return false;
    }
    return true;
}

} // namespace

bool cevrimdisiBaslat(const std::filesystem::path& workDir, const std::vector<std::string>& failures,
                      Reporter& reporter) {
    const InstalledState installed = InstalledState::load(workDir);
    // Has to come first, as everything below dereferences both records. With only the jar
    // recorded, the log says "app kaydı: true, runtime kaydı: false". No status has been shown yet
    // at this point.
    if (!installed.app || !installed.runtime) {
        reporter.log(std::string("Çevrimdışı başlatma YOK: installed.json eksik (app kaydı: ") +
                     (installed.app ? "true" : "false") + ", runtime kaydı: " + (installed.runtime ? "true" : "false") +
                     ").");
        return false;
    }
    reporter.status("Sunucuya ulaşılamadı — diskteki kurulum denetleniyor...", 0.2);
    reporter.log("Manifest alınamadı; çevrimdışı başlatma deneniyor. Gerekçeler: " + joined(failures, " | "));

    const std::string java = resolveWorkPath(workDir, installed.runtime->executable);
    // Presence is tested before any hashing, so a missing or zero-byte file gets its own reason in
    // the log instead of a digest mismatch.
    if (!presentAndNotEmpty(java)) {
        reporter.log("Çevrimdışı başlatma YOK: yorumlayıcı yok ya da 0 bayt (" + java + ").");
        return false;
    }
    const std::string jar = resolveWorkPath(workDir, installed.app->file);
    if (!presentAndNotEmpty(jar)) {
        reporter.log("Çevrimdışı başlatma YOK: jar yok ya da 0 bayt (" + jar + ").");
        return false;
    }

    reporter.status("Kurulum bütünlüğü doğrulanıyor...", 0.45);
    // Declared outside the try block because the digest is still needed for the log lines further
    // down.
    FileIntegrity integrity;
    try {
        integrity = checkFileIntegrity(jar, installed.app->sha256);
    } catch (const std::exception& e) {
        // A jar that cannot be read is refused like a changed one: the exception becomes a log
        // line and false, and does not reach the caller.
        reporter.log("Çevrimdışı başlatma YOK: jar okunamadı (" + kisaHata(e) + ").");
        return false;
    }
    const std::string& digest = integrity.digest;
    if (!integrity.matches) {
        reporter.log("Çevrimdışı başlatma YOK: jar özeti installed.json ile uyuşmuyor (diskte " + digest +
                     ", kayıtta " + installed.app->sha256 + ").");
        return false;
    }
    // The jar's digest says nothing about the java that will run it, so the runtime is checked
    // separately before the start.
    if (!runtimeSealHolds(workDir, *installed.runtime, java, reporter))
        return false;
    // Logged only once the seal has held too, although the digest was already known to match.
    reporter.log("SHA-256 doğrulandı (diskten, çevrimdışı): " + installed.app->file + " (" + digest + ")");
    reporter.status("Güncelleme sunucusuna ulaşılamadı — kurulu sürüm başlatılıyor (" +
                        installed.app->id.value_or("sürüm bilinmiyor") + ").",
                    0.95);
    // launchApp throws when the process cannot be started, so the final status and true are
    // reached only after a successful spawn. The signer is not watched afterwards, unlike after an
    // update.
    launchApp(workDir, installed.runtime->executable, installed.app->file, reporter);
    reporter.status("Çevrimdışı başlatıldı. Güncelleme YAPILMADI.", 1.0);
    return true;
}

} // namespace velaron
