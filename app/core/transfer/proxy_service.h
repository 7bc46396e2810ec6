#pragma once

#include <optional>
#include <string>

namespace velaron {

// The host's answer to "which proxy carries a request to this address". Asked once per request, from the
// run's worker thread.
class ProxyService {
public:
    virtual ~ProxyService() = default;
    // The proxy as a URL that libcurl takes ("http://user:password@host:3128"), or nothing for a direct
    // connection. Credentials travel only inside this URL.
    virtual std::optional<std::string> proxyFor(const std::string& url) = 0;
};

// https_proxy / HTTPS_PROXY (http_proxy for http), then all_proxy / ALL_PROXY; no_proxy / NO_PROXY names the
// hosts reached directly. Read on every call, so a changed environment applies to the next request.
class EnvironmentProxyService final : public ProxyService {
public:
    std::optional<std::string> proxyFor(const std::string& url) override;
};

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
std::string proxyLogLine(const std::string& url, const std::optional<std::string>& proxy);

} // namespace velaron
