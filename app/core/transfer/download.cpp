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

// Callers pass errno as an argument, so it is read right after the failed call and before building
// the exception can change it.
[[noreturn]] void throwFileError(const char* what, const std::filesystem::path& file, int error) {
    throw std::filesystem::filesystem_error(what, file, std::error_code(error, std::generic_category()));
}

// The temporary is made fresh and private (0600, O_EXCL, no link followed); a second response head starts it
// over in place.
std::FILE* openDownloadSink(const std::filesystem::path& file, std::FILE* open) {
    if (open) {
        // The order matters: flushing first keeps buffered bytes from landing after the cut, and
        // seeking last keeps the next write from leaving a gap of zeros at the old offset.
        if (std::fflush(open) != 0 || ::ftruncate(::fileno(open), 0) != 0 || std::fseek(open, 0, SEEK_SET) != 0)
            throwFileError("cannot write file", file, errno);
        return open;
    }
    UniqueFd fd = createPrivateFile(file);
    std::FILE* f = ::fdopen(fd.get(), "wb");
    if (!f)
        throwFileError("cannot open file for writing", file, errno);
    // From here the stream owns the descriptor and fclose closes it. Until fdopen has succeeded,
    // the UniqueFd keeps it, so the failure path above does not give it up.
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
    // A header missing from the later answer gives an empty string, which cannot equal the stored
    // value, since validatorOf stores only non-empty ones.
    std::string of(const ResponseHead& head) const { return header == "ETag" ? head.etag : head.lastModified; }
};

// An empty field counts as absent. An ETag such as W/"a1" is passed over for Last-Modified; with
// neither usable there is no validator, and streamToFile will not resume.
std::optional<Validator> validatorOf(const ResponseHead& head) {
    if (!head.etag.empty() && !head.etag.starts_with("W/"))
        return Validator{"ETag", head.etag};
    if (!head.lastModified.empty())
        return Validator{"Last-Modified", head.lastModified};
    return std::nullopt;
}

// "bytes <first>-<last>/<complete or *>"
struct ContentRange {
    // Both ends are inclusive byte offsets, so 400-999 covers 600 bytes.
    std::int64_t first = 0;
    std::int64_t last = 0;
    // Empty when the server sent "*" for the full size.
    std::optional<std::int64_t> complete;
};

// A decimal number that fits a signed 64-bit size, taken from the front of `text`; digits only, no sign.
std::optional<std::int64_t> takeNumber(std::string_view& text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts a minus sign for signed types, hence the extra test. Empty input already
    // fails with an error, so front() is not reached on an empty view; a number too large for 64
    // bits fails the same way.
    if (error != std::errc() || end == text.data() || text.front() == '-')
        return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

// Consumes `expected` only on a match; otherwise `text` stays as it was.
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

namespace {

// One transfer into one file: what its response heads and chunks share across resumptions.
class FileStream {
public:
    FileStream(const ReleaseArtifact& artifact, HttpClient& client, const std::filesystem::path& file,
               const TransferTimings& timings, Reporter& reporter, ReadBackDigest* readBack)
        : name_(displayName(artifact.component)), url_(artifact.url), size_(artifact.size), total_(artifact.size),
          client_(client), file_(file), timings_(timings), reporter_(reporter), readBack_(readBack) {}

    // The transfer with its resumptions; the file is closed last in every outcome.
    void run() {
        // A direct route is named only when something was refused on the way to it.
        if (const auto route = client_.routeFor(url_); route.proxy || !route.refused.empty() || route.desktopTimedOut)
            for (const auto& line : routeLogLines(url_, route))
                reporter_.log(line);
        try {
            transfer();
            if (sink_ && std::fflush(sink_.get()) != 0)
                throwFileError("cannot write file", file_, errno);
        } catch (...) {
            closeSink();
            throw;
        }
        closeSink();
    }

private:
    static constexpr std::int64_t kReadBackStep = 4 << 20;

    void transfer() {
        HttpClient::StreamHandler handler;
        handler.onHead = [this](const ResponseHead& head) { resuming_ ? resumedHead(head) : firstHead(head); };
        handler.onChunk = [this](const char* data, std::size_t length) { chunk(data, length); };
        std::size_t resumptions = 0;
        std::exception_ptr broken; // the last break; none when the body was only cut short
        for (;;) {
            std::vector<std::string> headers;
            if (resuming_)
                headers = {"Range: bytes=" + std::to_string(received_) + "-", "If-Range: " + validator_->value};
            try {
                const auto end = client_.stream(url_, handler, timings_.responseHead, timings_.stallWatchdog, headers);
                broken = nullptr;
                if (end == HttpClient::StreamEnd::Complete)
                    break;
            } catch (const ResumeRefused& refused) {
                reporter_.log(name_ + " kaldığı yerden sürdürülemedi: " + refused.what());
                break;
            } catch (const HttpError&) {
                broken = std::current_exception();
            }
            // Only a transfer that delivered something is resumed, and only while something is missing.
            if ((received_ == 0 && !resuming_) || received_ >= size_)
                break;
            if (!validator_) {
                reporter_.log(name_ + " kaldığı yerden sürdürülemiyor: sunucu ETag ya da Last-Modified bildirmedi.");
                break;
            }
            if (resumptions == timings_.resumeWaits.size())
                break;
            ++resumptions;
            reporter_.log(name_ + " aktarımı kesildi; " + std::to_string(received_) +
                          " bayttan itibaren sürdürülüyor (" + std::to_string(resumptions) + "/" +
                          std::to_string(timings_.resumeWaits.size()) + ").");
            std::this_thread::sleep_for(timings_.resumeWaits[resumptions - 1]);
            resuming_ = true;
        }
        if (broken && received_ < size_)
            failAsBroken(broken);
    }

    void checkDeclaredLength(const std::optional<std::int64_t>& declared) const {
        if (declared && *declared != size_)
            throw UpdaterException(
                name_ + " için sunucunun bildirdiği boyut manifestle uyuşmuyor. Beklenen: " + std::to_string(size_) +
                " bayt, sunucu: " + std::to_string(*declared) + " bayt (" + url_ + ").");
    }

    void firstHead(const ResponseHead& head) {
        if (head.status != 200)
            throw UpdaterException(name_ + " indirilemedi: sunucu " + std::to_string(head.status) +
                                   " yanıtı döndürdü (" + url_ + ").");
        checkDeclaredLength(head.declaredLength);
        total_ = head.declaredLength.value_or(size_);
        received_ = 0;
        flushed_ = 0;
        validator_ = validatorOf(head);
        if (readBack_)
            readBack_->restarted();
        sink_.reset(openDownloadSink(file_, sink_.release()));
        std::setvbuf(sink_.get(), nullptr, _IOFBF, 1 << 20);
    }

    void resumedHead(const ResponseHead& head) {
        if (head.status != 200 && head.status != 206)
            throw ResumeRefused("sunucu " + std::to_string(head.status) + " yanıtı döndürdü");
        if (validator_->of(head) != validator_->value)
            throw ResumeRefused("dosya sunucuda değişmiş (" + validator_->header + " farklı)");
        if (head.status == 206) {
            const auto range = parseContentRange(head.contentRange);
            const bool fits = range && range->first == received_ && range->last == size_ - 1 &&
                              range->complete.value_or(size_) == size_ &&
                              head.declaredLength.value_or(size_ - received_) == size_ - received_;
            if (!fits)
                throw ResumeRefused("sunucu beklenmeyen bir aralık gönderdi (Content-Range: " + head.contentRange +
                                    ")");
            return; // appends where the file ends
        }
        // The server ignores ranges and sends the same file whole: start it again.
        checkDeclaredLength(head.declaredLength);
        reporter_.log(name_ + " sunucusu kaldığı yerden vermiyor; aktarım baştan başlıyor.");
        if (readBack_)
            readBack_->restarted();
        if (std::fflush(sink_.get()) != 0 || ::ftruncate(::fileno(sink_.get()), 0) != 0 ||
            std::fseek(sink_.get(), 0, SEEK_SET) != 0)
            throwFileError("cannot write file", file_, errno);
        total_ = head.declaredLength.value_or(size_);
        received_ = 0;
        flushed_ = 0;
    }

    void chunk(const char* data, std::size_t length) {
        received_ += static_cast<std::int64_t>(length);
        reporter_.downloaded(length);
        if (received_ > size_)
            throw UpdaterException(name_ + " beklenenden fazla veri gönderiyor: " + std::to_string(size_) +
                                   " bayt bekleniyordu, " + std::to_string(received_) +
                                   " bayt aşıldı. İndirme durduruldu.");
        if (std::fwrite(data, 1, length, sink_.get()) != length)
            throwFileError("cannot write file", file_, errno);
        // Every few MiB the written part is handed to the file, where the read-back digest follows it.
        if (readBack_ && received_ - flushed_ >= kReadBackStep) {
            if (std::fflush(sink_.get()) != 0)
                throwFileError("cannot write file", file_, errno);
            flushed_ = received_;
            readBack_->written(flushed_);
        }
        reporter_.fileBytes(received_, total_);
        reporter_.fileProgress(static_cast<double>(received_) / static_cast<double>(total_ > 0 ? total_ : 1));
    }

    // A failed close is only logged and never hides the real error.
    void closeSink() {
        if (!sink_)
            return;
        std::FILE* f = sink_.release();
        if (std::fclose(f) != 0)
            reporter_.log("Geçici dosya kapatılamadı: " + file_.string() + " (" + std::strerror(errno) + ")");
    }

    // The failure that a break ends in when it is not mended: what it would have been without resumption.
    void failAsBroken(const std::exception_ptr& broken) const {
        try {
            std::rethrow_exception(broken);
        } catch (const HttpNetworkError& e) {
            throw NetworkTransferFailure(name_, url_, e);
        } catch (const HttpHeadTimeout&) {
            throw UpdaterException("Bağlantı zaman aşımına uğradı: " + name_);
        } catch (const HttpStalled&) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timings_.stallWatchdog).count();
            throw UpdaterException(name_ + " indirilemedi: veri akışı durdu, " + std::to_string(seconds) +
                                   " saniyedir yeni veri gelmiyor (" + std::to_string(received_) + " / " +
                                   std::to_string(size_) + " bayt alınmıştı).");
        }
    }

    const std::string name_;
    const std::string& url_;
    const std::int64_t size_;
    std::int64_t total_;

    HttpClient& client_;
    const std::filesystem::path& file_;
    const TransferTimings& timings_;
    Reporter& reporter_;
    ReadBackDigest* readBack_;

    FilePtr sink_{nullptr, &std::fclose};
    std::int64_t received_ = 0;
    std::int64_t flushed_ = 0; // bytes handed to the file so far
    std::optional<Validator> validator_;
    bool resuming_ = false;
};

} // namespace

void streamToFile(const ReleaseArtifact& artifact, HttpClient& client, const std::filesystem::path& file,
                  const TransferTimings& timings, Reporter& reporter, ReadBackDigest* readBack) {
    FileStream(artifact, client, file, timings, reporter, readBack).run();
}

void downloadChecked(const ReleaseArtifact& artifact, HttpClient& client, const std::filesystem::path& file,
                     const TransferTimings& timings, Reporter& reporter) {
    const std::string name = displayName(artifact.component);
    // The digest is of the file read back from disk; reading back follows the transfer instead of starting
    // after it.
    ReadBackDigest readBack(file);
    streamToFile(artifact, client, file, timings, reporter, &readBack);
    reporter.status(name + " doğrulanıyor...", reporter.progress());
    // streamToFile has closed the file by now, so this size includes the last buffered bytes. It
    // is also where a body cut short without an exception is caught.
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
        // Held as a pointer so that both the message and the library's own text can be drawn from
        // it; the bare throw below passes on the original error.
        const auto error = std::current_exception();
        reporter.log("İndirme/doğrulama hatası (" + name + "): " + errorText(error) + libraryTextSuffix(error));
        reporter.status("İndirme başarısız: " + name, 0.0);
        // The stack of downloadChecked has unwound, so the stream is closed and the ReadBackDigest
        // destroyed before the file is removed.
        discardCorruptFile(file, reporter);
        reporter.fileProgress(0.0);
        throw;
    }
    reporter.fileProgress(0.0);
}

// Uses the error_code overloads, so a filesystem error is logged and does not replace the failure
// being handled. A file that was never created, or is gone by the time of removal, is passed over
// in silence.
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
