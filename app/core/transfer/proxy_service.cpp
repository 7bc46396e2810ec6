#include "core/transfer/proxy_service.h"

#include <uriparser/Uri.h>

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string_view>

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

std::optional<std::string> environment(std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (const char* value = std::getenv(name); value && *value)
            return std::string(value);
    return std::nullopt;
}

struct UrlParts {
    std::string scheme;
    std::string userInfo;
    std::string host; // without the brackets of an IPv6 literal
    std::string port;
    bool ipv6 = false;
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
    UrlParts parts{lowered(range(uri.scheme)), std::string(range(uri.userInfo)), lowered(range(uri.hostText)),
                   std::string(range(uri.portText)), uri.hostData.ip6 != nullptr || uri.hostData.ipFuture.first};
    uriFreeUriMembersA(&uri);
    return parts;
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

bool bypassesProxy(const std::string& host, const std::string& noProxy) {
    const std::string name = lowered(host);
    std::string_view rest = noProxy;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        std::string entry = lowered(trimmed(rest.substr(0, comma)));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (entry == "*")
            return true;
        if (entry.size() > 2 && entry.front() == '[' && entry.back() == ']')
            entry = entry.substr(1, entry.size() - 2);
        while (!entry.empty() && entry.front() == '.')
            entry.erase(0, 1);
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

std::optional<std::string> EnvironmentProxyService::proxyFor(const std::string& url) {
    const auto target = parseUrl(url);
    if (!target)
        return std::nullopt;
    // Upper-case HTTP_PROXY is left alone on purpose: under CGI it can be set by a request header.
    const auto proxy = target->scheme == "https" ? environment({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
                                                 : environment({"http_proxy", "all_proxy", "ALL_PROXY"});
    if (!proxy)
        return std::nullopt;
    if (const auto noProxy = environment({"no_proxy", "NO_PROXY"}); noProxy && bypassesProxy(target->host, *noProxy))
        return std::nullopt;
    // A bare "host:port" is an http proxy, as libcurl reads it.
    return proxy->find("://") == std::string::npos ? "http://" + *proxy : *proxy;
}

std::string withoutCredentials(const std::string& proxyUrl) {
    const auto parts = parseUrl(proxyUrl);
    if (!parts || parts->host.empty()) {
        // Not a URL we can read: still never show what could be a password.
        const auto at = proxyUrl.rfind('@');
        if (at == std::string::npos)
            return proxyUrl;
        const auto scheme = proxyUrl.find("://");
        return (scheme != std::string::npos && scheme < at ? proxyUrl.substr(0, scheme + 3) : std::string()) +
               proxyUrl.substr(at + 1);
    }
    std::string out = parts->scheme + "://" + (parts->ipv6 ? "[" + parts->host + "]" : parts->host);
    if (!parts->port.empty())
        out += ":" + parts->port;
    return out;
}

std::string proxyLogLine(const std::string& url, const std::optional<std::string>& proxy) {
    if (!proxy)
        return "Bağlantı: " + url + " → doğrudan (vekil sunucu yok)";
    return "Bağlantı: " + url + " → vekil sunucu " + withoutCredentials(*proxy);
}

} // namespace velaron
