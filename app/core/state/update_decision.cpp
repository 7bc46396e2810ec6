#include "core/state/update_decision.h"

#include "core/errors.h"
#include "core/runtime_staging.h"
#include "core/state/file_integrity.h"
#include "core/state/runtime_seal.h"

#include <filesystem>

namespace velaron {

namespace {

// The original's file test counts anything but a directory as the file.
std::optional<std::uintmax_t> targetLength(const std::filesystem::path& target) {
    const auto status = std::filesystem::status(target); // absent is no error; anything else goes up
    if (!std::filesystem::exists(status) || std::filesystem::is_directory(status))
        return std::nullopt;
    return std::filesystem::is_regular_file(status) ? std::filesystem::file_size(target) : 0;
}

// Every reason to download again that the record and the target file give; false when the file may stay.
bool dueByRecord(const ReleaseArtifact& artifact, const std::string& targetRelativePath, const std::string& key,
                 const std::optional<std::string>& recordedSha256, const std::filesystem::path& workDir,
                 Reporter& reporter) {
    if (!recordedSha256) {
        reporter.log(key + ": installed.json kaydı yok \u2192 indirilecek.");
        return true;
    }
    if (*recordedSha256 != artifact.sha256) {
        reporter.log(key + ": sha256 değişmiş (" + *recordedSha256 + " \u2192 " + artifact.sha256 +
                     ") \u2192 indirilecek.");
        return true;
    }

    // Trust the record for the content; only check that the file is still there and not empty.
    const auto target = resolveWorkPath(workDir, targetRelativePath);
    const auto length = targetLength(target);
    if (!length) {
        reporter.log(key + ": hedef diskte yok (" + target + ") \u2192 indirilecek.");
        return true;
    }
    if (*length == 0) {
        reporter.log(key + ": hedef 0 bayt (" + target + ") \u2192 yeniden indirilecek.");
        return true;
    }
    // A kept file is read back before it is trusted: a jar changed on disk would otherwise be started unchecked.
    // The runtime's record holds the digest of its archive, which is gone; its tree is checked against its seal.
    if (artifact.component != Component::Runtime) {
        try {
            const FileIntegrity integrity = checkFileIntegrity(target, *recordedSha256);
            if (!integrity.matches) {
                reporter.log(key + ": diskteki dosya installed.json ile uyuşmuyor (diskte " + integrity.digest +
                             ", kayıtta " + *recordedSha256 + ") \u2192 yeniden indirilecek.");
                return true;
            }
        } catch (const std::exception& e) {
            reporter.log(key + ": hedef okunamadı (" + target + ": " + kisaHata(e) + ") \u2192 yeniden indirilecek.");
            return true;
        }
    }
    return false;
}

void logKept(const ReleaseArtifact& artifact, const std::string& key, Reporter& reporter) {
    reporter.log(key + ": güncel (" + artifact.id.value_or("-") + ") \u2192 atlanıyor.");
}

} // namespace

bool updateRequired(const ReleaseArtifact& artifact, const std::string& targetRelativePath, const std::string& key,
                    const std::optional<std::string>& recordedSha256, const std::filesystem::path& workDir,
                    Reporter& reporter) {
    if (dueByRecord(artifact, targetRelativePath, key, recordedSha256, workDir, reporter))
        return true;
    logKept(artifact, key, reporter);
    return false;
}

bool runtimeUpdateRequired(const RuntimeArtifact& artifact, const std::optional<InstalledRuntime>& installed,
                           const std::filesystem::path& workDir, Reporter& reporter) {
    const std::string key = componentKey(Component::Runtime);
    const auto recorded = installed ? std::optional<std::string>(installed->sha256) : std::nullopt;
    if (dueByRecord(artifact, artifact.executable, key, recorded, workDir, reporter))
        return true;
    if (!installed->seal) {
        reporter.log(key + ": installed.json kaydında mühür yok \u2192 yeniden indirilecek.");
        return true;
    }
    const auto top = runtimeTopFolder(installed->executable).value_or("");
    if (const auto difference = checkRuntimeSeal(workDir, top, *installed->seal)) {
        reporter.log(key + ": mühürlü dosya farklı (" + resolveWorkPath(workDir, difference->path) + ": " +
                     difference->reason + ") \u2192 yeniden indirilecek.");
        return true;
    }
    logKept(artifact, key, reporter);
    return false;
}

} // namespace velaron
