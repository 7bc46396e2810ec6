#include "core/run/settings_check.h"

#include "core/release/address_list.h"
#include "core/release/kept_key_statement.h"
#include "core/release/release_keys.h"
#include "core/settings/admin_settings.h"
#include "core/shown_text.h"
#include "core/text.h"
#include "core/transfer/proxy_service.h"

namespace velaron {

namespace {

struct Findings {
    Settings settings;
    ManifestAddresses addresses;
    ReleaseKeys keys;
    AdminSettings admin;
    ProxySourceDescription proxy;
    std::vector<std::string> problems;
};

const char* formName(SettingsForm form) {
    switch (form) {
    case SettingsForm::unknownFolder:
        return "unknownFolder";
    case SettingsForm::missing:
        return "missing";
    case SettingsForm::unreadable:
        return "unreadable";
    case SettingsForm::undecodable:
        return "undecodable";
    case SettingsForm::unparsable:
        return "unparsable";
    case SettingsForm::notObject:
        return "notObject";
    case SettingsForm::read:
        break;
    }
    return "read";
}

std::filesystem::path assetsRootOf(const std::filesystem::path& program) {
#if defined(VELARON_PLATFORM_MACOS)
    return program.parent_path().parent_path() / "Resources";
#else
    return program.parent_path();
#endif
}

Findings find(const SettingsCheckSetup& setup) {
    const auto executablePath = setup.executablePath ? setup.executablePath : currentExecutablePath;
    Findings found;
    found.settings = readSettings(executablePath, setup.machineSettingsFile);
    // The run's own lines go nowhere: the check shows what they say.
    const SettingsLog log([](const std::string&) {}, &found.problems);
    found.addresses = readManifestAddresses(found.settings, log);
    std::filesystem::path assets = setup.assetsRoot;
    if (assets.empty()) {
        try {
            assets = assetsRootOf(executablePath());
        } catch (...) {
            // Without the program's folder there are no bundled keys to find; the file line says why.
        }
    }
    found.keys = loadReleaseKeys(found.settings, assets, log);
    // The set this user's runs have accepted through the update channel; its state is no settings mistake.
    if (!setup.workDir.empty())
        startFromKeptStatement(found.keys, setup.workDir, [](const std::string&) {});
    found.admin = readAdminSettings(found.settings, log);
    // Read as the run reads it, without asking libproxy, which would fetch a PAC file.
    found.proxy = describeProxySource();
    found.problems.insert(found.problems.end(), found.proxy.problems.begin(), found.proxy.problems.end());
    return found;
}

std::string fileLine(const Findings& found, const SettingsCheckSetup& setup) {
    const Settings& s = found.settings;
    const std::string encoding = s.encoding.empty() || s.encoding == "UTF-8" ? "" : ", " + s.encoding;
    switch (s.form) {
    case SettingsForm::unknownFolder:
        return "Ayar dosyası: programın klasörü bulunamadı (" + s.problem + ")";
    case SettingsForm::missing:
        return "Ayar dosyası: yok (" + s.looked.string() +
               (setup.machineSettingsFile.empty() || s.looked == setup.machineSettingsFile
                    ? ""
                    : " ve " + setup.machineSettingsFile.string()) +
               " bulunamadı)";
    case SettingsForm::notObject:
        return "Ayar dosyası: " + s.looked.string() + " kullanılamıyor (bir JSON nesnesi değil" + encoding + ")";
    case SettingsForm::read:
        return "Ayar dosyası: " + s.looked.string() + " okundu" + (encoding.empty() ? "" : " (" + s.encoding + ")");
    default:
        return "Ayar dosyası: " + s.looked.string() + " okunamadı (" + s.problem + encoding + ")";
    }
}

std::string signatureLine(const ReleaseKeys& keys) {
    if (keys.unusable())
        return "Sürüm imzası: zorunlu ama kullanılabilir anahtar yok (" + joined(keys.sources, ", ") +
               "); hiçbir adresten sürüm bilgisi kabul edilmez";
    if (!keys.required())
        return "Sürüm imzası: denetlenmiyor (ayarlar.json \"releaseKeys\" ya da assets/release-keys/*.pub yok)";
    return "Sürüm imzası: zorunlu (" + joined(keys.sources, ", ") + "); " + releaseKeysLine(keys.keys, keys.version);
}

std::string proxyLine(const Findings& found) {
    return "Vekil sunucu: " + found.proxy.text;
}

std::string linesOf(const Findings& found, const SettingsCheckSetup& setup) {
    std::vector<std::string> lines{fileLine(found, setup)};
    const char* from = found.addresses.fromSettings ? "ayarlar.json" : "gömülü liste";
    for (const auto& url : found.addresses.urls)
        lines.push_back("Adres: " + url + " (" + from + ")");
    lines.push_back(signatureLine(found.keys));
    lines.push_back(std::string("holdUpdates: ") +
                    (found.admin.holdUpdates ? "evet (hiçbir şey indirilmez; kurulu uygulama başlatılır)" : "hayır"));
    lines.push_back("pinnedAppId: " + found.admin.pinnedAppId.value_or("yok"));
    lines.push_back(proxyLine(found));
    for (const auto& problem : found.problems)
        lines.push_back("Sorun: " + problem);
    lines.push_back(found.problems.empty() ? "Sonuç: sorun yok"
                                           : "Sonuç: " + std::to_string(found.problems.size()) + " sorun");
    // Answers are pasted into tickets and fleet reports: no address password or token, as in updater.log.
    for (auto& line : lines)
        line = loggable(line);
    return joined(lines, "\n") + "\n";
}

std::string jsonOf(const Findings& found) {
    const Settings& s = found.settings;
    Json file{{"path", s.looked.string()}, {"state", formName(s.form)}};
    if (!s.encoding.empty())
        file["encoding"] = s.encoding;
    if (!s.problem.empty())
        file["problem"] = loggable(s.problem);
    Json addresses = Json::array();
    for (const auto& url : found.addresses.urls)
        addresses.push_back(
            {{"url", shownAddress(url)}, {"from", found.addresses.fromSettings ? "settings" : "built-in"}});
    Json keyIds = Json::array();
    for (const auto& key : found.keys.keys)
        keyIds.push_back(keyIdText(key.keyId));
    Json proxy{{"source", proxySourceKindName(found.proxy.kind)}};
    if (!found.proxy.origin.empty())
        proxy["origin"] = found.proxy.origin;
    if (!found.proxy.address.empty())
        proxy["address"] = found.proxy.address;
    Json problems = Json::array();
    for (const auto& problem : found.problems)
        problems.push_back(loggable(problem));
    const Json document{
        {"file", file},
        {"addresses", addresses},
        {"signatures",
         {{"required", found.keys.required()},
          {"usable", !found.keys.unusable()},
          {"keysVersion", found.keys.version},
          {"keys", keyIds},
          {"sources", found.keys.sources}}},
        {"holdUpdates", found.admin.holdUpdates},
        {"pinnedAppId", found.admin.pinnedAppId ? Json(*found.admin.pinnedAppId) : Json(nullptr)},
        {"proxy", proxy},
        {"problems", problems},
        {"ok", found.problems.empty()},
    };
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace

SettingsCheckResult checkSettings(const SettingsCheckSetup& setup) {
    const Findings found = find(setup);
    return {setup.json ? jsonOf(found) : linesOf(found, setup), found.problems.empty() ? 0 : 1};
}

} // namespace velaron
