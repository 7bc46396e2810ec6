#include "core/transfer/http_client.h"

#include "core/program_version.h"
#include "core/transfer/trust_store.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <map>
#include <mutex>

namespace velaron {

namespace {

using Clock = std::chrono::steady_clock;

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CURLcode sslContextCallback(CURL*, void* sslContext, void*) {
    applyTrustStore(static_cast<SSL_CTX*>(sslContext));
    return CURLE_OK;
}

bool startsWithNoCase(const std::string& text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

// Value of a header line after its "Name:", without the surrounding white space and line end.
std::string headerValue(const std::string& line, std::size_t nameLength) {
    const auto first = line.find_first_not_of(" \t", nameLength);
    if (first == std::string::npos)
        return {};
    const auto last = line.find_last_not_of(" \t\r\n");
    return last < first ? std::string() : line.substr(first, last - first + 1);
}

using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// The proxy's part in a failure: it could not be resolved or reached, or it did not open the tunnel.
bool proxyFailed(CURLcode code, long connectCode) {
    return code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_COULDNT_CONNECT || code == CURLE_PROXY ||
           (connectCode != 0 && connectCode != 200);
}

// The short Turkish reason for a failure of the network itself; nothing for the library's other errors.
std::optional<std::string> networkReason(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return "sunucu adı çözümlenemedi";
    case CURLE_COULDNT_CONNECT:
        return "sunucuya bağlanılamadı";
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return "bağlantı koptu";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
        return "güvenli bağlantı kurulamadı";
    default:
        return std::nullopt;
    }
}

// State of one request, shared with libcurl's callbacks.
struct Transfer {
    const HttpClient::StreamHandler* handler = nullptr;
    std::string* body = nullptr;        // get(): whole body collected here
    std::optional<std::size_t> maxBody; // get(): bound of that body
    Clock::time_point started = Clock::now();
    Clock::time_point lastChunk;
    std::chrono::milliseconds headLimit{0};
    std::chrono::milliseconds stallLimit{0};
    bool headDone = false;
    bool hasLocation = false;
    bool cutShort = false;
    bool stoppedAtStatus = false; // get(): an answer other than 200, whose body is not wanted
    ResponseHead head;
    std::optional<std::string> proxy; // the way this request went
    std::exception_ptr failure;       // thrown by a handler, or a timeout of ours
};

std::string bytesText(std::uint64_t n) {
    return std::to_string(n) + " bayt";
}

HttpBodyTooLarge declaredTooLarge(std::int64_t declared, std::size_t limit) {
    return HttpBodyTooLarge("yanıt çok büyük: sunucu " + bytesText(static_cast<std::uint64_t>(declared)) +
                            " bildirdi, en çok " + bytesText(limit) + " okunur; aktarım durduruldu");
}

HttpBodyTooLarge arrivedTooLarge(std::size_t limit) {
    return HttpBodyTooLarge("yanıt " + bytesText(limit) + " sınırını aştı; aktarım durduruldu");
}

std::size_t onHeaderLine(char* data, std::size_t, std::size_t size, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::string line(data, size);
    try {
        if (startsWithNoCase(line, "http/")) { // a new response begins (also after a redirect)
            const auto blank = line.find(' ');
            t.head = ResponseHead{};
            t.head.status = blank == std::string::npos ? 0 : std::strtol(line.c_str() + blank + 1, nullptr, 10);
            t.hasLocation = false;
        } else if (startsWithNoCase(line, "location:")) {
            t.hasLocation = true;
        } else if (startsWithNoCase(line, "content-length:")) {
            const char* value = line.c_str() + 15;
            char* end = nullptr;
            const long long n = std::strtoll(value, &end, 10);
            if (end != value && n >= 0)
                t.head.declaredLength = n;
        } else if (startsWithNoCase(line, "etag:")) {
            t.head.etag = headerValue(line, 5);
        } else if (startsWithNoCase(line, "last-modified:")) {
            t.head.lastModified = headerValue(line, 14);
        } else if (startsWithNoCase(line, "content-range:")) {
            t.head.contentRange = headerValue(line, 14);
        } else if (line == "\r\n" || line == "\n") {
            const long status = t.head.status;
            const bool interim = status / 100 == 1;
            const bool followed =
                t.hasLocation && (status == 301 || status == 302 || status == 303 || status == 307 || status == 308);
            if (!interim && !followed && !t.headDone) {
                t.headDone = true;
                t.lastChunk = Clock::now();
                // The status is the answer: a long error page is not a body that is too large.
                if (t.maxBody && status != 200) {
                    t.stoppedAtStatus = true;
                    return 0;
                }
                if (t.maxBody && t.head.declaredLength &&
                    static_cast<std::uint64_t>(*t.head.declaredLength) > *t.maxBody)
                    throw declaredTooLarge(*t.head.declaredLength, *t.maxBody);
                if (t.handler && t.handler->onHead)
                    t.handler->onHead(t.head);
            }
        }
        return size;
    } catch (...) {
        t.failure = std::current_exception();
        return 0;
    }
}

std::size_t onBody(char* data, std::size_t, std::size_t size, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    try {
        if (!t.headDone) { // a redirect's own body: not ours
            return size;
        }
        t.lastChunk = Clock::now();
        if (t.maxBody && size > *t.maxBody - t.body->size())
            throw arrivedTooLarge(*t.maxBody);
        if (t.body)
            t.body->append(data, size);
        if (t.handler && t.handler->onChunk)
            t.handler->onChunk(data, size);
        return size;
    } catch (...) {
        t.failure = std::current_exception();
        return CURL_WRITEFUNC_ERROR;
    }
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    const auto now = Clock::now();
    if (!t.headDone && t.headLimit.count() > 0 && now - t.started > t.headLimit) {
        t.failure = std::make_exception_ptr(HttpHeadTimeout("response head time-out"));
        return 1;
    }
    if (t.headDone && t.stallLimit.count() > 0 && now - t.lastChunk > t.stallLimit) {
        t.failure = std::make_exception_ptr(HttpStalled("body stalled"));
        return 1;
    }
    return 0;
}

} // namespace

struct CurlCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

struct HttpClient::Impl {
    // Clears the handle's pointers into a call when the call returns, however it returns.
    struct ForgetOnReturn {
        Impl& impl;
        ~ForgetOnReturn() { impl.forget(); }
    };

    std::unique_ptr<CURL, CurlCleanup> handle; // empty once closed
    std::shared_ptr<ProxyService> proxies;
    std::map<std::string, ProxyRoute> routes; // every address asked so far

    const ProxyRoute& routeFor(const std::string& url) {
        auto found = routes.find(url);
        if (found == routes.end())
            found = routes.emplace(url, proxies ? proxies->routeFor(url) : ProxyRoute{}).first;
        return found->second;
    }

    void prepare(const std::string& url, Transfer& t, char* errorBuffer) {
        CURL* curl = handle.get();
        if (!curl)
            throw HttpError("HTTP istemcisi kapatıldı");
        curl_easy_reset(curl); // keeps the connection cache
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        // libcurl keeps its own copy of the text.
        curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent().c_str());
        // Only https, also after a redirect: a redirect to http would let anyone on the path rewrite digests.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        // The trust store comes from the context callback, not from curl's compiled-in bundle path.
        curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &sslContextCallback);
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024L);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &onHeaderLine);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &onProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
        // The service's answer is the whole truth: an empty proxy means direct, whatever the environment says.
        t.proxy = routeFor(url).proxy;
        curl_easy_setopt(curl, CURLOPT_PROXY, t.proxy ? t.proxy->c_str() : "");
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
        // The proxy's own "200 Connection established" is not the server's answer.
        curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    }

    void perform(Transfer& t, const char* errorBuffer, bool shortBodyEndsTransfer) {
        const CURLcode code = curl_easy_perform(handle.get());
        if (t.failure)
            std::rethrow_exception(t.failure);
        if (code == CURLE_OK || t.stoppedAtStatus)
            return;
        // A body cut short ends the transfer without an error: the caller resumes it, or its length check on disk
        // names both sizes.
        if (code == CURLE_PARTIAL_FILE && shortBodyEndsTransfer && t.headDone) {
            t.cutShort = true;
            return;
        }
        std::string detail = errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(code));
        // libcurl quotes a malformed proxy string whole, password included.
        if (t.proxy)
            detail = scrubProxySecrets(std::move(detail), *t.proxy);
        long connectCode = 0;
        curl_easy_getinfo(handle.get(), CURLINFO_HTTP_CONNECTCODE, &connectCode);
        if (t.proxy && !t.headDone && proxyFailed(code, connectCode))
            throw HttpError("Vekil sunucu " + withoutCredentials(*t.proxy) + " bağlantıyı sağlamadı: " + detail);
        if (code == CURLE_OPERATION_TIMEDOUT) {
            if (!t.headDone && t.headLimit.count() > 0)
                throw HttpHeadTimeout(detail);
            throw HttpTimeout(detail);
        }
        if (const auto reason = networkReason(code))
            throw HttpNetworkError(*reason, detail);
        throw HttpError(detail);
    }

    // The handle outlives the call: it must not keep pointers to the call's Transfer, error buffer or header
    // list once they are gone.
    void forget() {
        CURL* curl = handle.get();
        if (!curl)
            return;
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    }
};

std::string libraryTextSuffix(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const NetworkTransferFailure& failure) {
        return " \u2014 " + failure.libraryText();
    } catch (...) {
        return "";
    }
}

HttpClient::HttpClient(std::shared_ptr<ProxyService> proxies) : impl_(std::make_unique<Impl>()) {
    globalInit();
    impl_->proxies = std::move(proxies);
    impl_->handle.reset(curl_easy_init());
    if (!impl_->handle)
        throw HttpError("HTTP istemcisi oluşturulamadı");
}

HttpClient::~HttpClient() {
    close();
}

void HttpClient::close() {
    if (impl_)
        impl_->handle.reset();
}

HttpResponse HttpClient::get(const std::string& url, std::chrono::milliseconds limit, std::size_t maxBodyBytes) {
    HttpResponse response;
    Transfer t;
    t.body = &response.body;
    t.maxBody = maxBodyBytes;
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    const Impl::ForgetOnReturn forget{*impl_};
    impl_->prepare(url, t, errorBuffer);
    curl_easy_setopt(impl_->handle.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
    impl_->perform(t, errorBuffer, false);
    if (t.stoppedAtStatus)
        response.status = t.head.status;
    else
        curl_easy_getinfo(impl_->handle.get(), CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

HttpClient::StreamEnd HttpClient::stream(const std::string& url, const StreamHandler& handler,
                                         std::chrono::milliseconds headLimit, std::chrono::milliseconds stallLimit,
                                         const std::vector<std::string>& headers) {
    Transfer t;
    t.handler = &handler;
    t.headLimit = headLimit;
    t.stallLimit = stallLimit;
    HeaderList list(nullptr, &curl_slist_free_all);
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    // Declared after the list and the buffer: the handle lets go of them before they are freed.
    const Impl::ForgetOnReturn forget{*impl_};
    impl_->prepare(url, t, errorBuffer);
    curl_easy_setopt(impl_->handle.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(headLimit.count()));
    for (const auto& header : headers) {
        curl_slist* grown = curl_slist_append(list.get(), header.c_str());
        if (!grown)
            throw HttpError("HTTP başlığı eklenemedi");
        list.release();
        list.reset(grown);
    }
    curl_easy_setopt(impl_->handle.get(), CURLOPT_HTTPHEADER, list.get());
    impl_->perform(t, errorBuffer, true);
    return t.cutShort ? StreamEnd::CutShort : StreamEnd::Complete;
}

ProxyRoute HttpClient::routeFor(const std::string& url) {
    return impl_->routeFor(url);
}

} // namespace velaron
