#pragma once

#include "core/transfer/libproxy_resolver.h"
#include "core/transfer/proxy_service.h"

#include <chrono>

namespace velaron {

// How long a request waits for the desktop's answer (a PAC file to arrive and run, WPAD to be looked up).
inline constexpr std::chrono::milliseconds kDesktopProxyLimit{5000};

// The proxy variables as EnvironmentProxyService reads them; where they name no proxy for the address, the
// desktop's setting, PAC file or WPAD through libproxy; else direct. A value from either that is no proxy
// address is refused and not used.
class DesktopProxyService final : public ProxyService {
public:
    explicit DesktopProxyService(std::chrono::milliseconds limit = kDesktopProxyLimit);
    std::optional<std::string> proxyFor(const std::string& url) override;
    ProxyRoute routeFor(const std::string& url) override;

private:
    LibproxyResolver libproxy_;
};

} // namespace velaron
