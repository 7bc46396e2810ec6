#pragma once

// core/transfer: bytes from the network. The HTTPS client over libcurl, the trust store, proxies, and the
// verified download whose length and SHA-256 are read back from disk.

#include "core/errors.h"
#include "core/transfer/proxy_service.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velaron {

// Connection, TLS, name-resolution or protocol failure of the client; what() is libcurl's own description.
class HttpError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A failure of the network itself, as the library saw it: the connection reset or refused, TLS, or the name not
// resolved. reason() is a short Turkish reason; what() stays the library's own text, for the log.
class HttpNetworkError : public HttpError {
public:
    HttpNetworkError(std::string reason, const std::string& libraryText)
        : HttpError(libraryText), reason_(std::move(reason)) {}
    const std::string& reason() const noexcept { return reason_; }

private:
    std::string reason_;
};
// The run's error for a transfer the network broke: `name` + " indirilemedi: " + the short reason + " (" + url +
// ")". The library's own text is kept for the log only.
class NetworkTransferFailure : public UpdaterException {
public:
    NetworkTransferFailure(const std::string& name, const std::string& url, const HttpNetworkError& error)
        : UpdaterException(name + " indirilemedi: " + error.reason() + " (" + url + ")"), libraryText_(error.what()) {}
    const std::string& libraryText() const noexcept { return libraryText_; }

private:
    std::string libraryText_;
};

// " — " + the library's text when `error` is a NetworkTransferFailure, else nothing: what a log line adds after the
// error's text.
std::string libraryTextSuffix(const std::exception_ptr& error);

// The whole request of get() took longer than its limit.
class HttpTimeout : public HttpError {
    using HttpError::HttpError;
};
// No final response head arrived within the head limit of stream().
class HttpHeadTimeout : public HttpError {
    using HttpError::HttpError;
};
// The body of stream() stopped flowing for longer than the stall limit.
class HttpStalled : public HttpError {
    using HttpError::HttpError;
};

// The body of get() is longer than its bound: declared so in the response head, or more bytes arrived.
// The transfer is stopped at once; what() is the Turkish reason, fit for the run's failure list.
class HttpBodyTooLarge : public HttpError {
    using HttpError::HttpError;
};

// Bounds for get(): a version.json is a few kilobytes, a minisign signature a few hundred bytes.
inline constexpr std::size_t kMaxManifestBodyBytes = 1024 * 1024;
inline constexpr std::size_t kMaxSignatureBodyBytes = 4 * 1024;

// The final response head of stream() (after redirects).
struct ResponseHead {
    long status = 0;
    std::optional<std::int64_t> declaredLength; // Content-Length
    std::string etag;                           // ETag, as sent
    std::string lastModified;                   // Last-Modified, as sent
    std::string contentRange;                   // Content-Range, as sent
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

// One client per run: keeps connections alive between requests, verifies TLS against the platform store plus
// the bundled certificates, follows at most 5 redirects and only to https. Every request goes the way `proxies`
// answers for its address (a proxy, or direct); a proxy that cannot be reached or refuses the tunnel fails the
// request with the proxy named. Used from one thread at a time.
class HttpClient {
public:
    explicit HttpClient(std::shared_ptr<ProxyService> proxies = std::make_shared<EnvironmentProxyService>());
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // A whole small document; `limit` bounds everything from connecting to the last body byte, and at most
    // `maxBodyBytes` of body are accepted (more throws HttpBodyTooLarge without reading on). An answer other than
    // 200 is returned with its status and without its body, whatever its length.
    HttpResponse get(const std::string& url, std::chrono::milliseconds limit,
                     std::size_t maxBodyBytes = kMaxManifestBodyBytes);

    struct StreamHandler {
        // Final response (after redirects). Throw to stop.
        std::function<void(const ResponseHead& head)> onHead;
        // Every body chunk as it arrives. Throw to stop; the exception comes out of stream().
        std::function<void(const char* data, std::size_t size)> onChunk;
    };
    enum class StreamEnd {
        Complete, // the body ended as the server framed it
        CutShort, // the connection closed before the declared length or the last chunk
    };
    // Streams a GET with `headers` ("Name: value") added: waits at most `headLimit` for the response head, and at
    // most `stallLimit` between body chunks (the wait restarts with every chunk, so a slow but moving transfer is
    // never stopped).
    StreamEnd stream(const std::string& url, const StreamHandler& handler, std::chrono::milliseconds headLimit,
                     std::chrono::milliseconds stallLimit, const std::vector<std::string>& headers = {});

    // The way a request to `url` goes, as the proxy service answers (no proxy: direct). Asked once per address
    // for the client's life, so that the route the log names is the route the requests take, and a PAC file
    // runs once per address.
    ProxyRoute routeFor(const std::string& url);
    std::optional<std::string> proxyFor(const std::string& url) { return routeFor(url).proxy; }

    // Ends every connection; later requests fail.
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace velaron
