/*
 * Reads the administrator's two update settings and decides whether an app id falls under a pin.
 * readAdminSettings starts from defaults that restrict nothing and changes a setting once its
 * value has passed its checks, so one bad value leaves the other setting in force.
 */
#include "core/release/admin_settings.h"

#include "core/errors.h"
#include "core/release/manifest.h"
#include "core/text.h"
#include "core/utf8.h"

#include <stdexcept>

namespace velaron {

namespace {

// Same bound as the address list's reader.
constexpr std::size_t kMaxSettingsBytes = 1 << 20;

Json readDocument(const std::filesystem::path& file) {
    const auto bytes = readLocalFile(file, kMaxSettingsBytes);
    if (!isValidUtf8(bytes))
        throw std::runtime_error("dosya geçerli UTF-8 değil");
    return Json::parse(bytes);
}

// Treats an explicit null like a missing key, so neither is logged. The pointer refers into
// `document` and is valid as long as that is.
const Json* present(const Json& document, const char* key) {
    const auto it = document.find(key);
    return it == document.end() || it->is_null() ? nullptr : &*it;
}

void skipped(const LogFunction& log, const char* key, const char* expected, const Json& value) {
    log(std::string("ayarlar.json: ") + key + " " + expected + " (bulunan: " + turkishTypeName(value) +
        ") \u2014 ATLANDI.");
}

} // namespace

AdminSettings readAdminSettings(const std::optional<std::filesystem::path>& settingsFile, const LogFunction& log) {
    AdminSettings settings;
    if (!settingsFile)
        return settings;
    Json document;
    try {
        document = readDocument(*settingsFile);
    } catch (...) {
        log("ayarlar.json okunamadı (" + errorText(std::current_exception()) +
            "); holdUpdates ve pinnedAppId uygulanmıyor.");
        // Nothing has been assigned yet, so this returns both settings off.
        return settings;
    }
    if (!document.is_object())
        return settings; // the address list has said so

    if (const Json* hold = present(document, "holdUpdates")) {
        if (hold->is_boolean())
            settings.holdUpdates = hold->get<bool>();
        else
            skipped(log, "holdUpdates", "true ya da false olmalı", *hold);
    }
    if (const Json* pin = present(document, "pinnedAppId")) {
        // A pin of blanks alone is skipped: kept as an empty string, it would match no ordinary
        // app id.
        if (!pin->is_string())
            skipped(log, "pinnedAppId", "metin olmalı", *pin);
        else if (auto text = trim(pin->get_ref<const std::string&>()); !text.empty())
            settings.pinnedAppId = std::move(text);
        else
            log("ayarlar.json: pinnedAppId boş \u2014 ATLANDI.");
    }
    return settings;
}

bool pinAccepts(const std::string& pin, const std::optional<std::string>& appId) {
    if (!appId)
        return false;
    // The dot keeps a pin from matching half a name: "com.a" accepts "com.a" and "com.a.b" but not
    // "com.ab".
    return *appId == pin || (appId->size() > pin.size() && appId->starts_with(pin) && (*appId)[pin.size()] == '.');
}

} // namespace velaron
