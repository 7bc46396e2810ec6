// Where a run's proxy would come from, read the way the run reads it, without asking libproxy (which would
// fetch a PAC file) and without any network.
#include "core/transfer/proxy_service.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

namespace velaron {

namespace {

// The few GSettings calls, looked up in GIO when first asked for: the program does not load GIO for a run.
struct GSettingsCalls {
    void* (*schemaSourceGetDefault)();
    void* (*schemaSourceLookup)(void*, const char*, int);
    void (*schemaUnref)(void*);
    void* (*settingsNewFull)(void*, void*, const char*);
    char* (*getString)(void*, const char*);
    int (*getInt)(void*, const char*);
    void (*objectUnref)(void*);
    void (*free)(void*);
};

template <class Function>
bool find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

const GSettingsCalls* gsettings() {
    static std::once_flag once;
    static GSettingsCalls calls{};
    static bool loaded = false;
    std::call_once(once, [] {
        void* gio = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL); // kept: GIO keeps its back-end loaded
        loaded = gio != nullptr && find(gio, "g_settings_schema_source_get_default", calls.schemaSourceGetDefault) &&
                 find(gio, "g_settings_schema_source_lookup", calls.schemaSourceLookup) &&
                 find(gio, "g_settings_schema_unref", calls.schemaUnref) &&
                 find(gio, "g_settings_new_full", calls.settingsNewFull) &&
                 find(gio, "g_settings_get_string", calls.getString) && find(gio, "g_settings_get_int", calls.getInt) &&
                 find(gio, "g_object_unref", calls.objectUnref) && find(gio, "g_free", calls.free);
    });
    return loaded ? &calls : nullptr;
}

// One GSettings schema's strings and numbers, read once; empty when the schema is not installed.
class GnomeSchema {
public:
    explicit GnomeSchema(const char* id) : calls_(gsettings()) {
        void* source = calls_ ? calls_->schemaSourceGetDefault() : nullptr;
        void* schema = source ? calls_->schemaSourceLookup(source, id, 1) : nullptr;
        if (schema == nullptr)
            return;
        settings_ = calls_->settingsNewFull(schema, nullptr, nullptr);
        calls_->schemaUnref(schema);
    }
    ~GnomeSchema() {
        if (settings_ != nullptr)
            calls_->objectUnref(settings_);
    }
    GnomeSchema(const GnomeSchema&) = delete;
    GnomeSchema& operator=(const GnomeSchema&) = delete;

    bool found() const { return settings_ != nullptr; }
    std::string text(const char* key) const {
        char* value = calls_->getString(settings_, key);
        std::string out = value ? value : "";
        calls_->free(value);
        return out;
    }
    int number(const char* key) const { return calls_->getInt(settings_, key); }

private:
    const GSettingsCalls* calls_;
    void* settings_ = nullptr;
};

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The desktops libproxy 0.4 reads the settings of, as it recognises them.
bool gnomeSession() {
    const std::string session = variable("DESKTOP_SESSION");
    return !variable("GNOME_DESKTOP_SESSION_ID").empty() || session == "gnome" || session == "gnome-wayland";
}

// libproxy asks KDE's own kreadconfig5 (or kreadconfig) for the setting, through the shell's search path.
bool onPath(const std::string& program) {
    std::string path = variable("PATH").empty() ? "/usr/bin:/bin" : variable("PATH");
    for (std::size_t start = 0; start <= path.size();) {
        const auto end = std::min(path.find(':', start), path.size());
        const std::filesystem::path candidate = std::filesystem::path(path.substr(start, end - start)) / program;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

bool kdeSession() {
    return !variable("KDE_FULL_SESSION").empty() && (onPath("kreadconfig5") || onPath("kreadconfig"));
}

using Kind = ProxySourceDescription::Kind;

void describeGnome(ProxySourceDescription& out) {
    const GnomeSchema proxy("org.gnome.system.proxy");
    if (!proxy.found())
        return;
    out.origin = "GNOME";
    const std::string mode = proxy.text("mode");
    if (mode == "manual") {
        for (const char* kind : {"https", "socks"}) {
            const GnomeSchema schema((std::string("org.gnome.system.proxy.") + kind).c_str());
            if (!schema.found() || schema.text("host").empty())
                continue;
            out.kind = Kind::DesktopManual;
            out.address = std::string(kind == std::string("https") ? "http" : "socks5h") + "://" + schema.text("host") +
                          ":" + std::to_string(schema.number("port"));
            return;
        }
    } else if (mode == "auto") {
        out.address = proxy.text("autoconfig-url");
        out.kind = out.address.empty() ? Kind::DesktopWpad : Kind::DesktopPac;
    }
}

// KDE keeps the choice in kioslaverc: [Proxy Settings] ProxyType 1 by hand, 2 a PAC file, 3 WPAD.
void describeKde(ProxySourceDescription& out) {
    const std::string home =
        variable("XDG_CONFIG_HOME").empty() ? variable("HOME") + "/.config" : variable("XDG_CONFIG_HOME");
    std::ifstream file(std::filesystem::path(home) / "kioslaverc");
    std::map<std::string, std::string> keys;
    bool inGroup = false;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inGroup = line == "[Proxy Settings]";
        } else if (const auto equals = line.find('='); inGroup && equals != std::string::npos) {
            keys[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    out.origin = "KDE";
    const std::string type = keys["ProxyType"];
    if (type == "1" && !keys["httpsProxy"].empty()) {
        std::string address = keys["httpsProxy"];
        // KDE writes "http://host 3128".
        if (const auto blank = address.rfind(' '); blank != std::string::npos)
            address[blank] = ':';
        out.kind = Kind::DesktopManual;
        out.address = withoutCredentials(address);
    } else if (type == "2") {
        out.kind = Kind::DesktopPac;
        out.address = keys["Proxy Config Script"];
    } else if (type == "3") {
        out.kind = Kind::DesktopWpad;
    }
}

std::string textOf(const ProxySourceDescription& d) {
    switch (d.kind) {
    case Kind::Environment:
        return "ortam değişkeni " + d.origin + ": " + d.address +
               (d.noProxy.empty() ? "" : " (no_proxy: " + d.noProxy + ")");
    case Kind::DesktopManual:
        return "masaüstü ayarı (" + d.origin + ", elle girilmiş): " + d.address;
    case Kind::DesktopPac:
        return "masaüstü ayarı (" + d.origin + ", PAC dosyası): " + d.address;
    case Kind::DesktopWpad:
        return "masaüstü ayarı (" + d.origin + ", WPAD: PAC dosyası ağda aranır)";
    case Kind::Direct:
        break;
    }
    return d.origin.empty() ? "yok; istekler doğrudan gider"
                            : "yok (" + d.origin + " ayarında vekil sunucu yok); istekler doğrudan gider";
}

} // namespace

const char* proxySourceKindName(ProxySourceDescription::Kind kind) {
    switch (kind) {
    case Kind::Environment:
        return "environment";
    case Kind::DesktopManual:
        return "desktop-manual";
    case Kind::DesktopPac:
        return "desktop-pac";
    case Kind::DesktopWpad:
        return "desktop-wpad";
    case Kind::Direct:
        break;
    }
    return "direct";
}

ProxySourceDescription describeProxySource() {
    ProxySourceDescription out;
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        const std::string value = variable(name);
        if (value.empty())
            continue;
        if (!isProxyAddress(value)) {
            out.problems.push_back(refusedProxyLogLine({value, std::string("ortam değişkeni ") + name}));
            break;
        }
        out.kind = Kind::Environment;
        out.origin = name;
        out.address = withoutCredentials(value.find("://") == std::string::npos ? "http://" + value : value);
        out.noProxy = variable("no_proxy").empty() ? variable("NO_PROXY") : variable("no_proxy");
        out.text = textOf(out);
        return out;
    }
    if (gnomeSession())
        describeGnome(out);
    else if (kdeSession())
        describeKde(out);
    out.text = textOf(out);
    return out;
}

} // namespace velaron
