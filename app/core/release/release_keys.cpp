#include "core/release/release_keys.h"

#include "core/errors.h"
#include "core/release/manifest.h"
#include "core/text.h"
#include "core/utf8.h"

#include <algorithm>
#include <stdexcept>

namespace velaron {

namespace {

// Same bound as the address list's reader: a settings file is a few hundred bytes.
constexpr std::size_t kMaxSettingsBytes = 1 << 20;
// A .pub file is two short lines.
constexpr std::size_t kMaxKeyFileBytes = 4 * 1024;

void addOnce(std::vector<MinisignPublicKey>& keys, const MinisignPublicKey& key) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end())
        keys.push_back(key);
}

std::string reasonOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const UpdaterException& e) {
        return e.message();
    } catch (...) {
        return errorText(error);
    }
}

void readSettingsKeys(std::vector<MinisignPublicKey>& keys, const LogFunction& log,
                      const std::function<std::filesystem::path()>& executablePath,
                      const std::filesystem::path& machineSettings) {
    std::optional<Json> document;
    try {
        const auto path = settingsFilePath(executablePath(), machineSettings);
        const auto status = std::filesystem::status(path);
        if (!std::filesystem::exists(status) || std::filesystem::is_directory(status))
            return; // the address list already says the file is missing
        const auto bytes = readLocalFile(path, kMaxSettingsBytes);
        if (!isValidUtf8(bytes))
            throw std::runtime_error("dosya geçerli UTF-8 değil");
        document = Json::parse(bytes);
    } catch (...) {
        log("ayarlar.json okunamadı (" + errorText(std::current_exception()) + "); releaseKeys kullanılamıyor.");
        return;
    }
    if (!document->is_object())
        return;
    const auto list = document->find("releaseKeys");
    if (list == document->end() || list->is_null())
        return;
    if (!list->is_array()) {
        log("ayarlar.json: releaseKeys bir dizi değil \u2014 ATLANDI.");
        return;
    }
    for (const auto& entry : *list) {
        if (!entry.is_string()) {
            log("ayarlar.json: releaseKeys içinde metin olmayan girdi atlandı.");
            continue;
        }
        const auto& written = entry.get_ref<const std::string&>();
        try {
            addOnce(keys, parseMinisignPublicKey(written));
        } catch (...) {
            log("ayarlar.json: \"" + written + "\" geçerli bir minisign açık anahtarı değil (" +
                reasonOf(std::current_exception()) + ") \u2014 ATLANDI.");
        }
    }
}

void readBundledKeys(std::vector<MinisignPublicKey>& keys, const std::filesystem::path& directory,
                     const LogFunction& log) {
    std::vector<std::filesystem::path> files;
    try {
        if (!std::filesystem::is_directory(directory))
            return;
        for (const auto& entry : std::filesystem::directory_iterator(directory))
            if (entry.path().extension() == ".pub")
                files.push_back(entry.path());
    } catch (...) {
        log(directory.string() + " okunamadı (" + errorText(std::current_exception()) + ").");
        return;
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        try {
            addOnce(keys, parseMinisignPublicKeyFile(readLocalFile(file, kMaxKeyFileBytes)));
        } catch (...) {
            log(file.string() + " geçerli bir minisign açık anahtarı değil (" + reasonOf(std::current_exception()) +
                ") \u2014 ATLANDI.");
        }
    }
}

} // namespace

std::filesystem::path releaseKeysDirectory(const std::filesystem::path& assetsRoot) {
    return assetsRoot / "assets" / "release-keys";
}

std::vector<MinisignPublicKey> loadReleaseKeys(const std::filesystem::path& assetsRoot, const LogFunction& log,
                                               const std::function<std::filesystem::path()>& executablePath,
                                               const std::filesystem::path& machineSettings) {
    std::vector<MinisignPublicKey> keys;
    readSettingsKeys(keys, log, executablePath, machineSettings);
    if (!assetsRoot.empty()) // a session without a program folder (tests) has no bundled keys
        readBundledKeys(keys, releaseKeysDirectory(assetsRoot), log);
    return keys;
}

std::string releaseKeysLine(const std::vector<MinisignPublicKey>& keys) {
    std::string ids;
    for (const auto& key : keys) {
        if (!ids.empty())
            ids += ", ";
        ids += keyIdText(key.keyId);
    }
    return "Güvenilen sürüm anahtarları (" + std::to_string(keys.size()) + " adet): " + ids;
}

} // namespace velaron
