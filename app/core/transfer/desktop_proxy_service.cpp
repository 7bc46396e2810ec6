#include "core/transfer/desktop_proxy_service.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <cstdlib>

namespace velaron {

namespace {

constexpr const char* kDesktopOrigin = "masaüstünün vekil sunucu ayarı";

bool isVariable(const char* name, const std::string& value) {
    const char* set = std::getenv(name);
    return set != nullptr && value == set;
}

// libproxy's own reading of the environment gives http_proxy (and upper-case HTTP_PROXY) for https addresses
// too; the environment counts only as EnvironmentProxyService reads it.
bool isLeftOutVariable(const std::string& proxy) {
    return isVariable("http_proxy", proxy) || isVariable("HTTP_PROXY", proxy);
}

// libproxy writes GNOME's and a PAC file's plain SOCKS as "socks://"; those speak version 5, names resolved by
// the proxy.
std::string forLibcurl(const std::string& proxy) {
    constexpr std::string_view socks = "socks://";
    if (proxy.compare(0, socks.size(), socks) == 0)
        return "socks5h://" + proxy.substr(socks.size());
    return proxy;
}

std::string textOf(const UriTextRangeA& range) {
    return range.first && range.afterLast ? std::string(range.first, range.afterLast) : std::string();
}

// What a PAC file learns of an address: its scheme, host and port. A PAC file may come from anyone on the network
// (WPAD), and an address's path, query or user information may hold a token.
std::string originOf(const std::string& url) {
    UriUriA uri{};
    const char* errorPos = nullptr;
    if (uriParseSingleUriExA(&uri, url.data(), url.data() + url.size(), &errorPos) != URI_SUCCESS)
        return {};
    const std::string host = textOf(uri.hostText);
    std::string origin = textOf(uri.scheme) + "://" + (uri.hostData.ip6 != nullptr ? "[" + host + "]" : host);
    if (const std::string port = textOf(uri.portText); !port.empty())
        origin += ":" + port;
    uriFreeUriMembersA(&uri);
    return origin + "/";
}

} // namespace

DesktopProxyService::DesktopProxyService(std::chrono::milliseconds limit) : libproxy_(limit) {}

std::optional<std::string> DesktopProxyService::proxyFor(const std::string& url) {
    return routeFor(url).proxy;
}

ProxyRoute DesktopProxyService::routeFor(const std::string& url) {
    std::vector<RefusedProxy> refused;
    if (auto route = environmentRoute(url, refused)) {
        route->refused = std::move(refused);
        return *route;
    }
    ProxyRoute route;
    route.source = ProxySource::Desktop;
    const auto answer = libproxy_.proxiesFor(originOf(url));
    if (!answer) {
        route.desktopTimedOut = true;
        route.refused = std::move(refused);
        return route;
    }
    const auto alreadyRefused = [&](const std::string& proxy) {
        return std::any_of(refused.begin(), refused.end(), [&](const auto& r) { return r.value == proxy; });
    };
    for (const auto& proxy : *answer) {
        if (proxy == "direct://")
            break;
        if (isLeftOutVariable(proxy) || alreadyRefused(proxy))
            continue;
        const std::string usable = forLibcurl(proxy);
        if (isProxyAddress(usable)) {
            route.proxy = usable;
            break;
        }
        refused.push_back({proxy, kDesktopOrigin});
    }
    route.refused = std::move(refused);
    return route;
}

} // namespace velaron
