#include "core/transfer/proxy_service.h"

#include "core/shown_text.h"
#include "core/text.h"

#include <uriparser/Uri.h>

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace velaron {

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

struct Variable {
    std::string name;
    std::string value;
};

std::optional<Variable> environment(std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (const char* value = std::getenv(name); value && *value)
            return Variable{name, value};
    return std::nullopt;
}

struct UrlParts {
    std::string scheme;
    std::string userInfo;
    std::string host; // without the brackets of an IPv6 literal
    std::string port;
    bool ipv6 = false;
    bool ipFuture = false;
    bool hasPath = false; // anything after the authority but a lone "/"
    bool hasQueryOrFragment = false;
};

std::string_view range(const UriTextRangeA& r) {
    if (!r.first || !r.afterLast)
        return {};
    return {r.first, static_cast<std::size_t>(r.afterLast - r.first)};
}

std::optional<UrlParts> parseUrl(const std::string& text) {
    UriUriA uri{};
    const char* errorPos = nullptr;
    if (uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPos) != URI_SUCCESS)
        return std::nullopt;
    UrlParts parts;
    parts.scheme = lowered(range(uri.scheme));
    parts.userInfo = std::string(range(uri.userInfo));
    parts.host = lowered(range(uri.hostText));
    parts.port = std::string(range(uri.portText));
    parts.ipv6 = uri.hostData.ip6 != nullptr || uri.hostData.ipFuture.first;
    parts.ipFuture = uri.hostData.ipFuture.first != nullptr;
    const bool lonePathSlash =
        uri.pathHead != nullptr && uri.pathHead == uri.pathTail && range(uri.pathHead->text).empty();
    parts.hasPath = uri.pathHead != nullptr && !lonePathSlash;
    parts.hasQueryOrFragment = uri.query.first != nullptr || uri.fragment.first != nullptr;
    uriFreeUriMembersA(&uri);
    return parts;
}

// A bare "host:port" is an http proxy, as libcurl reads it.
std::string withScheme(const std::string& proxy) {
    return proxy.find("://") == std::string::npos ? "http://" + proxy : proxy;
}

constexpr const char* kUnreadableProxy = "(okunamayan vekil sunucu adresi)";

std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 &&
            hexDigitValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A CIDR entry ("192.168.0.0/16", "fd00::/8") against a literal address.
bool inAddressRange(const std::string& host, std::string_view entry) {
    const auto slash = entry.find('/');
    if (slash == std::string_view::npos)
        return false;
    const std::string network(entry.substr(0, slash));
    char* end = nullptr;
    const std::string bitsText(entry.substr(slash + 1));
    const long bits = std::strtol(bitsText.c_str(), &end, 10);
    if (bitsText.empty() || *end != '\0' || bits < 0)
        return false;
    for (const int family : {AF_INET, AF_INET6}) {
        std::array<unsigned char, 16> a{}, b{};
        if (inet_pton(family, host.c_str(), a.data()) != 1 || inet_pton(family, network.c_str(), b.data()) != 1)
            continue;
        const long width = family == AF_INET ? 32 : 128;
        if (bits > width)
            return false;
        for (long bit = 0; bit < bits; ++bit) {
            const unsigned char mask = static_cast<unsigned char>(0x80u >> (bit % 8));
            if ((a[static_cast<std::size_t>(bit / 8)] & mask) != (b[static_cast<std::size_t>(bit / 8)] & mask))
                return false;
        }
        return true;
    }
    return false;
}

} // namespace

bool bypassesProxy(const std::string& host, const std::string& noProxy, const std::string& port) {
    std::string name = lowered(host);
    // "example.org." is the same host as "example.org".
    while (!name.empty() && name.back() == '.')
        name.pop_back();
    std::string_view rest = noProxy;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        std::string entry = lowered(trimmed(rest.substr(0, comma)));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (entry == "*")
            return true;
        // "host:443" and "[::1]:443" name one port; an IPv6 address without brackets has no port.
        std::string entryPort;
        if (entry.size() > 2 && entry.front() == '[') {
            const auto close = entry.find(']');
            if (close != std::string::npos && close + 1 < entry.size() && entry[close + 1] == ':')
                entryPort = entry.substr(close + 2);
            if (close != std::string::npos)
                entry = entry.substr(1, close - 1);
        } else if (const auto colon = entry.find(':');
                   colon != std::string::npos && entry.find(':', colon + 1) == std::string::npos) {
            entryPort = entry.substr(colon + 1);
            entry.erase(colon);
        }
        if (!entryPort.empty() && entryPort != port)
            continue;
        while (!entry.empty() && entry.front() == '.')
            entry.erase(0, 1);
        while (!entry.empty() && entry.back() == '.')
            entry.pop_back();
        if (entry.empty())
            continue;
        if (name == entry || inAddressRange(name, entry))
            return true;
        if (name.size() > entry.size() && name.compare(name.size() - entry.size(), entry.size(), entry) == 0 &&
            name[name.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

bool isProxyAddress(const std::string& proxy) {
    const auto parts = parseUrl(withScheme(proxy));
    if (!parts || parts->host.empty() || parts->ipFuture || parts->hasPath || parts->hasQueryOrFragment)
        return false;
    static const std::array<std::string_view, 6> kSchemes = {"http", "https", "socks4", "socks4a", "socks5", "socks5h"};
    if (std::find(kSchemes.begin(), kSchemes.end(), parts->scheme) == kSchemes.end())
        return false;
    if (parts->port.empty())
        return true;
    if (parts->port.size() > 5 ||
        !std::all_of(parts->port.begin(), parts->port.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
        return false;
    const long port = std::strtol(parts->port.c_str(), nullptr, 10);
    return port >= 1 && port <= 65535;
}

std::optional<ProxyRoute> environmentRoute(const std::string& url, std::vector<RefusedProxy>& refused) {
    const auto target = parseUrl(url);
    if (!target)
        return ProxyRoute{};
    // Upper-case HTTP_PROXY is left alone on purpose: under CGI it can be set by a request header.
    const auto proxy = target->scheme == "https" ? environment({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
                                                 : environment({"http_proxy", "all_proxy", "ALL_PROXY"});
    if (!proxy)
        return std::nullopt;
    if (!isProxyAddress(proxy->value)) {
        refused.push_back({proxy->value, "ortam değişkeni " + proxy->name});
        return std::nullopt;
    }
    const std::string port = !target->port.empty() ? target->port : target->scheme == "https" ? "443" : "80";
    if (const auto noProxy = environment({"no_proxy", "NO_PROXY"});
        noProxy && bypassesProxy(target->host, noProxy->value, port))
        return ProxyRoute{};
    ProxyRoute route;
    route.proxy = withScheme(proxy->value);
    return route;
}

ProxyRoute EnvironmentProxyService::routeFor(const std::string& url) {
    std::vector<RefusedProxy> refused;
    ProxyRoute route = environmentRoute(url, refused).value_or(ProxyRoute{});
    route.refused = std::move(refused);
    return route;
}

std::optional<std::string> EnvironmentProxyService::proxyFor(const std::string& url) {
    return routeFor(url).proxy;
}

std::string withoutCredentials(const std::string& proxyUrl) {
    const auto at = proxyUrl.rfind('@');
    const auto schemeEnd = proxyUrl.find("://");
    const std::size_t authority = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
    const auto parts = parseUrl(proxyUrl);
    // uriparser's reading counts only when its user information is everything before the last "@": a "#" or a
    // blank in a password makes it read a different host, or none.
    if (parts && !parts->host.empty() &&
        (at == std::string::npos || (schemeEnd != std::string::npos && authority + parts->userInfo.size() == at))) {
        std::string out = parts->scheme + "://" + (parts->ipv6 ? "[" + parts->host + "]" : parts->host);
        if (!parts->port.empty())
            out += ":" + parts->port;
        return out;
    }
    // Not a URL we can read: still never show what could be a user name or password.
    const std::size_t hostStart = at != std::string::npos && at >= authority ? at + 1 : authority;
    std::string host = proxyUrl.substr(hostStart);
    host = host.substr(0, host.find_first_of("/?# \t"));
    if (host.empty())
        return kUnreadableProxy;
    return (schemeEnd != std::string::npos && schemeEnd < hostStart ? lowered(proxyUrl.substr(0, authority))
                                                                    : std::string()) +
           host;
}

std::string scrubProxySecrets(std::string text, const std::string& proxyUrl) {
    const auto replaceAll = [&text](const std::string& secret, const std::string& shown) {
        if (secret.empty())
            return;
        for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + shown.size()))
            text.replace(at, secret.size(), shown);
    };
    replaceAll(proxyUrl, withoutCredentials(proxyUrl));
    const auto at = proxyUrl.rfind('@');
    if (at == std::string::npos)
        return scrubAddresses(text);
    const auto schemeEnd = proxyUrl.find("://");
    const std::size_t start = schemeEnd != std::string::npos && schemeEnd < at ? schemeEnd + 3 : 0;
    const std::string userInfo = proxyUrl.substr(start, at - start);
    const auto colon = userInfo.find(':');
    const std::string user = userInfo.substr(0, colon);
    const std::string password = colon == std::string::npos ? std::string() : userInfo.substr(colon + 1);
    // Longest first, so a part never leaves the rest of a longer one behind; decoded forms too, since the
    // library may quote what it decoded. A user name shorter than three characters is left alone: replacing
    // every "a" would make the text unreadable, and it is no secret on its own.
    std::vector<std::string> secrets = {userInfo, password, percentDecoded(userInfo), percentDecoded(password)};
    if (user.size() >= 3) {
        secrets.push_back(user);
        secrets.push_back(percentDecoded(user));
    }
    std::sort(secrets.begin(), secrets.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    for (const auto& secret : secrets)
        replaceAll(secret, std::string(kHiddenSecret));
    return scrubAddresses(text);
}

std::string proxyLogLine(const std::string& url, const std::optional<std::string>& proxy, ProxySource source) {
    if (!proxy)
        return "Bağlantı: " + url + " → doğrudan (vekil sunucu yok)";
    const std::string line = "Bağlantı: " + url + " → vekil sunucu " + withoutCredentials(*proxy);
    return source == ProxySource::Desktop ? line + " (masaüstünün vekil sunucu ayarından)" : line;
}

std::string refusedProxyLogLine(const RefusedProxy& refused) {
    return scrubProxySecrets("Vekil sunucu adresi okunamadı, kullanılmıyor (" + refused.origin +
                                 "): " + withoutCredentials(refused.value),
                             refused.value);
}

std::vector<std::string> routeLogLines(const std::string& url, const ProxyRoute& route) {
    std::vector<std::string> lines;
    for (const auto& refused : route.refused)
        lines.push_back(refusedProxyLogLine(refused));
    if (route.desktopTimedOut)
        lines.push_back("Masaüstünün vekil sunucu ayarı zamanında okunamadı (PAC dosyası ya da WPAD yanıt vermedi).");
    lines.push_back(proxyLogLine(url, route.proxy, route.source));
    return lines;
}

} // namespace velaron
