#pragma once

#include <optional>
#include <string>

namespace velaron {

// Where the run would take the proxy for one address from, and which proxy it would be, without a request.
struct ProxyOrigin {
    std::string source;               // where it was looked for, as shown to the administrator
    std::optional<std::string> proxy; // its shown form (no user name or password); none: a direct connection
};

class ProxyService;

// The proxy for `url` as the run would choose it: from the host's proxy service when it gives one (the system's
// settings), else from the proxy environment variables.
ProxyOrigin proxyOriginFor(const std::string& url, ProxyService* hostProxies = nullptr);

} // namespace velaron
