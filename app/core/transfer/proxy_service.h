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

// Whether `host` is one that a no_proxy list sends around the proxy: "*", a host or domain (with or without a
// leading dot; sub-domains match), an IP address, or an address range in CIDR form ("10.0.0.0/8").
bool bypassesProxy(const std::string& host, const std::string& noProxy);

// The proxy URL without its user name and password: what the log may show.
std::string withoutCredentials(const std::string& proxyUrl);

// The log line naming how `url` is reached.
std::string proxyLogLine(const std::string& url, const std::optional<std::string>& proxy);

} // namespace velaron
