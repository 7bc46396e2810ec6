#include "core/state/installation_proof.h"

#include "core/errors.h"
#include "core/runtime_staging.h"
#include "core/state/file_integrity.h"
#include "core/state/runtime_seal.h"

namespace velaron {

namespace {

// Why a file whose digest was recorded is not the recorded one; none when it is. `digest` gets what was read.
std::optional<std::string> fileDefect(const std::string& name, const std::string& path, const std::string& recorded,
                                      std::string& digest) {
    if (!presentAndNotEmpty(path))
        return name + " yok ya da 0 bayt (" + path + ")";
    FileIntegrity integrity;
    try {
        integrity = checkFileIntegrity(path, recorded);
    } catch (const std::exception& e) {
        return name + " okunamadı (" + kisaHata(e) + ")";
    }
    digest = integrity.digest;
    if (!integrity.matches)
        return name + " özeti installed.json ile uyuşmuyor (diskte " + integrity.digest + ", kayıtta " + recorded + ")";
    return std::nullopt;
}

std::optional<std::string> runtimeDefect(const std::filesystem::path& workDir, const InstalledRuntime& runtime) {
    if (!runtime.seal)
        return "runtime kaydında mühür yok (" + resolveWorkPath(workDir, runtime.executable) + ")";
    const auto top = runtimeTopFolder(runtime.executable).value_or("");
    if (const auto difference = checkRuntimeSeal(workDir, top, *runtime.seal))
        return "runtime mühürle uyuşmuyor (" + resolveWorkPath(workDir, difference->path) + ": " + difference->reason +
               ")";
    return std::nullopt;
}

// Leaves jarDigest empty, so a failed proof carries no digest.
InstallationProof failed(std::string defect) {
    return {std::move(defect), {}};
}

} // namespace

std::optional<std::string> missingRecords(const InstalledState& installed) {
    if (installed.app && installed.runtime)
        return std::nullopt;
    return std::string("installed.json eksik (app kaydı: ") + (installed.app ? "true" : "false") +
           ", runtime kaydı: " + (installed.runtime ? "true" : "false") + ")";
}

std::optional<std::string> missingFiles(const std::filesystem::path& workDir, const InstalledState& installed) {
    const std::string java = resolveWorkPath(workDir, installed.runtime->executable);
    if (!presentAndNotEmpty(java))
        return "yorumlayıcı yok ya da 0 bayt (" + java + ")";
    const std::string jar = resolveWorkPath(workDir, installed.app->file);
    if (!presentAndNotEmpty(jar))
        return "jar yok ya da 0 bayt (" + jar + ")";
    return std::nullopt;
}

InstallationProof proveInstallation(const std::filesystem::path& workDir, const InstalledState& installed) {
    try {
        if (auto defect = missingRecords(installed))
            return failed(std::move(*defect));
        if (auto defect = missingFiles(workDir, installed))
            return failed(std::move(*defect));
        std::string jarDigest;
        if (auto defect =
                fileDefect("jar", resolveWorkPath(workDir, installed.app->file), installed.app->sha256, jarDigest))
            return failed(std::move(*defect));
        if (auto defect = runtimeDefect(workDir, *installed.runtime))
            return failed(std::move(*defect));
        std::string driverDigest;
        if (installed.driver)
            if (auto defect = fileDefect("kart sürücüsü", resolveWorkPath(workDir, installed.driver->file),
                                         installed.driver->sha256, driverDigest))
                return failed(std::move(*defect));
        return {std::nullopt, jarDigest};
    } catch (const std::exception& e) {
        return failed(kisaHata(e));
    }
}

} // namespace velaron
