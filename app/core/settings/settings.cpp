#include "core/settings/settings.h"

#include "core/errors.h"
#include "core/settings/settings_keys.h"
#include "core/settings/settings_text.h"
#include "core/text.h"

namespace velaron {

namespace {

// A settings file is a few hundred bytes; anything past this is not ours.
constexpr std::size_t kMaxSettingsBytes = 1 << 20;

std::optional<Json>* knownMember(Settings& settings, const std::string& key) {
    if (key == "manifestUrls")
        return &settings.manifestUrls;
    if (key == "manifestUrl")
        return &settings.manifestUrl;
    if (key == "releaseKeys")
        return &settings.releaseKeys;
    if (key == "releaseKeysVersion")
        return &settings.releaseKeysVersion;
    if (key == "holdUpdates")
        return &settings.holdUpdates;
    if (key == "pinnedAppId")
        return &settings.pinnedAppId;
    return nullptr;
}

void takeMembers(Settings& settings, const Json& document) {
    for (const auto& [key, value] : document.items()) {
        if (auto* member = knownMember(settings, key))
            *member = value;
        else
            settings.unknownKeys.push_back({key, keySettingMeant(key)});
    }
}

void readContent(Settings& settings, const std::string& bytes) {
    const auto text = decodeSettingsText(bytes);
    settings.encoding = text.encoding;
    // Read also as bytes without their NULs: a UTF-32 file, or UTF-16 taken in the wrong order, still shows
    // its key settings there.
    std::string withoutNuls = bytes;
    std::erase(withoutNuls, '\0');
    settings.mentionsKeySetting = mentionsKeySetting(text.text) || mentionsKeySetting(withoutNuls);
    if (text.problem) {
        settings.form = SettingsForm::undecodable;
        settings.problem = *text.problem;
        return;
    }
    Json document;
    try {
        document = parseJsonOnce(text.text, "");
    } catch (const DuplicateMemberError& e) {
        // Which of the two values counts is not known: as unreadable as a file that cannot be opened.
        settings.form = SettingsForm::unreadable;
        settings.problem = e.what();
        return;
    } catch (...) {
        settings.form = SettingsForm::unparsable;
        settings.problem = errorText(std::current_exception());
        return;
    }
    if (!document.is_object()) {
        settings.form = SettingsForm::notObject;
        return;
    }
    takeMembers(settings, document);
    settings.form = SettingsForm::read;
}

} // namespace

Settings readSettings(const std::function<std::filesystem::path()>& executablePath,
                      const std::filesystem::path& machineWide) {
    std::filesystem::path looked;
    try {
        looked = settingsFilePath(executablePath(), machineWide);
    } catch (...) {
        Settings settings;
        settings.form = SettingsForm::unknownFolder;
        settings.problem = errorText(std::current_exception());
        return settings;
    }
    return readSettingsFile(looked);
}

Settings readSettingsFile(const std::filesystem::path& file) {
    Settings settings;
    settings.looked = file;
    std::error_code ec;
    if (const auto found = std::filesystem::status(file, ec);
        std::filesystem::exists(found) && !std::filesystem::is_directory(found))
        settings.file = file;
    std::string bytes;
    try {
        // A folder under the name does not count as the file.
        const auto status = std::filesystem::status(file);
        if (!std::filesystem::exists(status) || std::filesystem::is_directory(status))
            return settings;
        bytes = readLocalFile(file, kMaxSettingsBytes);
    } catch (...) {
        settings.form = SettingsForm::unreadable;
        settings.problem = errorText(std::current_exception());
        return settings;
    }
    readContent(settings, bytes);
    return settings;
}

} // namespace velaron
