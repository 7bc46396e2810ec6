#include "core/transfer/download.h"
#include "core/digest.h"
#include "core/errors.h"
#include "core/private_file.h"
#include "core/transfer/http_client.h"
#include "core/transfer/proxy_service.h"
#include "core/transfer/read_back_digest.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velaron {

namespace {

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

[[noreturn]] void throwFileError(const char* what, const std::filesystem::path& file, int error) {
    throw std::filesystem::filesystem_error(what, file, std::error_code(error, std::generic_category()));
}

// The temporary is made fresh and private (0600, O_EXCL, no link followed); a second response head starts it
// over in place.
std::FILE* openDownloadSink(const std::filesystem::path& file, std::FILE* open) {
    if (open) {
        if (std::fflush(open) != 0 || ::ftruncate(::fileno(open), 0) != 0 || std::fseek(open, 0, SEEK_SET) != 0)
            throwFileError("cannot write file", file, errno);
        return open;
    }
    UniqueFd fd = createPrivateFile(file);
    std::FILE* f = ::fdopen(fd.get(), "wb");
    if (!f)
        throwFileError("cannot open file for writing", file, errno);
    fd.release();
    return f;
}

} // namespace

namespace {

// A resumption whose answer cannot be used; the transfer then ends with the break it was meant to mend.
class ResumeRefused : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What ties a resumed part to the first answer: a strong ETag (If-Range takes no weak one), else Last-Modified.
struct Validator {
    std::string header; // "ETag" or "Last-Modified"
    std::string value;
    std::string of(const ResponseHead& head) const { return header == "ETag" ? head.etag : head.lastModified; }
};

std::optional<Validator> validatorOf(const ResponseHead& head) {
    if (!head.etag.empty() && !head.etag.starts_with("W/"))
        return Validator{"ETag", head.etag};
    if (!head.lastModified.empty())
        return Validator{"Last-Modified", head.lastModified};
    return std::nullopt;
}

// "bytes <first>-<last>/<complete or *>"
struct ContentRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::optional<std::int64_t> complete;
};

// A decimal number that fits a signed 64-bit size, taken from the front of `text`; digits only, no sign.
std::optional<std::int64_t> takeNumber(std::string_view& text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data() || text.front() == '-')
        return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

bool takeText(std::string_view& text, std::string_view expected) {
    if (!text.starts_with(expected))
        return false;
    text.remove_prefix(expected.size());
    return true;
}

std::optional<ContentRange> parseContentRange(std::string_view text) {
    ContentRange range;
    if (!takeText(text, "bytes "))
        return std::nullopt;
    const auto first = takeNumber(text);
    if (!first || !takeText(text, "-"))
        return std::nullopt;
    const auto last = takeNumber(text);
    if (!last || !takeText(text, "/") || *last < *first)
        return std::nullopt;
    range.first = *first;
    range.last = *last;
    if (text == "*")
        return range;
    range.complete = takeNumber(text);
    if (!range.complete || !text.empty())
        return std::nullopt;
    return range;
}

} // namespace

void streamToFile(const ReleaseArtifact& artifact, HttpClient& client, const std::filesystem::path& file,
                  const TransferTimings& timings, Reporter& reporter, ReadBackDigest* readBack) {
    const std::string name = displayName(artifact.component);
    const std::string& url = artifact.url;
    const std::int64_t size = artifact.size;
    // A direct route is named only when something was refused on the way to it.
    if (const auto route = client.routeFor(url); route.proxy || !route.refused.empty() || route.desktopTimedOut)
        for (const auto& line : routeLogLines(url, route))
            reporter.log(line);

    FilePtr sink(nullptr, &std::fclose);
    std::int64_t received = 0;
    std::int64_t total = size;
    std::optional<Validator> validator;
    bool resuming = false;
    std::int64_t flushed = 0; // bytes handed to the file so far
    constexpr std::int64_t kReadBackStep = 4 << 20;

    const auto checkDeclaredLength = [&](const std::optional<std::int64_t>& declared) {
        if (declared && *declared != size)
            throw UpdaterException(
                name + " için sunucunun bildirdiği boyut manifestle uyuşmuyor. Beklenen: " + std::to_string(size) +
                " bayt, sunucu: " + std::to_string(*declared) + " bayt (" + url + ").");
    };
    const auto firstHead = [&](const ResponseHead& head) {
        if (head.status != 200)
            throw UpdaterException(name + " indirilemedi: sunucu " + std::to_string(head.status) +
                                   " yanıtı döndürdü (" + url + ").");
        checkDeclaredLength(head.declaredLength);
        total = head.declaredLength.value_or(size);
        received = 0;
        flushed = 0;
        validator = validatorOf(head);
        if (readBack)
            readBack->restarted();
        sink.reset(openDownloadSink(file, sink.release()));
        std::setvbuf(sink.get(), nullptr, _IOFBF, 1 << 20);
    };
    const auto resumedHead = [&](const ResponseHead& head) {
        if (head.status != 200 && head.status != 206)
            throw ResumeRefused("sunucu " + std::to_string(head.status) + " yanıtı döndürdü");
        if (validator->of(head) != validator->value)
            throw ResumeRefused("dosya sunucuda değişmiş (" + validator->header + " farklı)");
        if (head.status == 206) {
            const auto range = parseContentRange(head.contentRange);
            const bool fits = range && range->first == received && range->last == size - 1 &&
                              range->complete.value_or(size) == size &&
                              head.declaredLength.value_or(size - received) == size - received;
            if (!fits)
                throw ResumeRefused("sunucu beklenmeyen bir aralık gönderdi (Content-Range: " + head.contentRange +
                                    ")");
            return; // appends where the file ends
        }
        // The server ignores ranges and sends the same file whole: start it again.
        checkDeclaredLength(head.declaredLength);
        reporter.log(name + " sunucusu kaldığı yerden vermiyor; aktarım baştan başlıyor.");
        if (readBack)
            readBack->restarted();
        if (std::fflush(sink.get()) != 0 || ::ftruncate(::fileno(sink.get()), 0) != 0 ||
            std::fseek(sink.get(), 0, SEEK_SET) != 0)
            throwFileError("cannot write file", file, errno);
        total = head.declaredLength.value_or(size);
        received = 0;
        flushed = 0;
    };

    HttpClient::StreamHandler handler;
    handler.onHead = [&](const ResponseHead& head) { resuming ? resumedHead(head) : firstHead(head); };
    handler.onChunk = [&](const char* data, std::size_t length) {
        received += static_cast<std::int64_t>(length);
        reporter.downloaded(length);
        if (received > size)
            throw UpdaterException(name + " beklenenden fazla veri gönderiyor: " + std::to_string(size) +
                                   " bayt bekleniyordu, " + std::to_string(received) +
                                   " bayt aşıldı. İndirme durduruldu.");
        if (std::fwrite(data, 1, length, sink.get()) != length)
            throwFileError("cannot write file", file, errno);
        // Every few MiB the written part is handed to the file, where the read-back digest follows it.
        if (readBack && received - flushed >= kReadBackStep) {
            if (std::fflush(sink.get()) != 0)
                throwFileError("cannot write file", file, errno);
            flushed = received;
            readBack->written(flushed);
        }
        reporter.fileBytes(received, total);
        reporter.fileProgress(static_cast<double>(received) / static_cast<double>(total > 0 ? total : 1));
    };

    // Closing comes last in every outcome; a failed close is only logged and never hides the real error.
    const auto closeSink = [&] {
        if (!sink)
            return;
        std::FILE* f = sink.release();
        if (std::fclose(f) != 0)
            reporter.log("Geçici dosya kapatılamadı: " + file.string() + " (" + std::strerror(errno) + ")");
    };
    // The failure that a break ends in when it is not mended: what it would have been without resumption.
    const auto failAsBroken = [&](const std::exception_ptr& broken) {
        try {
            std::rethrow_exception(broken);
        } catch (const HttpNetworkError& e) {
            throw NetworkTransferFailure(name, url, e);
        } catch (const HttpHeadTimeout&) {
            throw UpdaterException("Bağlantı zaman aşımına uğradı: " + name);
        } catch (const HttpStalled&) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timings.stallWatchdog).count();
            throw UpdaterException(name + " indirilemedi: veri akışı durdu, " + std::to_string(seconds) +
                                   " saniyedir yeni veri gelmiyor (" + std::to_string(received) + " / " +
                                   std::to_string(size) + " bayt alınmıştı).");
        }
    };

    try {
        std::size_t resumptions = 0;
        std::exception_ptr broken; // the last break; none when the body was only cut short
        for (;;) {
            std::vector<std::string> headers;
            if (resuming)
                headers = {"Range: bytes=" + std::to_string(received) + "-", "If-Range: " + validator->value};
            try {
                const auto end = client.stream(url, handler, timings.responseHead, timings.stallWatchdog, headers);
                broken = nullptr;
                if (end == HttpClient::StreamEnd::Complete)
                    break;
            } catch (const ResumeRefused& refused) {
                reporter.log(name + " kaldığı yerden sürdürülemedi: " + refused.what());
                break;
            } catch (const HttpError&) {
                broken = std::current_exception();
            }
            // Only a transfer that delivered something is resumed, and only while something is missing.
            if ((received == 0 && !resuming) || received >= size)
                break;
            if (!validator) {
                reporter.log(name + " kaldığı yerden sürdürülemiyor: sunucu ETag ya da Last-Modified bildirmedi.");
                break;
            }
            if (resumptions == timings.resumeWaits.size())
                break;
            ++resumptions;
            reporter.log(name + " aktarımı kesildi; " + std::to_string(received) + " bayttan itibaren sürdürülüyor (" +
                         std::to_string(resumptions) + "/" + std::to_string(timings.resumeWaits.size()) + ").");
            std::this_thread::sleep_for(timings.resumeWaits[resumptions - 1]);
            resuming = true;
        }
        if (broken && received < size)
            failAsBroken(broken);
        if (sink && std::fflush(sink.get()) != 0)
            throwFileError("cannot write file", file, errno);
    } catch (...) {
        closeSink();
        throw;
    }
    closeSink();
}

void downloadChecked(const ReleaseArtifact& artifact, HttpClient& client, const std::filesystem::path& file,
                     const TransferTimings& timings, Reporter& reporter) {
    const std::string name = displayName(artifact.component);
    // The digest is of the file read back from disk; reading back follows the transfer instead of starting
    // after it.
    ReadBackDigest readBack(file);
    streamToFile(artifact, client, file, timings, reporter, &readBack);
    reporter.status(name + " doğrulanıyor...", reporter.progress());
    const auto length = static_cast<std::int64_t>(std::filesystem::file_size(file));
    if (length != artifact.size)
        throw UpdaterException(name + " boyut uyuşmazlığı. Beklenen: " + std::to_string(artifact.size) +
                               " bayt, alınan: " + std::to_string(length) + " bayt.");
    const std::string digest = readBack.finish(length);
    if (digest != artifact.sha256)
        throw UpdaterException(name + " SHA-256 uyuşmazlığı. Dosya bozuk veya değiştirilmiş olabilir. Beklenen: " +
                               artifact.sha256 + ", alınan: " + digest);
    reporter.log("SHA-256 doğrulandı (diskten): " + name + " (" + artifact.sha256 + ")");
}

void downloadVerified(const ReleaseArtifact& artifact, HttpClient& client, const std::filesystem::path& file,
                      const TransferTimings& timings, Reporter& reporter) {
    const std::string name = displayName(artifact.component);
    try {
        downloadChecked(artifact, client, file, timings, reporter);
    } catch (...) {
        const auto error = std::current_exception();
        reporter.log("İndirme/doğrulama hatası (" + name + "): " + errorText(error) + libraryTextSuffix(error));
        reporter.status("İndirme başarısız: " + name, 0.0);
        discardCorruptFile(file, reporter);
        reporter.fileProgress(0.0);
        throw;
    }
    reporter.fileProgress(0.0);
}

void discardCorruptFile(const std::filesystem::path& file, Reporter& reporter) {
    std::error_code ec;
    const bool present = std::filesystem::exists(file, ec);
    if (!ec && present && std::filesystem::remove(file, ec) && !ec) {
        reporter.log("Doğrulamayı geçemeyen dosya silindi: " + file.string());
        return;
    }
    if (ec)
        reporter.log("Bozuk dosya silinemedi: " + file.string() + " (" + ec.message() + ")");
}

} // namespace velaron
