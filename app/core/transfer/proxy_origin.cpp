#include "core/transfer/proxy_origin.h"

#include "core/transfer/proxy_service.h"

namespace velaron {

ProxyOrigin proxyOriginFor(const std::string& url, ProxyService* hostProxies) {
    if (hostProxies) {
        const auto proxy = hostProxies->proxyFor(url);
        return {"sistemin vekil sunucu ayarları", proxy ? std::optional(withoutCredentials(*proxy)) : std::nullopt};
    }
    ProxyOrigin origin{"ortam değişkenleri https_proxy, all_proxy, no_proxy", std::nullopt};
    if (const auto proxy = EnvironmentProxyService().proxyFor(url))
        origin.proxy = withoutCredentials(*proxy);
    return origin;
}

} // namespace velaron
