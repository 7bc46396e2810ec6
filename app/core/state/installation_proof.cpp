/*
 * Checks an installation on disk against its record and returns the first defect found, or the
 * jar's digest when there is none. Cheap presence tests come before the hashing of the jar and the
 * check of the runtime tree, and the driver comes last. Exceptions become defects, so callers have
 * one result to look at.
 */
#include "core/state/installation_proof.h"

#include "core/errors.h"
#include "core/runtime_staging.h"
#include "core/state/file_integrity.h"
#include "core/state/runtime_seal.h"

namespace velaron {

namespace {

// Why a file whose digest was recorded is not the recorded one; none when it is.
std::optional<std::string> fileDefect(const std::string& name, const std::string& path, const std::string& recorded) {
    // Tested first so that a missing or empty file gets its own reason instead of a read error or
    // a digest mismatch.
    if (!presentAndNotEmpty(path))
        return name + " yok ya da 0 bayt (" + path + ")";
    FileIntegrity integrity;
    try {
        integrity = checkFileIntegrity(path, recorded);
    } catch (const std::exception& e) {
        return name + " okunamadı (" + kisaHata(e) + ")";
    }
    if (!integrity.matches)
        return name + " özeti installed.json ile uyuşmuyor (diskte " + integrity.digest + ", kayıtta " + recorded + ")";
    return std::nullopt;
}

// Leaves jarDigest empty, so a failed proof carries no digest.
InstallationProof failed(std::string defect) {
    return {std::move(defect), {}};
}

} // namespace

InstallationProof proveInstallation(const std::filesystem::path& workDir, const InstalledState& installed,
                                    ProofRules rules) {
    try {
        if (!installed.app || !installed.runtime)
            return failed(std::string("installed.json eksik (app kaydı: ") + (installed.app ? "true" : "false") +
                          ", runtime kaydı: " + (installed.runtime ? "true" : "false") + ")");
        const std::string java = resolveWorkPath(workDir, installed.runtime->executable);
        if (!presentAndNotEmpty(java))
            return failed("yorumlayıcı yok ya da 0 bayt (" + java + ")");
        const std::string jar = resolveWorkPath(workDir, installed.app->file);
        if (!presentAndNotEmpty(jar))
            return failed("jar yok ya da 0 bayt (" + jar + ")");
        // Not done through fileDefect, which gives back only a reason: the digest read here is
        // also part of the successful result.
        FileIntegrity integrity;
        try {
            integrity = checkFileIntegrity(jar, installed.app->sha256);
        } catch (const std::exception& e) {
            return failed("jar okunamadı (" + kisaHata(e) + ")");
        }
        if (!integrity.matches)
            return failed("jar özeti installed.json ile uyuşmuyor (diskte " + integrity.digest + ", kayıtta " +
                          installed.app->sha256 + ")");
        // A recorded seal is checked whatever the rules say; sealRequired only decides whether a
        // record without one is a defect.
        if (installed.runtime->seal) {
            const auto top = runtimeTopFolder(installed.runtime->executable).value_or("");
            if (const auto difference = checkRuntimeSeal(workDir, top, *installed.runtime->seal))
                return failed("runtime mühürle uyuşmuyor (" + resolveWorkPath(workDir, difference->path) + ": " +
                              difference->reason + ")");
        } else if (rules.sealRequired) {
            return failed("runtime kaydında mühür yok (" + java + ")");
        }
        // A release may have no driver, so a missing driver record is not a defect even when the
        // rule is on.
        if (rules.driver && installed.driver)
            if (auto defect = fileDefect("kart sürücüsü", resolveWorkPath(workDir, installed.driver->file),
                                         installed.driver->sha256))
                return failed(std::move(*defect));
        return {std::nullopt, integrity.digest};
    } catch (const std::exception& e) {
        // Catches what the inner handlers do not, such as an exception from the seal check, and
        // reports it as a defect.
        return failed(kisaHata(e));
    }
}

} // namespace velaron
