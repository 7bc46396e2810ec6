/*
 * Turns the hold and pin members of settings already read into AdminSettings, and tests app ids
 * against a pin. Each member is judged on its own, so a mistake in one is logged and leaves the
 * other in force. The overload that takes a file reads it first and passes the result on.
 */
#include "core/settings/admin_settings.h"

#include "core/text.h"

namespace velaron {

namespace {

// A JSON null counts as absent: the setting stays off and no line is logged.
const Json* present(const std::optional<Json>& member) {
    return member && !member->is_null() ? &*member : nullptr;
}

void skipped(const SettingsLog& log, const char* key, const char* expected, const Json& value) {
    log.problem(std::string("ayarlar.json: ") + key + " " + expected + " (bulunan: " + turkishTypeName(value) +
                ") \u2014 ATLANDI.");
}

} // namespace

AdminSettings readAdminSettings(const Settings& settings, const SettingsLog& log) {
    AdminSettings admin;
    if (!settings.file)
        return admin;
    if (settings.form == SettingsForm::unreadable || settings.form == SettingsForm::undecodable ||
        settings.form == SettingsForm::unparsable) {
        log.problem("ayarlar.json okunamadı (" + settings.problem + "); holdUpdates ve pinnedAppId uygulanmıyor.");
        return admin;
    }
    if (settings.form != SettingsForm::read)
        return admin; // the address list has said so

    if (const Json* hold = present(settings.holdUpdates)) {
        if (hold->is_boolean())
            admin.holdUpdates = hold->get<bool>();
        else
            skipped(log, "holdUpdates", "true ya da false olmalı", *hold);
    }
    if (const Json* pin = present(settings.pinnedAppId)) {
        if (!pin->is_string())
            skipped(log, "pinnedAppId", "metin olmalı", *pin);
        else if (auto text = trim(pin->get_ref<const std::string&>()); !text.empty())
            admin.pinnedAppId = std::move(text);
        else
            log.problem("ayarlar.json: pinnedAppId boş \u2014 ATLANDI.");
    }
    return admin;
}

AdminSettings readAdminSettings(const std::optional<std::filesystem::path>& settingsFile, const LogFunction& log) {
    if (!settingsFile)
        return {};
    return readAdminSettings(readSettingsFile(*settingsFile), SettingsLog(log));
}

bool pinAccepts(const std::string& pin, const std::optional<std::string>& appId) {
    if (!appId)
        return false;
    // The dot keeps a pin from matching part of a segment: the pin "tr.imza" (7 characters) takes
    // "tr.imza.test", whose character at index 7 is '.', but not "tr.imzalar", where it is 'l'.
    return *appId == pin || (appId->size() > pin.size() && appId->starts_with(pin) && (*appId)[pin.size()] == '.');
}

} // namespace velaron
