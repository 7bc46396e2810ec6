/*
 * Stores the newest accepted key statement in the work directory and lets a later run start from
 * it. keepKeyStatement writes the copy, readKeptKeyStatement parses it again, and
 * startFromKeptStatement weighs it against the configured key set by version.
 */
#include "core/release/kept_key_statement.h"

#include "core/durable.h"
#include "core/errors.h"
#include "core/own_files.h"
#include "core/release/release_keys.h"
#include "core/text.h"

namespace velaron {

std::filesystem::path keptKeyStatementPath(const std::filesystem::path& workDir) {
    return workDir / kKeptKeyStatementName;
}

std::optional<KeyStatement> readKeptKeyStatement(const std::filesystem::path& workDir, const LogFunction& log) {
    const auto path = keptKeyStatementPath(workDir);
    try {
        std::error_code ec;
        // symlink_status does not follow links, so a dangling link goes on to the read instead of
        // passing silently as absent.
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
            return std::nullopt;
        return parseKeyStatement(readLocalFile(path, kMaxKeyStatementBytes));
    } catch (...) {
        log(std::string(kKeptKeyStatementName) + " okunamadı (" + errorText(std::current_exception()) +
            "); saklanan anahtar beyanı yok sayılıyor.");
    }
    return std::nullopt;
}

void keepKeyStatement(const std::filesystem::path& workDir, std::string_view text) {
    // The temporary stands in the same directory, as a rename cannot cross file systems; its
    // unique suffix keeps two runs from writing to one file.
    replaceFileDurably(keptKeyStatementPath(workDir),
                       workDir / (std::string(kKeptKeyStatementName) + "." + uniqueTempSuffix() + ".part"), text);
}

void startFromKeptStatement(ReleaseKeys& keys, const std::filesystem::path& workDir, const LogFunction& log) {
    const auto kept = readKeptKeyStatement(workDir, log);
    if (!kept)
        return;
    const auto path = keptKeyStatementPath(workDir).string();
    // The path is recorded before the versions are compared, so it counts as a source even when
    // its keys are not used.
    keys.sources.push_back(path);
    // On a tie the kept statement wins: configured 3 and kept 3 uses the kept keys, configured 4
    // and kept 3 leaves `keys` as configured.
    if (kept->version < keys.version) {
        log("Paketteki ya da ayarlar.json'daki anahtar sürümü " + std::to_string(keys.version) +
            ", saklanan anahtar beyanından (sürüm " + std::to_string(kept->version) + ") yeni; o kullanılıyor.");
        return;
    }
    keys.keys = kept->keys;
    keys.version = kept->version;
    log("Saklanan anahtar beyanı kullanılıyor (sürüm " + std::to_string(kept->version) + "): " + path);
}

} // namespace velaron
