#include "core/errors.h"
#include "core/housekeeping/aside_files.h"
#include "core/housekeeping/directory_provider.h"
#include "core/housekeeping/stale_cleanup.h"
#include "core/install/install_file.h"
#include "core/install/install_runtime.h"
#include "core/install/kept_release.h"
#include "core/platform.h"
#include "core/private_file.h"
#include "core/release/kept_key_statement.h"
#include "core/release/manifest_fetch.h"
#include "core/release/release_keys.h"
#include "core/release/release_signature.h"
#include "core/run/component_status.h"
#include "core/run/keep_installed.h"
#include "core/run/launch.h"
#include "core/run/offline_start.h"
#include "core/run/release_offer.h"
#include "core/run/trial.h"
#include "core/run/trial_mark.h"
#include "core/run/update_session.h"
#include "core/runtime_staging.h"
#include "core/shown_text.h"
#include "core/state/failed_release.h"
#include "core/state/installed_state.h"
#include "core/state/update_decision.h"
#include "core/text.h"
#include "core/transfer/http_client.h"
#include "core/transfer/proxy_service.h"
#include "core/transfer/trust_store.h"

#include <thread>

namespace velaron {

namespace {

// The runtime tree the record names, so that the clean-up can put it back when a swap outran its record.
std::optional<RecordedRuntimeTree> recordedRuntimeTree(const std::filesystem::path& workDir) {
    try {
        const auto runtime = InstalledState::load(workDir).runtime;
        const auto top = runtime ? runtimeTopFolder(runtime->executable) : std::nullopt;
        if (!top || !runtime->seal)
            return std::nullopt;
        return RecordedRuntimeTree{*top, *runtime->seal};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The files the record names, so that the clean-up can put one back when a swap outran its record.
std::vector<RecordedFile> recordedFiles(const std::filesystem::path& workDir) {
    const InstalledState installed = InstalledState::load(workDir);
    std::vector<RecordedFile> files;
    for (const ComponentKind& kind : kComponents)
        if (const auto* record = installed.file(kind.component); record && *record)
            files.push_back({resolveWorkPath(workDir, (*record)->file), (*record)->sha256});
    return files;
}

// The run's error as the log, the status and the dialog show it: one line, unless it is made of lines on purpose.
std::string errorLines(const std::exception_ptr& error) {
    bool lines = false;
    try {
        std::rethrow_exception(error);
    } catch (const MultiLineUpdaterException&) {
        lines = true;
    } catch (...) {
    }
    return loggable(errorText(error), lines);
}

} // namespace

void UpdateSession::startUpdateProcess() {
    // The bundled certificates are read here, not before the window's first frame.
    prepareTrustStore();
    outcome_.start();
    {
        std::lock_guard lock(mutex_);
        running_ = true;
    }
    try {
        runUpdate();
    } catch (...) {
        try {
            const std::string text = errorLines(std::current_exception());
            log_.write("HATA: " + text);
            log_.flush();
            auto s = screen();
            if (s)
                showStatus("Error: " + text, 0.0);
            else
                noteStatus("Error: " + text);
            // Before the dialog, which may wait for the user as long as the computer runs.
            reportOutcome("failed", kisaHata(text));
            if (s) {
                // Returns when the dialog is gone; in the product its only action ends the process.
                s->showErrorDialog(text);
            }
        } catch (...) {
            // An error while reporting an error has nowhere to go; the lock is still released below.
        }
    }
    finishRun();
}

void UpdateSession::runUpdate() {
    const std::string platform(kPlatformKey);
    status("İşletim sistemi algılanıyor...", 0.0);
    status("İşletim sistemi: " + platform, 0.02);

    const auto workDir = directories_.applicationSupportDirectory();
    ensurePrivateDirectory(workDir);
    openLog(workDir);
    log("WorkDir: " + workDir.string());
    log("OS: " + platform);

    const Settings settings = readSettings(options_.executablePath, options_.machineSettingsFile);
    const SettingsLog settingsLog([this](const std::string& line) { log(line); });
    if (settings.file)
        log("ayarlar.json okunuyor: " + settings.file->string());
    const auto urls = readManifestAddresses(settings, settingsLog).urls;
    {
        std::lock_guard lock(mutex_);
        manifestUrls_ = urls;
    }
    if (urls.empty())
        throw UpdaterException("Denenecek hiçbir güncelleme adresi yok. ayarlar.json içeriğini denetleyin.");
    const auto logLine = [this](const std::string& line) { log(line); };
    ReleaseTrust trust;
    auto keys = loadReleaseKeys(settings, options_.assetsRoot, settingsLog);
    startFromKeptStatement(keys, workDir, logLine);
    trust.keys = keys.keys;
    trust.keysVersion = keys.version;
    trust.workDir = workDir;
    trust.log = logLine;
    if (keys.unusable()) {
        trust.unusableKeys = unusableKeysReason(keys);
        log("Sürüm imzası zorunlu ama kullanılabilir anahtar yok; hiçbir adresten sürüm bilgisi kabul edilmeyecek (" +
            joined(keys.sources, ", ") + ").");
    } else {
        log(keys.required() ? releaseKeysLine(trust.keys, trust.keysVersion) : kSignatureCheckOffLine);
    }
    admin_ = readAdminSettings(settings, settingsLog);

    InstanceLock acquired = acquireInstanceLock(workDir, *this);
    {
        std::lock_guard lock(mutex_);
        lock_ = std::move(acquired);
    }
    cleanupStaleTempFiles(workDir, *this, recordedRuntimeTree(workDir));
    settleAsideFiles(recordedFiles(workDir), *this);
    SignerHandOver judged(workDir, options_.timings.finalWaitUpdate, *this);
    if (const auto end = judgeReleaseOnTrial(judged, workDir, *this)) {
        handedOver(*end);
        return;
    }
    settleKeptRelease(workDir, *this);
    if (admin_.holdUpdates) {
        startHeld(workDir);
        return;
    }
    if (!trust.keys.empty()) {
        trust.now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        trust.newestAccepted = plausibleNewestAccepted(readNewestAccepted(workDir, logLine), trust.now, logLine);
    }

    HttpClient client(options_.proxies);
    status("Sürüm bilgisi alınıyor...", 0.05);
    std::vector<std::string> failures;
    const auto manifest = fetchFirstManifest(client, urls, trust, failures);
    if (manifest) {
        updateComponents(*manifest, workDir, client);
        return;
    }

    if (!cevrimdisiBaslat(workDir, failures, *this))
        throw MultiLineUpdaterException("Sürüm bilgisi hiçbir adresten alınamadı (" + std::to_string(urls.size()) +
                                        " adres denendi):\n" + joined(failures, "\n"));
    log_.flush();
    reportOutcome("offline");
    std::this_thread::sleep_for(options_.timings.finalWaitOffline);
    requestExit(0);
}

std::optional<VersionManifest> UpdateSession::fetchFirstManifest(HttpClient& client,
                                                                 const std::vector<std::string>& urls,
                                                                 ReleaseTrust& trust,
                                                                 std::vector<std::string>& failures) {
    const std::string n = std::to_string(urls.size());
    for (std::size_t i = 0; i < urls.size(); ++i) {
        const std::string& url = urls[i];
        const std::string label = std::to_string(i + 1) + "/" + n;
        status("Sürüm bilgisi alınıyor (" + label + ")...", 0.05);
        log("Manifest denemesi " + label + ": " + url);
        for (const auto& line : routeLogLines(url, client.routeFor(url)))
            log(line);
        try {
            auto fetched = fetchManifest(client, url, options_.timings, trust);
            {
                std::lock_guard lock(mutex_);
                activeManifestUrl_ = url;
            }
            if (fetched.published)
                log("Sürüm imzası doğrulandı: " + signatureUrl(url) + " (anahtar " + fetched.signingKey +
                    ", yayımlanma " + formatRfc3339Utc(*fetched.published) + ")");
            log("Manifest ALINDI: " + url);
            if (fetched.published)
                recordAcceptedRelease(*fetched.published);
            return std::move(fetched.manifest);
        } catch (...) {
            const auto error = std::current_exception();
            const std::string entry = url + " -> " + kisaHata(errorText(error));
            failures.push_back(entry);
            log("Manifest denemesi " + label + " BAŞARISIZ: " + entry + libraryTextSuffix(error));
        }
    }
    return std::nullopt;
}

// The newest accepted release time only moves forward; a record that cannot be written weakens the rollback
// check for the next start but does not stop this one.
void UpdateSession::recordAcceptedRelease(UtcTime published) {
    const auto workDir = directories_.applicationSupportDirectory();
    try {
        recordNewestAccepted(workDir, published);
    } catch (const std::exception& e) {
        log("Kabul edilen sürüm zamanı kaydedilemedi: " + std::string(e.what()));
    }
}

// The administrator's hold outranks the server: nothing is fetched, the installed signer starts as if current.
void UpdateSession::startHeld(const std::filesystem::path& workDir) {
    log("Güncellemeler ayarlar.json ile durduruldu (holdUpdates); sürüm bilgisi alınmıyor, kurulu sürüm "
        "başlatılıyor.");
    if (!startInstalled(workDir, *this))
        throw UpdaterException("Güncellemeler ayarlar.json ile durduruldu (holdUpdates) ve kullanılabilir kurulu "
                               "sürüm yok. Sistem yöneticinize başvurun.");
    handOver("held");
}

// The signer has been started: the completion status, the final wait, exit code 0.
void UpdateSession::handOver(const char* outcome) {
    status("Güncelleme tamamlandı! Başlatılıyor...", 1.0);
    log_.flush();
    reportOutcome(outcome);
    std::this_thread::sleep_for(options_.timings.finalWaitUpdate);
    requestExit(0);
}

void UpdateSession::handedOver(HandOverEnd end) {
    reportOutcome(end == HandOverEnd::Lived ? "updated" : "fell-back");
    requestExit(0);
}

// With a screen, the process ends there; without one it lives on and the run's end releases the lock.
void UpdateSession::requestExit(int code) {
    if (auto s = screen())
        s->exitProcess(code);
}

void UpdateSession::updateComponents(const VersionManifest& manifest, const std::filesystem::path& workDir,
                                     HttpClient& client) {
    const PlatformRelease& release = manifest.releaseFor(kPlatformKey);
    const AppArtifact& app = release.app;
    const RuntimeArtifact& runtime = release.runtime;
    log("Manifest (" + activeManifestUrl() + ") — app: " + app.id.value_or("-") + " (" + app.file + "), runtime: " +
        runtime.id.value_or("-") + " (" + runtime.executable + ")" + manifestDriverOzeti(release.driver));
    status("Sürüm bilgisi alındı.", 0.1);

    const InstalledState installed = InstalledState::load(workDir);
    if (installed.empty())
        log("installed.json yok/boş — hiçbir bileşen kurulu sayılmıyor.");
    // A computer that is not offered the release keeps a usable installation; one without takes the release,
    // unless the administrator pinned it to another line.
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    if (const auto offer = releaseOffer(release, admin_, workDir, installed, now, *this);
        offer != ReleaseOffer::Offered) {
        if (startInstalled(workDir, *this)) {
            client.close();
            handOver("not-offered");
            return;
        }
        if (offer == ReleaseOffer::Pinned)
            throw UpdaterException("Sunucu, ayarlar.json ile sabitlenen sürüm çizgisinden bir sürüm sunmuyor "
                                   "(pinnedAppId: " +
                                   *admin_.pinnedAppId + ", sunulan app id: " + app.id.value_or("-") +
                                   ") ve kullanılabilir kurulu sürüm yok; hiçbir şey kurulmadı. Sistem "
                                   "yöneticinize başvurun.");
        log("Kullanılabilir kurulu sürüm yok; sürüm yine de kuruluyor.");
    }

    // Every decision is made before anything is downloaded: the runtime's, then each file's.
    ReplacedComponents due;
    if (runtimeUpdateRequired(runtime, installed.runtime, workDir, *this))
        due.insert(Component::Runtime);
    for (const ComponentKind& kind : kComponents)
        if (const FileArtifact* artifact = release.file(kind.component);
            artifact &&
            updateRequired(*artifact, artifact->file, kind.key, installed.digestOf(kind.component), workDir, *this))
            due.insert(kind.component);
    const bool runtimeNeeded = due.contains(Component::Runtime);
    if (!release.driver)
        log("driver: manifestte yok → atlanıyor. Kart sürücüsü ayrıca kurulmuş olmalıdır (kurulum paketi ya "
            "da System32).");

    const bool fresh = !due.empty();
    // Until the new signer has started, the installation it replaces stays within reach, and the new one is on
    // trial.
    const bool kept = fresh && keepInstalledAside(workDir, installed, due, *this);
    TrialMark trial(workDir, *this);
    if (fresh)
        trial.begin(digestsOf(release));

    // What installed.json will say; a failure records whatever has been reached so far. It describes what is on
    // disk: a failed installation leaves the installed runtime and application in place, and so their records.
    InstalledState pending = installed;
    // The files replaced wait aside until installed.json names what took their place.
    std::vector<std::filesystem::path> setAside;
    const auto record = [&] { settleSetAside(setAside, persistInstalledState(workDir, pending, *this), *this); };
    try {
        if (runtimeNeeded) {
            // The new tree's record is written as soon as it is in place, before the tree it replaced is deleted.
            installRuntime(client, runtime, workDir, installed.runtime, options_.timings, *this,
                           [&](const InstalledRuntime& record) {
                               pending.runtime = record;
                               return persistInstalledState(workDir, pending, *this);
                           });
        } else {
            // Kept: the seal it was proven against stays.
            pending.runtime = InstalledRuntime::from(runtime, installed.runtime->seal);
        }
        status(placedStatus(kindOf(Component::Runtime), runtime.executable, runtimeNeeded),
               kindOf(Component::Runtime).progressTo);

        for (const ComponentKind* kind : installOrder()) {
            const FileArtifact* artifact = release.file(kind->component);
            if (!artifact)
                continue;
            const bool needed = due.contains(kind->component);
            try {
                if (needed)
                    if (auto aside = installFile(client, *artifact, artifact->file, workDir, kind->progressFrom,
                                                 options_.timings, *this))
                        setAside.push_back(std::move(*aside));
                *pending.file(kind->component) = InstalledFile::from(*artifact);
                status(placedStatus(*kind, artifact->file, needed), kind->progressTo);
            } catch (...) {
                if (kind->onFailure == FailurePolicy::FailsRun)
                    throw;
                log(std::string(kind->displayName) +
                    " kurulamadı, ajan yine de başlatılıyor: " + errorText(std::current_exception()));
                status("⚠ " + std::string(kind->displayName) + " kurulamadı; uygulama açılıyor.", kind->progressTo);
                pending.file(kind->component)->reset();
            }
        }
    } catch (...) {
        record();
        if (fresh)
            trial.end();
        if (kept)
            dropKeptRelease(workDir, *this);
        throw;
    }
    record();

    status("Kurulum doğrulandı.", 0.92);
    status("Uygulama başlatılıyor...", 0.95);
    if (fresh) {
        ReleaseDigests tried = digestsOf(release);
        if (pending.runtime->seal)
            tried.runtimeSeal = pending.runtime->seal;
        handedOver(
            SignerHandOver(workDir, options_.timings.finalWaitUpdate, *this).watch(pending, tried, kept, &client));
        return;
    }
    launchApp(workDir, runtime.executable, app.file, *this);
    client.close();
    handOver("current");
}

} // namespace velaron
