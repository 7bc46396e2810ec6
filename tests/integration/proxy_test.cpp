#include "core/housekeeping/directory_provider.h"
#include "core/release/manifest.h"
#include "core/run/update_session.h"
#include "core/transfer/desktop_proxy_service.h"
#include "core/transfer/download.h"
#include "core/transfer/http_client.h"
#include "core/transfer/proxy_service.h"
#include "support/https_server.h"
#include "support/nginx_server.h"
#include "support/test_support.h"
#include "support/tinyproxy.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <regex>
#include <thread>

extern char** environ;

using namespace velaron;
using namespace velaron::testing;
using namespace std::chrono_literals;

namespace {

// Sets (or, with nullopt, clears) proxy variables for one test and puts the old values back.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_)
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

std::map<std::string, std::optional<std::string>> proxyVariables(const std::optional<std::string>& httpsProxy,
                                                                 const std::optional<std::string>& noProxy) {
    return {{"https_proxy", httpsProxy}, {"HTTPS_PROXY", std::nullopt}, {"all_proxy", std::nullopt},
            {"ALL_PROXY", std::nullopt}, {"no_proxy", noProxy},         {"NO_PROXY", std::nullopt}};
}

// libcurl's words for a port that nobody answers, after our own naming of the proxy.
std::string deadProxyPattern(int port) {
    const std::string p = std::to_string(port);
    return "Vekil sunucu http://127\\.0\\.0\\.1:" + p +
           " bağlantıyı sağlamadı: Failed to connect to 127\\.0\\.0\\.1 port " + p +
           " after \\d+ ms: (Couldn't connect to server|Connection refused)";
}

class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        LocalPki::shared().trust();
        manifestServer.server().Get("/version.json", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(manifestBody, "application/json");
        });
        manifestServer.start();
        fileServer.server().Get("/imza.jar", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(data, "application/octet-stream");
        });
        // Cut short after 100000 bytes unless asked for a range (cpp-httplib answers ranges with a 206 itself).
        fileServer.server().Get("/cut/imza.jar", [this](const httplib::Request& req, httplib::Response& res) {
            res.set_header("ETag", "\"v1\"");
            const std::size_t end = req.has_header("Range") ? data.size() : 100'000;
            res.set_content_provider(data.size(), "application/octet-stream",
                                     [this, end](size_t offset, size_t length, httplib::DataSink& sink) {
                                         if (offset >= end)
                                             return false;
                                         sink.write(data.data() + offset, std::min(length, end - offset));
                                         return true;
                                     });
        });
        fileServer.start();
    }

    AppArtifact artifact() const {
        AppArtifact a;
        a.component = Component::App;
        a.url = fileServer.url("/imza.jar");
        a.size = static_cast<std::int64_t>(data.size());
        a.sha256 = sha256Hex(data);
        a.file = "imza.jar";
        return a;
    }

    std::string download(HttpClient& client, const std::string& path = "/imza.jar") {
        AppArtifact a = artifact();
        a.url = fileServer.url(path);
        try {
            downloadVerified(a, client, target, timings, reporter);
            return "";
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    std::string hostPort(const HttpsServer& server) const { return "127.0.0.1:" + std::to_string(server.port()); }

    const std::string manifestBody = R"({"schemaVersion": 1})";
    const std::string data = payload(200'000);
    TempDir dir;
    HttpsServer manifestServer;
    HttpsServer fileServer;
    TransferTimings timings = quickTimings(5000ms, {10ms, 10ms, 10ms});
    RecordingReporter reporter;
    std::filesystem::path target = dir / "imza.jar.part";
};

TEST_F(ProxyTest, ManifestAndArtifactsGoThroughTheProxyWithItsCredentials) {
    Tinyproxy proxy({manifestServer.port(), fileServer.port()}, "ali", "gizli");
    ScopedEnvironment environment(proxyVariables("http://ali:gizli@127.0.0.1:" + std::to_string(proxy.port()), ""));
    HttpClient client;

    const auto manifest = client.get(manifestServer.url("/version.json"), 5000ms);
    EXPECT_EQ(manifest.status, 200);
    EXPECT_EQ(manifest.body, manifestBody);
    ASSERT_EQ(download(client), "");
    EXPECT_EQ(readFile(target), data);

    EXPECT_EQ(proxy.connects(), (std::vector<std::string>{hostPort(manifestServer), hostPort(fileServer)}));
    const auto lines = reporter.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Bağlantı: " + artifact().url + " → vekil sunucu " + proxy.url());
    for (const auto& line : lines)
        EXPECT_EQ(line.find("gizli"), std::string::npos) << line;
}

TEST_F(ProxyTest, ABrokenTransferResumesThroughTheProxy) {
    Tinyproxy proxy({fileServer.port()});
    ScopedEnvironment environment(proxyVariables(proxy.url(), std::nullopt));
    HttpClient client;
    ASSERT_EQ(download(client, "/cut/imza.jar"), "");
    EXPECT_EQ(readFile(target), data);
    const auto lines = reporter.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "İmza uygulaması aktarımı kesildi; 100000 bayttan itibaren sürdürülüyor (1/3)."),
              lines.end());
    // The broken connection is gone: the resumption opened a tunnel of its own.
    EXPECT_EQ(proxy.connects(), (std::vector<std::string>{hostPort(fileServer), hostPort(fileServer)}));
}

TEST_F(ProxyTest, NoProxyAddressesGoDirect) {
    Tinyproxy proxy({manifestServer.port(), fileServer.port()});
    for (const std::string noProxy : {"127.0.0.1", "localhost, 127.0.0.0/8", "*"}) {
        SCOPED_TRACE(noProxy);
        ScopedEnvironment environment(proxyVariables(proxy.url(), noProxy));
        HttpClient client;
        EXPECT_EQ(client.get(manifestServer.url("/version.json"), 5000ms).status, 200);
        ASSERT_EQ(download(client), "");
        std::filesystem::remove(target);
    }
    EXPECT_TRUE(proxy.connects().empty());
    for (const auto& line : reporter.lines())
        EXPECT_EQ(line.rfind("Bağlantı: ", 0), std::string::npos) << line;
}

TEST_F(ProxyTest, AProxyThatFailsOrRefusesFailsTheAddressWithItsName) {
    Tinyproxy open({manifestServer.port(), fileServer.port()}, "ali", "gizli");
    Tinyproxy closed({manifestServer.port()}); // tunnels to the manifest server only
    const int dead = unusedPort();
    const auto prefix = [](int port) { return "Vekil sunucu http://127\\.0\\.0\\.1:" + std::to_string(port); };
    struct {
        const char* name;
        std::string proxy;
        std::string pattern; // the whole error of the download
    } cases[] = {
        {"nobody listens", "http://127.0.0.1:" + std::to_string(dead), deadProxyPattern(dead)},
        {"no tunnel to this port", closed.url(),
         prefix(closed.port()) + " bağlantıyı sağlamadı: CONNECT tunnel failed, response 403"},
        {"wrong password", "http://ali:yanlis@127.0.0.1:" + std::to_string(open.port()),
         prefix(open.port()) + " bağlantıyı sağlamadı: CONNECT tunnel failed, response 401"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment environment(proxyVariables(c.proxy, std::nullopt));
        HttpClient client;
        const std::string error = download(client);
        EXPECT_TRUE(std::regex_match(error, std::regex(c.pattern))) << error;
        EXPECT_EQ(reporter.statuses().back(), "İndirme başarısız: İmza uygulaması");
        EXPECT_FALSE(std::filesystem::exists(target));
        // Nothing arrived, so nothing is resumed.
        for (const auto& line : reporter.lines())
            EXPECT_EQ(line.find("sürdürül"), std::string::npos) << line;
    }
}

// Answers per address from a fixed table, as a host's system settings would.
class TableProxyService final : public ProxyService {
public:
    explicit TableProxyService(std::map<std::string, std::optional<std::string>> ways) : ways_(std::move(ways)) {}
    std::optional<std::string> proxyFor(const std::string& url) override { return ways_.at(url); }

private:
    std::map<std::string, std::optional<std::string>> ways_;
};

TEST_F(ProxyTest, TheRunLogNamesTheWayOfEachManifestAddress) {
    HttpsServer missing;
    missing.start();
    Tinyproxy proxy({missing.port()}, "ali", "gizli");
    const int dead = unusedPort();
    // Folder addresses: the list completes each with "/version.json".
    const std::string viaDead = missing.url("/olu/version.json");
    const std::string viaProxy = missing.url("/vekil/version.json");
    const std::string direct = missing.url("/dogrudan/version.json");
    writeFile(dir / "ayarlar.json", R"({"manifestUrls": [")" + missing.url("/olu") + R"(", ")" + missing.url("/vekil") +
                                        R"(", ")" + missing.url("/dogrudan") + R"("]})");

    const auto work = dir / "work";
    FixedDirectoryProvider directories(work);
    SessionOptions options;
    options.timings = timings;
    options.executablePath = [this] { return dir / "Velaron_e_Imza_Guncelleyici"; };
    options.proxies = std::make_shared<TableProxyService>(std::map<std::string, std::optional<std::string>>{
        {viaDead, "http://127.0.0.1:" + std::to_string(dead)},
        {viaProxy, "http://ali:gizli@127.0.0.1:" + std::to_string(proxy.port())},
        {direct, std::nullopt},
    });
    UpdateSession session(directories, options);
    session.startUpdateProcess();

    const auto lines = logMessages(work / "updater.log");
    const auto at = [&](const std::string& start) {
        const auto it = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.rfind(start, 0) == 0; });
        return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
    };
    const int first = at("Sürüm bilgisi alınıyor (1/3)...");
    ASSERT_GE(first, 0);
    ASSERT_GE(lines.size(), static_cast<std::size_t>(first + 12)) << ::testing::PrintToString(lines);
    std::vector<std::string> attempts(lines.begin() + first, lines.begin() + first + 12);
    // libcurl's own words name the dead port with a time in them: that line is matched whole by pattern.
    const std::string deadEntry = attempts[3];
    const std::string deadPrefix = "Manifest denemesi 1/3 BAŞARISIZ: " + viaDead + " -> ";
    ASSERT_EQ(deadEntry.rfind(deadPrefix, 0), 0u) << deadEntry;
    EXPECT_TRUE(std::regex_match(deadEntry.substr(deadPrefix.size()), std::regex(deadProxyPattern(dead)))) << deadEntry;
    attempts[3] = deadPrefix + "(dead proxy)";
    EXPECT_EQ(attempts, (std::vector<std::string>{
                            "Sürüm bilgisi alınıyor (1/3)...",
                            "Manifest denemesi 1/3: " + viaDead,
                            "Bağlantı: " + viaDead + " → vekil sunucu http://127.0.0.1:" + std::to_string(dead),
                            deadPrefix + "(dead proxy)",
                            "Sürüm bilgisi alınıyor (2/3)...",
                            "Manifest denemesi 2/3: " + viaProxy,
                            "Bağlantı: " + viaProxy + " → vekil sunucu " + proxy.url(),
                            "Manifest denemesi 2/3 BAŞARISIZ: " + viaProxy + " -> sunucu 404 yanıtı döndürdü",
                            "Sürüm bilgisi alınıyor (3/3)...",
                            "Manifest denemesi 3/3: " + direct,
                            "Bağlantı: " + direct + " → doğrudan (vekil sunucu yok)",
                            "Manifest denemesi 3/3 BAŞARISIZ: " + direct + " -> sunucu 404 yanıtı döndürdü",
                        }));
    EXPECT_EQ(proxy.connects(), std::vector<std::string>{hostPort(missing)});
    EXPECT_EQ(readFile(work / "updater.log").find("gizli"), std::string::npos);
}

// A proxy string that is no proxy address is refused with a line of its own and the address goes direct; one
// that is well formed is used. libcurl quotes a string it cannot read whole, password and all: the secret must
// reach no log line, status or dialog, whatever form the string has.
TEST_F(ProxyTest, MalformedProxyStringsAreRefusedAndNeverShowTheirSecret) {
    const std::string url = manifestServer.url("/version.json");
    const std::string refused = "Vekil sunucu adresi okunamadı, kullanılmıyor (ortam değişkeni https_proxy): ";
    const std::string direct = "Bağlantı: " + url + " → doğrudan (vekil sunucu yok)";
    struct {
        std::string proxy;
        std::vector<std::string> lines; // what the log says of the address's route
    } cases[] = {
        {"http://alice:S3c#retPw@127.0.0.1:1", {refused + "http://127.0.0.1:1", direct}}, // "#" in the password
        {"http://alice:S3c retPw@127.0.0.1:1", {refused + "http://127.0.0.1:1", direct}}, // a blank in the password
        {"htp://alice:S3cretPw@127.0.0.1:1", {refused + "htp://127.0.0.1:1", direct}},    // an unknown scheme
        {"http://alice:S3cretPw@[::1:1", {refused + "http://[::1:1", direct}},            // a broken IPv6 literal
        {"http://alice:S3cretPw@127.0.0.1:99999", {refused + "http://127.0.0.1:99999", direct}}, // no such port
        {"alice:S3cretPw@", {refused + "(okunamayan vekil sunucu adresi)", direct}},             // no host at all
        {"socks5h://alice:S3c@ret@127.0.0.1:1", {refused + "socks5h://127.0.0.1:1", direct}},    // a bare "@"
        {"htp:/alice::S3cretPw@x", {refused + "x", direct}}, // libcurl alone would read it as http://x
        // Percent-encoded, well formed: used, and nobody listens there.
        {"http://alice:S3cr%65tPw@127.0.0.1:1", {"Bağlantı: " + url + " → vekil sunucu http://127.0.0.1:1"}},
    };
    writeFile(dir / "ayarlar.json", R"({"manifestUrls": [")" + url + R"("]})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proxy);
        ScopedEnvironment environment(proxyVariables(c.proxy, std::nullopt));
        const auto work = dir / "work";
        std::filesystem::remove_all(work);
        FixedDirectoryProvider directories(work);
        SessionOptions options;
        options.timings = timings;
        options.executablePath = [this] { return dir / "Velaron_e_Imza_Guncelleyici"; };
        auto screen = std::make_shared<RecordingScreen>();
        {
            UpdateSession session(directories, options);
            session.attachScreen(screen);
            session.startUpdateProcess();
        }
        const std::string log = readFile(work / "updater.log");
        const auto lines = logMessages(work / "updater.log");
        const auto tried = std::find(lines.begin(), lines.end(), "Manifest denemesi 1/1: " + url);
        ASSERT_NE(tried, lines.end()) << log;
        ASSERT_GT(lines.end() - tried, static_cast<std::ptrdiff_t>(c.lines.size())) << log;
        EXPECT_EQ(std::vector<std::string>(tried + 1, tried + 1 + static_cast<std::ptrdiff_t>(c.lines.size())),
                  c.lines);
        EXPECT_NE(log.find("Manifest denemesi 1/1 BAŞARISIZ: "), std::string::npos) << log;
        ASSERT_EQ(screen->texts("dialog").size(), 1u);
        std::vector<std::string> shown = {log};
        for (const char* what : {"glitch", "dialog"})
            for (const auto& text : screen->texts(what))
                shown.push_back(text);
        for (const auto& text : shown) {
            EXPECT_EQ(text.find("S3c"), std::string::npos) << text;
            EXPECT_EQ(text.find("alice"), std::string::npos) << text;
        }
    }
}

// Every proxy variable unset and a desktop session of the case's making: GSettings' keyfile back-end in a folder
// of its own (libproxy reads it through its own helper process, which inherits this environment) and GNOME's
// session mark, which libproxy looks for before it reads GNOME's settings.
std::map<std::string, std::optional<std::string>> desktopSession(const std::filesystem::path& config, bool gnome) {
    return {{"https_proxy", std::nullopt},
            {"HTTPS_PROXY", std::nullopt},
            {"all_proxy", std::nullopt},
            {"ALL_PROXY", std::nullopt},
            {"http_proxy", std::nullopt},
            {"HTTP_PROXY", std::nullopt},
            {"no_proxy", std::nullopt},
            {"NO_PROXY", std::nullopt},
            {"DESKTOP_SESSION", std::nullopt},
            {"KDE_FULL_SESSION", std::nullopt},
            {"XDG_CONFIG_HOME", config.string()},
            {"GSETTINGS_BACKEND", "keyfile"},
            {"GNOME_DESKTOP_SESSION_ID", gnome ? std::optional<std::string>("this-is-deprecated") : std::nullopt}};
}

std::string gnomeManual(int port, bool ignoreNothing = true) {
    return "[system/proxy]\nmode='manual'\n" + std::string(ignoreNothing ? "ignore-hosts=@as []\n" : "") +
           "[system/proxy/https]\nhost='127.0.0.1'\nport=" + std::to_string(port) + "\n";
}

std::string gnomePac(const std::string& url) {
    return "[system/proxy]\nmode='auto'\nautoconfig-url='" + url + "'\nignore-hosts=@as []\n";
}

// The desktop's way (GNOME's or KDE's setting by hand, a PAC file they name) carries the manifest and the artifacts
// through the real tinyproxy with no proxy variable set; the environment still comes first, and what the
// desktop does not name goes direct.
TEST_F(ProxyTest, TheDesktopsProxyCarriesTheRequests) {
    Tinyproxy desktopProxy({manifestServer.port(), fileServer.port()});
    Tinyproxy environmentProxy({manifestServer.port(), fileServer.port()});
    HttpServer pacServer;
    std::string pacBody;
    pacServer.server().Get("/proxy.pac", [&pacBody](const httplib::Request&, httplib::Response& res) {
        res.set_content(pacBody, "application/x-ns-proxy-autoconfig");
    });
    pacServer.start();
    const std::string pacUrl = pacServer.url("/proxy.pac");
    const std::string viaDesktop = "PROXY 127.0.0.1:" + std::to_string(desktopProxy.port());
    const std::string desktopLine = " → vekil sunucu " + desktopProxy.url() + " (masaüstünün vekil sunucu ayarından)";
    const std::string environmentLine = " → vekil sunucu " + environmentProxy.url();
    const std::string directLine = " → doğrudan (vekil sunucu yok)";
    enum class Way { Desktop, Environment, Direct };
    struct {
        const char* name;
        std::string keyfile;
        std::string pac;
        bool gnome;
        std::map<std::string, std::optional<std::string>> variables;
        Way way;
        std::vector<std::string> before; // log lines before the route's own
        std::string line;                // the route line after the address
        std::string kioslaverc = "";     // KDE's setting
    } cases[] = {
        {"GNOME's proxy by hand", gnomeManual(desktopProxy.port()), "", true, {}, Way::Desktop, {}, desktopLine},
        {"a PAC file named by GNOME's setting",
         gnomePac(pacUrl),
         "function FindProxyForURL(url, host) { return \"" + viaDesktop + "; DIRECT\"; }",
         true,
         {},
         Way::Desktop,
         {},
         desktopLine},
        // A PAC file, perhaps from anyone on the network, learns no path, query or user information.
        {"a PAC file sees only the scheme, host and port",
         gnomePac(pacUrl),
         "function FindProxyForURL(url, host) { return /^https:\\/\\/127\\.0\\.0\\.1:[0-9]+\\/$/.test(url) ? \"" +
             viaDesktop + "\" : \"DIRECT\"; }",
         true,
         {},
         Way::Desktop,
         {},
         desktopLine},
        {"the environment before the desktop",
         gnomeManual(desktopProxy.port()),
         "",
         true,
         {{"https_proxy", environmentProxy.url()}},
         Way::Environment,
         {},
         environmentLine},
        {"a malformed variable is refused and the desktop counts",
         gnomeManual(desktopProxy.port()),
         "",
         true,
         {{"https_proxy", "htp:/bad::proxy@x"}},
         Way::Desktop,
         {"Vekil sunucu adresi okunamadı, kullanılmıyor (ortam değişkeni https_proxy): x"},
         desktopLine},
        {"the PAC file says DIRECT",
         gnomePac(pacUrl),
         "function FindProxyForURL(url, host) { return \"DIRECT\"; }",
         true,
         {},
         Way::Direct,
         {},
         directLine},
        {"GNOME's own list of hosts reached directly",
         gnomeManual(desktopProxy.port(), false),
         "",
         true,
         {},
         Way::Direct,
         {},
         directLine},
        {"GNOME's settings outside a GNOME session",
         gnomeManual(desktopProxy.port()),
         "",
         false,
         {},
         Way::Direct,
         {},
         directLine},
        // KDE's setting, which libproxy reads with KDE's own kreadconfig5.
        {"KDE's proxy by hand",
         "",
         "",
         false,
         {{"KDE_FULL_SESSION", "true"}},
         Way::Desktop,
         {},
         desktopLine,
         "[Proxy Settings]\nProxyType=1\nhttpsProxy=http://127.0.0.1 " + std::to_string(desktopProxy.port()) + "\n"},
        {"a PAC file named by KDE's setting",
         "",
         "function FindProxyForURL(url, host) { return \"" + viaDesktop + "\"; }",
         false,
         {{"KDE_FULL_SESSION", "true"}},
         Way::Desktop,
         {},
         desktopLine,
         "[Proxy Settings]\nProxyType=2\nProxy Config Script=" + pacUrl + "\n"},
        // libproxy alone would take http_proxy for an https address.
        {"http_proxy is not for https",
         "",
         "",
         false,
         {{"http_proxy", environmentProxy.url()}},
         Way::Direct,
         {},
         directLine},
    };
    std::size_t desktopConnects = 0;
    std::size_t environmentConnects = 0;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto config = dir / ("desktop-" + std::to_string(++n));
        writeFile(config / "glib-2.0/settings/keyfile", c.keyfile);
        writeFile(config / "kioslaverc", c.kioslaverc);
        pacBody = c.pac;
        auto variables = desktopSession(config, c.gnome);
        for (const auto& [name, value] : c.variables)
            variables[name] = value;
        ScopedEnvironment environment(variables);
        const auto logged = static_cast<std::ptrdiff_t>(reporter.lines().size());
        HttpClient client(std::make_shared<DesktopProxyService>());

        const std::string manifestUrl = manifestServer.url("/version.json");
        std::vector<std::string> expected = c.before;
        expected.push_back("Bağlantı: " + manifestUrl + c.line);
        EXPECT_EQ(routeLogLines(manifestUrl, client.routeFor(manifestUrl)), expected);
        const auto manifest = client.get(manifestUrl, 5000ms);
        EXPECT_EQ(manifest.status, 200);
        EXPECT_EQ(manifest.body, manifestBody);
        ASSERT_EQ(download(client), "");
        EXPECT_EQ(readFile(target), data);
        std::filesystem::remove(target);

        if (c.way == Way::Desktop)
            desktopConnects += 2;
        if (c.way == Way::Environment)
            environmentConnects += 2;
        EXPECT_EQ(desktopProxy.connects().size(), desktopConnects);
        EXPECT_EQ(environmentProxy.connects().size(), environmentConnects);
        // The download names its route only when it goes through a proxy.
        const auto lines = reporter.lines();
        const bool named =
            std::find(lines.begin() + logged, lines.end(), "Bağlantı: " + artifact().url + c.line) != lines.end();
        EXPECT_EQ(named, c.way != Way::Direct);
    }
}

// A whole run behind a PAC file: the run's log names the desktop as the route's source.
TEST_F(ProxyTest, ARunBehindAPacFileNamesTheDesktop) {
    Tinyproxy proxy({manifestServer.port()});
    HttpServer pacServer;
    pacServer.server().Get("/proxy.pac", [&proxy](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "function FindProxyForURL(url, host) { return \"PROXY 127.0.0.1:" + std::to_string(proxy.port()) + "\"; }",
            "application/x-ns-proxy-autoconfig");
    });
    pacServer.start();
    const auto config = dir / "desktop";
    writeFile(config / "glib-2.0/settings/keyfile", gnomePac(pacServer.url("/proxy.pac")));
    ScopedEnvironment environment(desktopSession(config, true));
    const std::string url = manifestServer.url("/version.json");
    writeFile(dir / "ayarlar.json", R"({"manifestUrls": [")" + url + R"("]})");
    const auto work = dir / "work";
    FixedDirectoryProvider directories(work);
    SessionOptions options;
    options.timings = timings;
    options.executablePath = [this] { return dir / "Velaron_e_Imza_Guncelleyici"; };
    options.proxies = std::make_shared<DesktopProxyService>();
    {
        UpdateSession session(directories, options);
        session.startUpdateProcess();
    }
    const auto lines = logMessages(work / "updater.log");
    const auto tried = std::find(lines.begin(), lines.end(), "Manifest denemesi 1/1: " + url);
    ASSERT_NE(tried, lines.end()) << ::testing::PrintToString(lines);
    ASSERT_NE(tried + 1, lines.end());
    EXPECT_EQ(*(tried + 1),
              "Bağlantı: " + url + " → vekil sunucu " + proxy.url() + " (masaüstünün vekil sunucu ayarından)");
    EXPECT_EQ(proxy.connects(), std::vector<std::string>{hostPort(manifestServer)});
}

// A PAC server that never answers holds libproxy; the request waits only the service's limit and goes direct,
// and the next address does not wait again while libproxy is still held.
TEST_F(ProxyTest, AHangingPacFileCostsOneLimitAndGoesDirect) {
    std::atomic<bool> released{false};
    std::atomic<int> asked{0};
    HttpServer pacServer;
    pacServer.server().Get("/proxy.pac", [&](const httplib::Request&, httplib::Response& res) {
        ++asked;
        while (!released)
            std::this_thread::sleep_for(10ms);
        res.set_content("function FindProxyForURL(url, host) { return \"DIRECT\"; }",
                        "application/x-ns-proxy-autoconfig");
    });
    pacServer.start();
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = true; }
    } release{released};
    const auto config = dir / "desktop";
    writeFile(config / "glib-2.0/settings/keyfile", gnomePac(pacServer.url("/proxy.pac")));
    ScopedEnvironment environment(desktopSession(config, true));
    HttpClient client(std::make_shared<DesktopProxyService>(300ms));

    const std::string manifestUrl = manifestServer.url("/version.json");
    const std::vector<std::string> expected = {
        "Masaüstünün vekil sunucu ayarı zamanında okunamadı (PAC dosyası ya da WPAD yanıt vermedi).",
        "Bağlantı: " + manifestUrl + " → doğrudan (vekil sunucu yok)"};
    EXPECT_EQ(routeLogLines(manifestUrl, client.routeFor(manifestUrl)), expected);
    EXPECT_EQ(client.get(manifestUrl, 5000ms).status, 200);
    ASSERT_EQ(download(client), "");
    EXPECT_EQ(readFile(target), data);
    const auto lines = reporter.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected.front()), lines.end());
    EXPECT_EQ(asked, 1);
}

} // namespace
