#include "core/transfer/proxy_service.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

using namespace velaron;
using namespace velaron::testing;

namespace {

using Kind = ProxySourceDescription::Kind;

Kind kindNamed(const std::string& name) {
    for (const Kind kind : {Kind::Direct, Kind::Environment, Kind::DesktopManual, Kind::DesktopPac, Kind::DesktopWpad})
        if (name == proxySourceKindName(kind))
            return kind;
    throw std::runtime_error("no kind named " + name);
}

struct Described {
    Kind kind = Kind::Direct;
    std::string text;
    std::string problems; // one per line
};

// GIO picks its settings back-end and folder once per process: each case asks in a child of its own, with the
// case's environment and nothing else of the test's.
Described describedWith(const std::map<std::string, std::string>& environment) {
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("no pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        ::clearenv();
        for (const auto& [name, value] : environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        const auto d = describeProxySource();
        std::string out = std::string(proxySourceKindName(d.kind)) + "\n" + d.text + "\n";
        for (const auto& problem : d.problems)
            out += problem + "\n";
        const ssize_t written = ::write(fds[1], out.data(), out.size());
        ::_exit(written == static_cast<ssize_t>(out.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the child did not answer: " + out);
    Described d;
    const auto first = out.find('\n');
    const auto second = out.find('\n', first + 1);
    d.kind = kindNamed(out.substr(0, first));
    d.text = out.substr(first + 1, second - first - 1);
    d.problems = out.substr(second + 1);
    return d;
}

TEST(DescribeProxySource, SaysWhereTheProxyWouldComeFrom) {
    TempDir dir;
    const auto config = dir / "config";
    writeFile(config / "glib-2.0/settings/keyfile", "");
    const auto gnome = [&](const std::string& name, const std::string& keyfile) {
        const auto folder = dir / name;
        writeFile(folder / "glib-2.0/settings/keyfile", keyfile);
        return std::map<std::string, std::string>{{"XDG_CONFIG_HOME", folder.string()},
                                                  {"GSETTINGS_BACKEND", "keyfile"},
                                                  {"GNOME_DESKTOP_SESSION_ID", "this-is-deprecated"}};
    };
    const auto kde = [&](const std::string& name, const std::string& kioslaverc) {
        const auto folder = dir / name;
        writeFile(folder / "kioslaverc", kioslaverc);
        return std::map<std::string, std::string>{
            {"XDG_CONFIG_HOME", folder.string()}, {"KDE_FULL_SESSION", "true"}, {"PATH", "/usr/bin:/bin"}};
    };
    const auto with = [](std::map<std::string, std::string> base, const std::map<std::string, std::string>& more) {
        for (const auto& [name, value] : more)
            base[name] = value;
        return base;
    };
    const std::string manual = "[system/proxy]\nmode='manual'\n[system/proxy/https]\nhost='vekil.example'\nport=3128\n";
    const std::string pac = "[system/proxy]\nmode='auto'\nautoconfig-url='http://wpad.example/proxy.pac'\n";
    struct {
        const char* name;
        std::map<std::string, std::string> environment;
        Kind kind;
        std::string text;
        std::string problems;
    } cases[] = {
        {"nothing", {}, Kind::Direct, "yok; istekler doğrudan gider", ""},
        {"https_proxy",
         {{"https_proxy", "http://ali:gizli@vekil:3128"}, {"no_proxy", "localhost"}},
         Kind::Environment,
         "ortam değişkeni https_proxy: http://vekil:3128 (no_proxy: localhost)",
         ""},
        {"bare all_proxy",
         {{"ALL_PROXY", "vekil:8080"}},
         Kind::Environment,
         "ortam değişkeni ALL_PROXY: http://vekil:8080",
         ""},
        {"the environment before the desktop", with(gnome("g1", manual), {{"https_proxy", "http://cevre:3128"}}),
         Kind::Environment, "ortam değişkeni https_proxy: http://cevre:3128", ""},
        {"GNOME by hand", gnome("g2", manual), Kind::DesktopManual,
         "masaüstü ayarı (GNOME, elle girilmiş): http://vekil.example:3128", ""},
        {"GNOME PAC file", gnome("g3", pac), Kind::DesktopPac,
         "masaüstü ayarı (GNOME, PAC dosyası): http://wpad.example/proxy.pac", ""},
        {"GNOME WPAD", gnome("g4", "[system/proxy]\nmode='auto'\n"), Kind::DesktopWpad,
         "masaüstü ayarı (GNOME, WPAD: PAC dosyası ağda aranır)", ""},
        {"GNOME none", gnome("g5", "[system/proxy]\nmode='none'\n"), Kind::Direct,
         "yok (GNOME ayarında vekil sunucu yok); istekler doğrudan gider", ""},
        // libproxy reads GNOME's settings only in a session it recognises as GNOME.
        {"GNOME settings outside a GNOME session",
         {{"XDG_CONFIG_HOME", (dir / "g2").string()}, {"GSETTINGS_BACKEND", "keyfile"}},
         Kind::Direct,
         "yok; istekler doğrudan gider",
         ""},
        {"a malformed variable is refused and the desktop counts",
         with(gnome("g6", pac), {{"https_proxy", "htp://ali:gizli@vekil:3128"}}), Kind::DesktopPac,
         "masaüstü ayarı (GNOME, PAC dosyası): http://wpad.example/proxy.pac",
         "Vekil sunucu adresi okunamadı, kullanılmıyor (ortam değişkeni https_proxy): htp://vekil:3128\n"},
        {"KDE by hand", kde("k1", "[Proxy Settings]\nProxyType=1\nhttpsProxy=http://vekil.example 3128\n"),
         Kind::DesktopManual, "masaüstü ayarı (KDE, elle girilmiş): http://vekil.example:3128", ""},
        {"KDE PAC file",
         kde("k2",
             "[Genel]\nProxyType=1\n[Proxy Settings]\nProxy Config Script=http://wpad.example/p.pac\nProxyType=2\n"),
         Kind::DesktopPac, "masaüstü ayarı (KDE, PAC dosyası): http://wpad.example/p.pac", ""},
        {"KDE WPAD", kde("k3", "[Proxy Settings]\nProxyType=3\n"), Kind::DesktopWpad,
         "masaüstü ayarı (KDE, WPAD: PAC dosyası ağda aranır)", ""},
        {"KDE none", kde("k4", "[Proxy Settings]\nProxyType=0\n"), Kind::Direct,
         "yok (KDE ayarında vekil sunucu yok); istekler doğrudan gider", ""},
        // libproxy reads KDE's setting with KDE's own kreadconfig5.
        {"KDE without kreadconfig5",
         with(kde("k5", "[Proxy Settings]\nProxyType=3\n"), {{"PATH", dir.path().string()}}), Kind::Direct,
         "yok; istekler doğrudan gider", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Described d = describedWith(c.environment);
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.text, c.text);
        EXPECT_EQ(d.problems, c.problems);
    }
}

} // namespace
