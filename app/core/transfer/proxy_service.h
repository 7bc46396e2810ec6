#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velaron {

// Where the answer for an address came from; the log line naming the route says so.
enum class ProxySource {
    Environment, // the proxy variables (or, where the host answers itself, the system's settings)
    Desktop,     // the desktop's setting, its PAC file or WPAD, through libproxy
};

// A proxy value that was read but is no proxy address. It is never used; `value` holds what was read,
// secrets included, and is shown only through the scrubber.
struct RefusedProxy {
    std::string value;
    std::string origin; // where it was read, in words for the log ("ortam değişkeni https_proxy")
};

// The way one request goes, and what was learnt on the way there.
struct ProxyRoute {
    std::optional<std::string> proxy; // nothing: direct
    ProxySource source = ProxySource::Environment;
    std::vector<RefusedProxy> refused;
    bool desktopTimedOut = false; // the desktop's setting gave no answer in time (a PAC file or WPAD hanging)
};

// The host's answer to "which proxy carries a request to this address". Asked from the run's worker thread.
class ProxyService {
public:
    virtual ~ProxyService() = default;
    // The proxy as a URL that libcurl takes ("http://user:password@host:3128"), or nothing for a direct
    // connection. Credentials travel only inside this URL.
    virtual std::optional<std::string> proxyFor(const std::string& url) = 0;
    // The same answer with where it came from and the values refused on the way.
    virtual ProxyRoute routeFor(const std::string& url) {
        ProxyRoute route;
        route.proxy = proxyFor(url);
        return route;
    }
};

// https_proxy / HTTPS_PROXY (http_proxy for http), then all_proxy / ALL_PROXY; no_proxy / NO_PROXY names the
// hosts reached directly. Read on every call, so a changed environment applies to the next request. A value
// that is no proxy address is refused and the request goes direct.
class EnvironmentProxyService final : public ProxyService {
public:
    std::optional<std::string> proxyFor(const std::string& url) override;
    ProxyRoute routeFor(const std::string& url) override;
};

// The environment's answer for `url`, or nothing when no proxy variable for its scheme is set (then the
// desktop's setting is asked). A value that is no proxy address goes to `refused` and counts as not set.
std::optional<ProxyRoute> environmentRoute(const std::string& url, std::vector<RefusedProxy>& refused);

// Whether `proxy` is an address libcurl can use as written: http, https or socks (4, 4a, 5, 5h), a host, a
// port from 1 to 65535 or none, nothing after the authority but "/". A bare "host:port" counts as http.
bool isProxyAddress(const std::string& proxy);

// Whether `host` (reached on `port`) is one that a no_proxy list sends around the proxy: "*", a host or domain
// (with or without a leading dot; sub-domains match; a trailing dot ignored), an IP address, or an address range
// in CIDR form ("10.0.0.0/8"). An entry with a port ("host:443", "[::1]:443") names that port only.
bool bypassesProxy(const std::string& host, const std::string& noProxy, const std::string& port = "443");

// The proxy address as it may be shown: scheme, host and port, never a user name or password, also for a string
// that is not a well-formed URL.
std::string withoutCredentials(const std::string& proxyUrl);

// `text` with every trace of the proxy's secrets removed: the raw proxy string becomes its shown form, and its
// user information, password and user name (as written and percent-decoded) become "***"; then every other address
// in it as scrubAddresses shows it. Every text that can hold a proxy address passes here before it reaches the log,
// a status, the dialog or standard error.
std::string scrubProxySecrets(std::string text, const std::string& proxyUrl);

// The log line naming how `url` is reached.
std::string proxyLogLine(const std::string& url, const std::optional<std::string>& proxy,
                         ProxySource source = ProxySource::Environment);

// The log line for a value that was refused, its secrets scrubbed.
std::string refusedProxyLogLine(const RefusedProxy& refused);

// Every log line for the route of `url`: the refused values, a desktop that gave no answer, then the route.
std::vector<std::string> routeLogLines(const std::string& url, const ProxyRoute& route);

// Where the proxy of a run would come from, read without fetching anything: the environment, else the
// desktop's setting as libproxy would read it (GNOME's GSettings, KDE's kioslaverc), else none.
struct ProxySourceDescription {
    enum class Kind {
        Direct,        // nothing names a proxy
        Environment,   // `origin` is the variable, `address` the proxy without credentials
        DesktopManual, // `origin` is the desktop, `address` the proxy for https without credentials
        DesktopPac,    // `address` is the PAC file's address
        DesktopWpad,   // the PAC file is looked for on the network (WPAD)
    };
    Kind kind = Kind::Direct;
    std::string origin;                // "https_proxy", "GNOME", "KDE"
    std::string address;               // see the kinds
    std::string noProxy;               // no_proxy as set (Environment only)
    std::vector<std::string> problems; // the lines the run would log for refused values
    std::string text;                  // the whole answer in one Turkish line
};
ProxySourceDescription describeProxySource();

// The kind as a key for machine-read output: "direct", "environment", "desktop-manual", "desktop-pac",
// "desktop-wpad".
const char* proxySourceKindName(ProxySourceDescription::Kind kind);

} // namespace velaron
