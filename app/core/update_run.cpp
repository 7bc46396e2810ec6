#include "core/errors.h"
#include "core/http_client.h"
#include "core/platform.h"
#include "core/update_session.h"
#include "core/utf8.h"

#include <thread>

namespace velaron {

namespace {

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : separator) + p;
    return out;
}

template <class Record>
std::optional<std::string> recordedDigest(const std::optional<Record>& record) {
    return record ? std::optional<std::string>(record->sha256) : std::nullopt;
}

} // namespace

void UpdateSession::startUpdateProcess() {
    bool processEnded = false;
    try {
        processEnded = runUpdate();
    } catch (...) {
        try {
            const std::string text = errorText(std::current_exception());
            writeLog("HATA: " + text);
            flushLog();
            if (auto s = screen()) {
                setStatus("Error: " + text, 0.0);
                s->showErrorDialog(text);
                processEnded = true; // the dialog's only way out ends the process
            }
        } catch (...) {
            // An error while reporting an error has nowhere to go; the lock is still released below.
        }
    }
    if (!processEnded)
        releaseInstanceLock();
}

bool UpdateSession::runUpdate() {
    const std::string platform(kPlatformKey);
    setStatus("İşletim sistemi algılanıyor...", 0.0);
    setStatus("İşletim sistemi: " + platform, 0.02);

    const auto workDir = getWorkDir();
    std::filesystem::create_directories(workDir);
    openLog(workDir);
    writeLog("WorkDir: " + workDir.string());
    writeLog("OS: " + platform);

    const auto urls =
        okuManifestAdresleri([this](const std::string& line) { writeLog(line); }, options_.executablePath);
    {
        std::lock_guard lock(mutex_);
        manifestUrls_ = urls;
    }
    if (urls.empty())
        throw UpdaterException("Denenecek hiçbir güncelleme adresi yok. ayarlar.json içeriğini denetleyin.");

    acquireInstanceLock(workDir);
    cleanupStaleTempFiles(workDir);

    HttpClient client;
    setStatus("Sürüm bilgisi alınıyor...", 0.05);
    std::vector<std::string> failures;
    std::optional<VersionManifest> manifest;
    const std::string n = std::to_string(urls.size());
    for (std::size_t i = 0; i < urls.size() && !manifest; ++i) {
        const std::string& url = urls[i];
        const std::string label = std::to_string(i + 1) + "/" + n;
        setStatus("Sürüm bilgisi alınıyor (" + label + ")...", 0.05);
        writeLog("Manifest denemesi " + label + ": " + url);
        try {
            manifest = fetchManifest(client, url);
            {
                std::lock_guard lock(mutex_);
                activeManifestUrl_ = url;
            }
            writeLog("Manifest ALINDI: " + url);
        } catch (...) {
            const std::string entry = url + " -> " + kisaHata(errorText(std::current_exception()));
            failures.push_back(entry);
            writeLog("Manifest denemesi " + label + " BAŞARISIZ: " + entry);
        }
    }

    if (!manifest) {
        if (!cevrimdisiBaslat(workDir, failures))
            throw UpdaterException("Sürüm bilgisi hiçbir adresten alınamadı (" + n + " adres denendi):\n" +
                                   joined(failures, "\n"));
        flushLog();
        std::this_thread::sleep_for(options_.timings.finalWaitOffline);
        if (auto s = screen()) {
            s->exitProcess(0);
            return true;
        }
        client.close();
        return false;
    }
    return updateComponents(*manifest, workDir, client);
}

VersionManifest UpdateSession::fetchManifest(HttpClient& client, const std::string& url) {
    HttpResponse response;
    try {
        response = client.get(url, options_.timings.manifestRequest);
    } catch (const HttpTimeout&) {
        throw UpdaterException("bağlantı zaman aşımına uğradı");
    }
    if (response.status != 200)
        throw UpdaterException("sunucu " + std::to_string(response.status) + " yanıtı döndürdü");
    // Strict decoding is its own step: bad bytes fail here, not in the JSON reader.
    if (const auto bad = firstInvalidUtf8Offset(response.body))
        throw std::runtime_error("FormatException: Geçersiz UTF-8 verisi (konum " + std::to_string(*bad) + ")");
    return VersionManifest::parse(response.body);
}

bool UpdateSession::updateComponents(const VersionManifest& manifest, const std::filesystem::path& workDir,
                                     HttpClient& client) {
    const PlatformRelease& release = manifest.releaseFor(kPlatformKey);
    const AppArtifact& app = release.app;
    const RuntimeArtifact& runtime = release.runtime;
    writeLog("Manifest (" + activeManifestUrl() + ") — app: " + app.id.value_or("-") + " (" + app.file +
             "), runtime: " + runtime.id.value_or("-") + " (" + runtime.executable + ")" +
             manifestDriverOzeti(release.driver));
    setStatus("Sürüm bilgisi alındı.", 0.1);

    const InstalledState installed = InstalledState::load(workDir);
    if (installed.empty())
        writeLog("installed.json yok/boş — hiçbir bileşen kurulu sayılmıyor.");

    // Every decision is made before anything is downloaded.
    const bool runtimeNeeded =
        updateRequired(runtime, runtime.executable, "runtime", recordedDigest(installed.runtime), workDir);
    const bool appNeeded = updateRequired(app, app.file, "app", recordedDigest(installed.app), workDir);
    const bool driverNeeded = release.driver && updateRequired(*release.driver, release.driver->file, "driver",
                                                               recordedDigest(installed.driver), workDir);
    if (!release.driver)
        writeLog("driver: manifestte yok → atlanıyor. Kart sürücüsü ayrıca kurulmuş olmalıdır (kurulum paketi ya "
                 "da System32).");

    // What installed.json will say; a failure records whatever has been reached so far.
    InstalledState pending = installed;
    try {
        if (runtimeNeeded) {
            pending.runtime.reset();
            installRuntime(client, runtime, workDir, installed.runtime);
        }
        pending.runtime = InstalledRuntime::from(runtime);
        setStatus(runtimeNeeded ? "↓ Velaron çalışma ortamı kuruldu." : "✓ Velaron çalışma ortamı güncel.", 0.6);

        if (appNeeded) {
            pending.app.reset();
            installFile(client, app, app.file, workDir, 0.62);
        }
        pending.app = InstalledApp::from(app);
        setStatus(appNeeded ? "↓ " + app.file + " güncellendi." : "✓ " + app.file + " güncel.", 0.85);

        if (release.driver) {
            try {
                if (driverNeeded)
                    installFile(client, *release.driver, release.driver->file, workDir, 0.86);
                pending.driver = InstalledDriver::from(*release.driver);
                setStatus(driverNeeded ? "↓ Kart sürücüsü kuruldu." : "✓ Kart sürücüsü güncel.", 0.9);
            } catch (...) {
                writeLog("Kart sürücüsü kurulamadı, ajan yine de başlatılıyor: " + errorText(std::current_exception()));
                setStatus("⚠ Kart sürücüsü kurulamadı; uygulama açılıyor.", 0.9);
                pending.driver.reset();
            }
        }
    } catch (...) {
        persistInstalledState(workDir, pending);
        throw;
    }
    persistInstalledState(workDir, pending);

    setStatus("Kurulum doğrulandı.", 0.92);
    setStatus("Uygulama başlatılıyor...", 0.95);
    launchApp(workDir, runtime.executable, app.file);
    client.close();
    setStatus("Güncelleme tamamlandı! Başlatılıyor...", 1.0);
    flushLog();
    std::this_thread::sleep_for(options_.timings.finalWaitUpdate);
    if (auto s = screen()) {
        s->exitProcess(0);
        return true;
    }
    return false;
}

} // namespace velaron
