/*
 * Gathers the keys that release signatures are checked against, first from the settings in
 * ayarlar.json, then from the package's assets/release-keys folder. Every reader writes into one
 * ReleaseKeys: usable keys, their version, and in sources each place that asked for signatures,
 * even one that yielded no key. Sources without keys is therefore a distinct outcome, and
 * unusableKeysReason words it. Bad input is logged and skipped so that the other sources still
 * count. The settings must be read first, because a bundled key statement is weighed against the
 * version they declare.
 */
#include "core/release/release_keys.h"

#include "core/errors.h"
#include "core/release/json_text.h"
#include "core/release/manifest.h"
#include "core/text.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace velaron {

namespace {

// A .pub file is two short lines.
constexpr std::size_t kMaxKeyFileBytes = 4 * 1024;
constexpr const char* kSettingsSource = "ayarlar.json \"releaseKeys\"";
// A value quoted in a log line is cut here; keys are about 56 characters.
constexpr std::size_t kMaxQuoted = 80;

// Two keys are equal only when both key id and key bytes match, so keys that share an id but
// differ in bytes are both kept. The first occurrence fixes the position.
void addOnce(std::vector<MinisignPublicKey>& keys, const MinisignPublicKey& key) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end())
        keys.push_back(key);
}

// Rethrows the exception to recover its type, so it needs a non-null pointer; callers pass
// std::current_exception() from inside a catch block.
std::string reasonOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const UpdaterException& e) {
        return e.message();
    } catch (...) {
        return errorText(error);
    }
}

// The JSON text of a value for a log line, cut on a character boundary.
std::string quoted(const Json& value) {
    return jsonForMessage(value, kMaxQuoted);
}

std::string settingSource(const std::string& key) {
    return "ayarlar.json " + quoted(Json(key));
}

// Each unknown top-level key is named; one close to a key setting was meant as it: signatures are required, and
// the setting is named where it leaves no usable key. Returns whether any key setting was meant or present.
bool readTopLevelKeys(ReleaseKeys& out, const Settings& settings, const SettingsLog& log) {
    bool keySetting = settings.releaseKeys || settings.releaseKeysVersion;
    for (const auto& unknown : settings.unknownKeys) {
        // A name that resembles no key setting is only logged; it neither adds a source nor makes
        // signatures required.
        if (unknown.meant.empty()) {
            log.problem("ayarlar.json: bilinmeyen ayar " + quoted(Json(unknown.name)) + " \u2014 yok sayıldı.");
            continue;
        }
        keySetting = true;
        out.sources.push_back(settingSource(unknown.name));
        log.problem("ayarlar.json: bilinmeyen ayar " + quoted(Json(unknown.name)) + " \u2014 \"" + unknown.meant +
                    "\" için yanlış yazılmış sayılıyor; sürüm imzası zorunlu, bu ayar kullanılamıyor.");
    }
    return keySetting;
}

// The source is recorded before the value is judged, so a rejected version still counts as a key
// setting while out.version keeps the value it had.
void readKeysVersion(ReleaseKeys& out, const Json& value, const SettingsLog& log) {
    out.sources.push_back(settingSource("releaseKeysVersion"));
    std::optional<std::int64_t> version;
    // The unsigned test comes first because is_number_integer is also true for unsigned values.
    // The limit is compared as uint64, before the narrowing to int64 could turn a huge number
    // negative. A fraction such as 2.5 matches neither branch and leaves version empty.
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(kMaxKeysVersion))
            version = value.get<std::int64_t>();
    } else if (value.is_number_integer()) {
        version = value.get<std::int64_t>();
    }
    if (version && *version >= kFirstKeysVersion && *version <= kMaxKeysVersion) {
        out.version = *version;
        return;
    }
    log.problem("ayarlar.json: releaseKeysVersion 1 ile " + std::to_string(kMaxKeysVersion) +
                " arasında bir tam sayı olmalı (bulunan: " + quoted(value) + ") \u2014 ATLANDI.");
}

// A bad entry costs only itself: the loop goes on, and the good keys around it are still added.
void readKeyList(ReleaseKeys& out, const Json& list, const SettingsLog& log) {
    out.sources.emplace_back(kSettingsSource);
    if (!list.is_array()) {
        log.problem("ayarlar.json: releaseKeys bir dizi değil (bulunan: " + quoted(list) + ") \u2014 ATLANDI.");
        return;
    }
    if (list.empty())
        log.problem("ayarlar.json: releaseKeys boş bir dizi; içinde anahtar yok.");
    std::size_t index = 0;
    for (const auto& entry : list) {
        // Counts from 1 and includes skipped entries, so in ["key", 5] the number is reported as
        // entry 2.
        ++index;
        if (!entry.is_string()) {
            log.problem("ayarlar.json: releaseKeys içinde metin olmayan girdi (" + std::to_string(index) +
                        ". girdi: " + quoted(entry) + ") \u2014 ATLANDI.");
            continue;
        }
        const auto& written = entry.get_ref<const std::string&>();
        try {
            addOnce(out.keys, parseMinisignPublicKey(written));
        } catch (...) {
            log.problem("ayarlar.json: \"" + written + "\" geçerli bir minisign açık anahtarı değil (" +
                        reasonOf(std::current_exception()) + ") \u2014 ATLANDI.");
        }
    }
}

// Any mention of the key settings asks for signatures, whatever became of it: a typo in the value, a broken file
// or a misspelt key must not turn the check off.
void readSettingsKeys(ReleaseKeys& out, const Settings& settings, const SettingsLog& log) {
    // Sorts the file's states by what can be known: contents that could not be read at all count
    // as a key setting, while text that was read but not parsed counts only if it mentions one.
    switch (settings.form) {
    case SettingsForm::missing:
        return; // the address list already says the file is missing
    case SettingsForm::unknownFolder:
    case SettingsForm::unreadable:
        out.sources.emplace_back(kSettingsSource);
        log.problem("ayarlar.json okunamadı (" + settings.problem +
                    "); \"releaseKeys\" içerip içermediği bilinemediği için sürüm imzası zorunlu sayılıyor.");
        return;
    case SettingsForm::undecodable:
    case SettingsForm::unparsable:
        if (!settings.mentionsKeySetting)
            return;
        out.sources.emplace_back(kSettingsSource);
        log.problem("ayarlar.json okunamadı (" + settings.problem + "); releaseKeys kullanılamıyor.");
        return;
    case SettingsForm::notObject:
    case SettingsForm::read:
        break;
    }
    // A document that is not an object has no top-level keys to read, so it goes straight to the
    // mention check below.
    const bool keySetting = settings.form == SettingsForm::read && readTopLevelKeys(out, settings, log);
    if (!keySetting) {
        // Reached when no top-level field was or resembled a key setting; a mention can still come
        // from elsewhere in the text, for example a nested field.
        if (!settings.mentionsKeySetting)
            return;
        out.sources.emplace_back(kSettingsSource);
        log.problem("ayarlar.json: \"releaseKeys\" geçiyor ama üst düzeyde bu adla bir alan yok (yazımını ve "
                    "büyük/küçük harflerini denetleyin); releaseKeys kullanılamıyor.");
        return;
    }
    if (settings.releaseKeysVersion)
        readKeysVersion(out, *settings.releaseKeysVersion, log);
    if (settings.releaseKeys)
        readKeyList(out, *settings.releaseKeys, log);
}

bool isKeyFileName(const std::filesystem::path& file) {
    // The comparison ignores case, so "A.PUB" counts. A file named just ".pub" does not, since
    // std::filesystem gives it no extension.
    return asciiLower(file.extension().string()) == ".pub";
}

// A statement shipped with the package is as trusted as a bundled key: it is read, not verified. The one of the
// highest version replaces the keys when it is above the declared version.
void readBundledStatements(ReleaseKeys& out, const std::vector<std::filesystem::path>& files, const SettingsLog& log) {
    std::optional<KeyStatement> newest;
    std::filesystem::path newestFile;
    for (const auto& file : files) {
        // Recorded before parsing, so a broken statement still leaves its mark in sources.
        out.sources.push_back(file.string());
        try {
            auto statement = parseKeyStatement(readLocalFile(file, kMaxKeyStatementBytes));
            // A file name without a version compares unequal too. The exception is caught just
            // below, which turns the mismatch into a skipped file.
            if (statement.version != keyStatementVersionOf(file.filename().string()))
                throw UpdaterException("dosya adı başka bir sürüm gösteriyor (beyanın sürümü " +
                                       std::to_string(statement.version) + ")");
            // Strictly greater, so of two statements with the same version the first in sorted
            // order stays.
            if (!newest || statement.version > newest->version) {
                newest = std::move(statement);
                newestFile = file;
            }
        } catch (...) {
            log.problem(file.string() + " kullanılamıyor (" + reasonOf(std::current_exception()) + ") \u2014 ATLANDI.");
        }
    }
    // With a declared version of 3, statements 2 and 5 lead to 5 being used, while a lone
    // statement 3 changes nothing.
    if (!newest || newest->version <= out.version)
        return;
    // Replaces the whole list, including keys from the settings and .pub files, so this has to run
    // after both have been read.
    out.keys = newest->keys;
    out.version = newest->version;
    log.note("Paketteki anahtar beyanı kullanılıyor (anahtar sürümü " + std::to_string(newest->version) +
             "): " + newestFile.string());
}

void readBundledKeys(ReleaseKeys& out, const std::filesystem::path& directory, const SettingsLog& log) {
    std::vector<std::filesystem::path> files, statements;
    try {
        std::error_code ec;
        // symlink_status does not follow links, so a dangling link counts as present; opening it
        // then throws and ends in the catch below. An absent folder returns without adding a
        // source.
        if (!std::filesystem::exists(std::filesystem::symlink_status(directory, ec)))
            return;
        for (const auto& entry : std::filesystem::directory_iterator(directory)) {
            if (isKeyFileName(entry.path()))
                files.push_back(entry.path());
            else if (keyStatementVersionOf(entry.path().filename().string()))
                statements.push_back(entry.path());
        }
    } catch (...) {
        // Keys may lie in it: signatures stay required.
        out.sources.push_back(directory.string());
        log.problem(directory.string() + " okunamadı (" + errorText(std::current_exception()) +
                    "); sürüm imzası zorunlu sayılıyor.");
        // Names gathered before the failure are dropped, so a partly listed folder contributes no
        // keys.
        return;
    }
    // Directory iteration order is unspecified; sorting keeps the key order and the log the same
    // from run to run.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        out.sources.push_back(file.string());
        try {
            addOnce(out.keys, parseMinisignPublicKeyFile(readLocalFile(file, kMaxKeyFileBytes)));
        } catch (...) {
            log.problem(file.string() + " geçerli bir minisign açık anahtarı değil (" +
                        reasonOf(std::current_exception()) + ") \u2014 ATLANDI.");
        }
    }
    std::sort(statements.begin(), statements.end());
    readBundledStatements(out, statements, log);
}

} // namespace

std::filesystem::path releaseKeysDirectory(const std::filesystem::path& assetsRoot) {
    return assetsRoot / "assets" / "release-keys";
}

ReleaseKeys loadReleaseKeys(const Settings& settings, const std::filesystem::path& assetsRoot, const SettingsLog& log) {
    ReleaseKeys keys;
    readSettingsKeys(keys, settings, log);
    if (!assetsRoot.empty()) // a session without a program folder (tests) has no bundled keys
        readBundledKeys(keys, releaseKeysDirectory(assetsRoot), log);
    return keys;
}

ReleaseKeys loadReleaseKeys(const std::filesystem::path& assetsRoot, const LogFunction& log,
                            const std::function<std::filesystem::path()>& executablePath,
                            const std::filesystem::path& machineSettings) {
    return loadReleaseKeys(readSettings(executablePath, machineSettings), assetsRoot, SettingsLog(log));
}

// The version is shown only once it has moved past the first: two keys give "2 adet" at the first
// version and "anahtar sürümü 3, 2 adet" at version 3.
std::string releaseKeysLine(const std::vector<MinisignPublicKey>& keys, std::int64_t version) {
    const std::string count = std::to_string(keys.size()) + " adet";
    return "Güvenilen sürüm anahtarları (" +
           (version == kFirstKeysVersion ? count : "anahtar sürümü " + std::to_string(version) + ", " + count) +
           "): " + keyIdsText(keys);
}

// Meant for the case where sources is filled but keys is empty; it names every source, so the user
// can see which places to correct.
std::string unusableKeysReason(const ReleaseKeys& keys) {
    return "sürüm anahtarı ayarı kullanılamıyor (" + joined(keys.sources, ", ") +
           "): imza doğrulanamadığı için sürüm bilgisi kabul edilmedi";
}

} // namespace velaron
