#pragma once

#include <optional>
#include <string>

namespace velaron {

// Where the run would take the proxy for one address from, and which proxy it would be, without a request.
struct ProxyOrigin {
    std::string source;               // where it was looked for, as shown to the administrator
    std::optional<std::string> proxy; // its shown form (no user name or password); none: a direct connection
};

// The proxy for `url` as the run would choose it where the host gives no proxy service of its own: the proxy
// environment variables.
ProxyOrigin proxyOriginFor(const std::string& url);

} // namespace velaron
