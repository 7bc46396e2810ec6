#include "core/transfer/proxy_service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace velaron;

namespace {

// Sets the proxy variables of one case and clears every other one; puts the old values back.
class ProxyEnvironment {
public:
    explicit ProxyEnvironment(const std::map<std::string, std::string>& values) {
        for (const char* name : kNames) {
            if (const char* old = std::getenv(name))
                saved_[name] = old;
            ::unsetenv(name);
        }
        for (const auto& [name, value] : values)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~ProxyEnvironment() {
        for (const char* name : kNames)
            ::unsetenv(name);
        for (const auto& [name, value] : saved_)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    ProxyEnvironment(const ProxyEnvironment&) = delete;
    ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

private:
    static constexpr const char* kNames[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY",
                                             "all_proxy",   "ALL_PROXY",   "no_proxy",   "NO_PROXY"};
    std::map<std::string, std::string> saved_;
};

TEST(EnvironmentProxyService, AnswersPerAddressFromTheEnvironment) {
    const std::string url = "https://guncelleme.velaron.example/imza/version.json";
    struct {
        const char* name;
        std::map<std::string, std::string> environment;
        std::string url;
        std::optional<std::string> expected;
    } cases[] = {
        {"nothing set", {}, url, std::nullopt},
        {"https_proxy", {{"https_proxy", "http://vekil:3128"}}, url, "http://vekil:3128"},
        {"HTTPS_PROXY", {{"HTTPS_PROXY", "http://VEKIL:3128"}}, url, "http://VEKIL:3128"},
        {"lower case wins", {{"https_proxy", "http://alt:1"}, {"HTTPS_PROXY", "http://ust:2"}}, url, "http://alt:1"},
        {"empty value counts as unset", {{"https_proxy", ""}, {"HTTPS_PROXY", "http://ust:2"}}, url, "http://ust:2"},
        {"all_proxy after https_proxy",
         {{"all_proxy", "socks5h://hepsi:1080"}, {"https_proxy", "http://vekil:3128"}},
         url,
         "http://vekil:3128"},
        {"all_proxy alone", {{"all_proxy", "socks5h://hepsi:1080"}}, url, "socks5h://hepsi:1080"},
        {"ALL_PROXY alone", {{"ALL_PROXY", "http://hepsi:8080"}}, url, "http://hepsi:8080"},
        {"bare host:port is http", {{"https_proxy", "vekil.example:3128"}}, url, "http://vekil.example:3128"},
        {"credentials stay in the answer",
         {{"https_proxy", "http://ali:gizli@vekil:3128"}},
         url,
         "http://ali:gizli@vekil:3128"},
        {"http_proxy is not for https", {{"http_proxy", "http://duz:80"}}, url, std::nullopt},
        {"upper-case HTTP_PROXY is never read",
         {{"HTTP_PROXY", "http://cgi:80"}},
         "http://guncelleme.velaron.example/",
         std::nullopt},
        {"no_proxy domain", {{"https_proxy", "http://vekil:3128"}, {"no_proxy", "velaron.example"}}, url, std::nullopt},
        {"NO_PROXY domain",
         {{"https_proxy", "http://vekil:3128"}, {"NO_PROXY", ".velaron.example"}},
         url,
         std::nullopt},
        {"no_proxy elsewhere",
         {{"https_proxy", "http://vekil:3128"}, {"no_proxy", "localhost,baska.example"}},
         url,
         "http://vekil:3128"},
        {"no_proxy address",
         {{"https_proxy", "http://vekil:3128"}, {"no_proxy", "127.0.0.1"}},
         "https://127.0.0.1:8443/version.json",
         std::nullopt},
        {"unreadable address goes direct", {{"https_proxy", "http://vekil:3128"}}, "https://a b/", std::nullopt},
    };
    for (const auto& c : cases) {
        ProxyEnvironment environment(c.environment);
        EnvironmentProxyService service;
        EXPECT_EQ(service.proxyFor(c.url), c.expected) << c.name;
    }
}

TEST(BypassesProxy, NoProxyListsAsLibcurlReadsThem) {
    struct {
        const char* host;
        const char* noProxy;
        bool expected;
    } cases[] = {
        {"guncelleme.velaron.example", "*", true},
        {"guncelleme.velaron.example", "", false},
        {"guncelleme.velaron.example", "velaron.example", true},
        {"guncelleme.velaron.example", ".velaron.example", true},
        {"guncelleme.velaron.example", "VELARON.EXAMPLE", true},
        {"velaron.example", ".velaron.example", true},
        {"kotuvelaron.example", "velaron.example", false}, // a suffix only counts at a dot
        {"guncelleme.velaron.example", "example.org, velaron.example", true},
        {"guncelleme.velaron.example", "example.org,,", false},
        {"guncelleme.velaron.example", "guncelleme", false},
        {"127.0.0.1", "localhost,127.0.0.1", true},
        {"127.0.0.2", "127.0.0.1", false},
        {"10.1.2.3", "10.0.0.0/8", true},
        {"11.1.2.3", "10.0.0.0/8", false},
        {"192.168.5.9", "192.168.4.0/23", true},
        {"192.168.6.1", "192.168.4.0/23", false},
        {"::1", "[::1]", true},
        {"fd00::5", "fd00::/8", true},
        {"fe80::1", "fd00::/8", false},
        {"10.1.2.3", "10.0.0.0/40", false},
        {"10.1.2.3", "10.0.0.0/x", false},
        {"bin.example", "10.0.0.0/8", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bypassesProxy(c.host, c.noProxy), c.expected) << c.host << " in \"" << c.noProxy << "\"";
}

// Entries with a port name that port only; a trailing dot (a fully qualified name) changes nothing.
TEST(BypassesProxy, PortsAndTrailingDots) {
    struct {
        const char* host;
        const char* port;
        const char* noProxy;
        bool expected;
    } cases[] = {
        {"guncelleme.velaron.example", "443", "guncelleme.velaron.example:443", true},
        {"guncelleme.velaron.example", "8443", "guncelleme.velaron.example:443", false},
        {"guncelleme.velaron.example", "443", "velaron.example:443", true},
        {"guncelleme.velaron.example", "443", ".velaron.example:8443", false},
        {"127.0.0.1", "8443", "127.0.0.1:8443", true},
        {"::1", "443", "[::1]:443", true},
        {"::1", "8443", "[::1]:443", false},
        {"fd00::5", "443", "fd00::5", true}, // an IPv6 address without brackets has no port
        {"guncelleme.velaron.example", "443", "velaron.example.", true},
        {"guncelleme.velaron.example", "443", ".velaron.example.:443", true},
        {"guncelleme.velaron.example.", "443", "velaron.example", true},
        {"velaron.example.", "443", "velaron.example", true},
        {"kotuvelaron.example", "443", "velaron.example.", false},
        {"guncelleme.velaron.example", "443", ".", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bypassesProxy(c.host, c.noProxy, c.port), c.expected)
            << c.host << ":" << c.port << " in \"" << c.noProxy << "\"";
}

// Every text derived from a proxy address passes one scrubber: the raw string becomes its shown form and no
// user name or password is left, also in strings that are not well-formed URLs.
TEST(ProxySecrets, ScrubbedFromEveryText) {
    struct {
        std::string proxy;
        std::string shown; // withoutCredentials
    } cases[] = {
        {"http://alice:S3cretPw@vekil.example:3128", "http://vekil.example:3128"},
        {"http://alice:S3c#retPw@vekil.example:3128", "http://vekil.example:3128"},
        {"http://alice:123#S3cretPw@vekil.example:3128", "http://vekil.example:3128"},
        {"http://alice:S3c retPw@vekil.example:3128", "http://vekil.example:3128"},
        {"HTP://alice:S3cretPw@vekil.example:3128", "htp://vekil.example:3128"},
        {"http://alice:S3cretPw@[::1:3128", "http://[::1:3128"},
        {"http://alice:S3cretPw@vekil.example:99999", "http://vekil.example:99999"},
        {"http://alice:S3cretPw@", "(okunamayan vekil sunucu adresi)"},
        {"alice:S3cretPw@vekil.example:3128/x", "vekil.example:3128"},
        {"http://alice:S3cr%65tPw@vekil.example:3128", "http://vekil.example:3128"},
        {"http://alice:S3c@retPw@vekil.example:3128", "http://vekil.example:3128"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proxy);
        EXPECT_EQ(withoutCredentials(c.proxy), c.shown);
        // libcurl's own words for a string it cannot read, and parts of it it may quote.
        const std::string quoted = "Unsupported proxy syntax in '" + c.proxy + "'";
        EXPECT_EQ(scrubProxySecrets(quoted, c.proxy), "Unsupported proxy syntax in '" + c.shown + "'");
        for (const std::string text : {"proxy user alice password S3cretPw", "auth alice:S3cretPw failed",
                                       "login S3cr%65tPw / S3c#retPw / S3c retPw / S3c@retPw"}) {
            const auto scrubbed = scrubProxySecrets(text, c.proxy);
            EXPECT_EQ(scrubbed.find("alice"), std::string::npos) << scrubbed;
        }
    }
    EXPECT_EQ(scrubProxySecrets("auth alice:S3c#retPw failed, S3c#retPw", "http://alice:S3c#retPw@v:1"),
              "auth *** failed, ***");
    EXPECT_EQ(scrubProxySecrets("user S3cretPw", "http://alice:S3cr%65tPw@v:1"), "user ***");
    // Without credentials there is nothing to hide, and a short user name does not garble the text.
    EXPECT_EQ(scrubProxySecrets("Failed to connect to vekil port 3128", "http://vekil:3128"),
              "Failed to connect to vekil port 3128");
    EXPECT_EQ(scrubProxySecrets("a user named al, password gizli", "http://al:gizli@vekil:3128"),
              "a user named al, password ***");
}

TEST(ProxyLogLine, NamesTheWayWithoutCredentials) {
    const std::string url = "https://guncelleme.velaron.example/version.json";
    struct {
        std::optional<std::string> proxy;
        std::string expected;
    } cases[] = {
        {std::nullopt, "Bağlantı: " + url + " → doğrudan (vekil sunucu yok)"},
        {"http://vekil:3128", "Bağlantı: " + url + " → vekil sunucu http://vekil:3128"},
        {"http://ali:gizli@vekil:3128", "Bağlantı: " + url + " → vekil sunucu http://vekil:3128"},
        {"http://ali@vekil.example", "Bağlantı: " + url + " → vekil sunucu http://vekil.example"},
        {"socks5h://ali:p%40ss@[fd00::1]:1080", "Bağlantı: " + url + " → vekil sunucu socks5h://[fd00::1]:1080"},
        // Not a URL uriparser reads (a bare "@" in the password): everything before the last "@" still goes.
        {"http://ali:p@ss w@vekil:3128", "Bağlantı: " + url + " → vekil sunucu http://vekil:3128"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(proxyLogLine(url, c.proxy), c.expected) << c.proxy.value_or("(direct)");
}

// What libcurl would take as a proxy and what it would misread: a value that fails here is refused, never used.
TEST(IsProxyAddress, AcceptsOnlyWhatIsAProxyAddress) {
    struct {
        const char* proxy;
        bool expected;
    } cases[] = {
        {"http://vekil.example:3128", true},
        {"http://vekil.example:3128/", true},
        {"http://vekil.example", true},
        {"HTTP://VEKIL.EXAMPLE:3128", true},
        {"https://vekil.example:443", true},
        {"socks4://vekil:1080", true},
        {"socks4a://vekil:1080", true},
        {"socks5://vekil:1080", true},
        {"socks5h://ali:p%40ss@[fd00::1]:1080", true},
        {"http://ali:gizli@127.0.0.1:3128", true},
        {"vekil.example:3128", true}, // libcurl's reading: http
        {"htp:/bad::proxy@x", false}, // read by libcurl as http://x
        {"htp://vekil:3128", false},
        {"ftp://vekil:21", false},
        {"socks://vekil:1080", false}, // which version is not said
        {"http://vekil:0", false},
        {"http://vekil:65535", true},
        {"http://vekil:65536", false},
        {"http://vekil:99999", false},
        {"http://vekil:3128x", false},
        {"http://vekil:3128/yol", false},
        {"http://vekil:3128?a=1", false},
        {"http://vekil:3128#parca", false},
        {"http://ali:S3c#retPw@vekil:3128", false},
        {"http://ali:S3c retPw@vekil:3128", false},
        {"http://ali:S3c@ret@vekil:3128", false},
        {"http://ali:gizli@[::1:3128", false},
        {"ali:gizli@", false},
        {"http://", false},
        {"http://:3128", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isProxyAddress(c.proxy), c.expected) << c.proxy;
}

// A malformed variable is not used: the request goes direct, and the log says which variable was refused
// without its secrets.
TEST(EnvironmentProxyService, RefusesAValueThatIsNoProxyAddress) {
    const std::string url = "https://guncelleme.velaron.example/version.json";
    const std::string direct = "Bağlantı: " + url + " → doğrudan (vekil sunucu yok)";
    struct {
        std::map<std::string, std::string> environment;
        std::vector<std::string> lines;
    } cases[] = {
        {{{"https_proxy", "htp:/bad::proxy@x"}},
         {"Vekil sunucu adresi okunamadı, kullanılmıyor (ortam değişkeni https_proxy): x", direct}},
        {{{"HTTPS_PROXY", "http://alice:S3cretPw@vekil.example:99999"}},
         {"Vekil sunucu adresi okunamadı, kullanılmıyor (ortam değişkeni HTTPS_PROXY): http://vekil.example:99999",
          direct}},
        {{{"all_proxy", "http://alice:S3c#retPw@vekil.example:3128"}},
         {"Vekil sunucu adresi okunamadı, kullanılmıyor (ortam değişkeni all_proxy): http://vekil.example:3128",
          direct}},
        // The first variable set is the environment's answer: a broken one is not replaced by the next.
        {{{"https_proxy", "ftp://vekil:21"}, {"all_proxy", "http://hepsi:8080"}},
         {"Vekil sunucu adresi okunamadı, kullanılmıyor (ortam değişkeni https_proxy): ftp://vekil:21", direct}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.front());
        ProxyEnvironment environment(c.environment);
        EnvironmentProxyService service;
        EXPECT_EQ(service.proxyFor(url), std::nullopt);
        const auto lines = routeLogLines(url, service.routeFor(url));
        EXPECT_EQ(lines, c.lines);
        for (const auto& line : lines) {
            EXPECT_EQ(line.find("alice"), std::string::npos) << line;
            EXPECT_EQ(line.find("S3c"), std::string::npos) << line;
        }
    }
}

TEST(RouteLogLines, NameWhereTheRouteCameFrom) {
    const std::string url = "https://guncelleme.velaron.example/version.json";
    ProxyRoute desktop;
    desktop.proxy = "http://ali:gizli@vekil:3128";
    desktop.source = ProxySource::Desktop;
    ProxyRoute timedOut;
    timedOut.source = ProxySource::Desktop;
    timedOut.desktopTimedOut = true;
    ProxyRoute refusedByDesktop;
    refusedByDesktop.source = ProxySource::Desktop;
    refusedByDesktop.refused = {{"ftp://ali:gizli@vekil:21", "masaüstünün vekil sunucu ayarı"}};
    struct {
        const char* name;
        ProxyRoute route;
        std::vector<std::string> lines;
    } cases[] = {
        {"the desktop's proxy",
         desktop,
         {"Bağlantı: " + url + " → vekil sunucu http://vekil:3128 (masaüstünün vekil sunucu ayarından)"}},
        {"no answer in time",
         timedOut,
         {"Masaüstünün vekil sunucu ayarı zamanında okunamadı (PAC dosyası ya da WPAD yanıt vermedi).",
          "Bağlantı: " + url + " → doğrudan (vekil sunucu yok)"}},
        {"refused from the desktop",
         refusedByDesktop,
         {"Vekil sunucu adresi okunamadı, kullanılmıyor (masaüstünün vekil sunucu ayarı): ftp://vekil:21",
          "Bağlantı: " + url + " → doğrudan (vekil sunucu yok)"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(routeLogLines(url, c.route), c.lines) << c.name;
}

} // namespace
