/*
 * Starts the installed version when the manifest could not be fetched. The installation has to
 * pass a chain of checks, the cheap ones first: both records present, interpreter and jar not
 * empty, and last the jar's hash against its record. Each failed check logs its reason and returns
 * false before anything is launched.
 */
#include "core/digest.h"
#include "core/errors.h"
#include "core/update_session.h"

namespace velaron {

namespace {

// The error_code overloads keep this from throwing: a missing file, a folder or a failed query all
// give false.
bool presentAndNotEmpty(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return false;
    // On failure file_size returns the largest possible value, so size means nothing until ec has
    // been checked.
    const auto size = std::filesystem::file_size(path, ec);
    return !ec && size > 0;
}

// The separator goes in front of a part once out has text: "a" and "b" with " | " give "a | b".
std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : separator) + p;
    return out;
}

} // namespace

bool UpdateSession::cevrimdisiBaslat(const std::filesystem::path& workDir, const std::vector<std::string>& failures) {
    const InstalledState installed = InstalledState::load(workDir);
    if (!installed.app || !installed.runtime) {
        writeLog(std::string("Çevrimdışı başlatma YOK: installed.json eksik (app kaydı: ") +
                 (installed.app ? "true" : "false") + ", runtime kaydı: " + (installed.runtime ? "true" : "false") +
                 ").");
        return false;
    }
    setStatus("Sunucuya ulaşılamadı — diskteki kurulum denetleniyor...", 0.2);
    writeLog("Manifest alınamadı; çevrimdışı başlatma deneniyor. Gerekçeler: " + joined(failures, " | "));

    const std::string java = resolveWorkPath(workDir, installed.runtime->executable);
    if (!presentAndNotEmpty(java)) {
        writeLog("Çevrimdışı başlatma YOK: yorumlayıcı yok ya da 0 bayt (" + java + ").");
        return false;
    }
    const std::string jar = resolveWorkPath(workDir, installed.app->file);
    if (!presentAndNotEmpty(jar)) {
        writeLog("Çevrimdışı başlatma YOK: jar yok ya da 0 bayt (" + jar + ").");
        return false;
    }

    setStatus("Kurulum bütünlüğü doğrulanıyor...", 0.45);
    std::string digest;
    try {
        digest = sha256File(jar);
    } catch (const std::exception& e) {
        writeLog("Çevrimdışı başlatma YOK: jar okunamadı (" + kisaHata(e) + ").");
        return false;
    }
    // The recorded hash was lower-cased by parseRecord, so this plain comparison relies on
    // sha256File giving lower-case digits too.
    if (digest != installed.app->sha256) {
        writeLog("Çevrimdışı başlatma YOK: jar özeti installed.json ile uyuşmuyor (diskte " + digest + ", kayıtta " +
                 installed.app->sha256 + ").");
        return false;
    }
    writeLog("SHA-256 doğrulandı (diskten, çevrimdışı): " + installed.app->file + " (" + digest + ")");
    setStatus("Güncelleme sunucusuna ulaşılamadı — kurulu sürüm başlatılıyor (" +
                  installed.app->id.value_or("sürüm bilinmiyor") + ").",
              0.95);
    // Gets the work directory and the recorded relative paths, not the resolved java and jar used
    // for the checks.
    launchApp(workDir, installed.runtime->executable, installed.app->file);
    setStatus("Çevrimdışı başlatıldı. Güncelleme YAPILMADI.", 1.0);
    return true;
}

} // namespace velaron
