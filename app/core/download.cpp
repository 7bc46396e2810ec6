/*
 * Fetches a release file over HTTP into a private temporary file and accepts it only if its size
 * and SHA-256 match the artifact. downloadVerified drives the run: streamToFile writes the
 * response, then the finished file is measured and hashed from disk. Within streamToFile the head
 * handler has to run before the chunk handler, since it opens the sink and resets the byte count.
 * A failure in either stage is logged, the file is discarded and the same exception goes on to the
 * caller.
 */
#include "core/download.h"
#include "core/digest.h"
#include "core/errors.h"
#include "core/http_client.h"
#include "core/private_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <unistd.h>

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
        // Flushing comes first, or bytes of the earlier response still in the buffer would be
        // written out after the truncation. Truncating leaves the file position where it was,
        // hence the seek.
        if (std::fflush(open) != 0 || ::ftruncate(::fileno(open), 0) != 0 || std::fseek(open, 0, SEEK_SET) != 0)
            throwFileError("cannot write file", file, errno);
        return open;
    }
    UniqueFd fd = createPrivateFile(file);
    std::FILE* f = ::fdopen(fd.get(), "wb");
    if (!f)
        throwFileError("cannot open file for writing", file, errno);
    // The stream owns the descriptor only once fdopen has succeeded; until then fd closes it on a
    // throw.
    fd.release();
    return f;
}

} // namespace

void streamToFile(const ReleaseArtifact& artifact, HttpClient& client, const std::filesystem::path& file,
                  const TransferTimings& timings, Reporter& reporter) {
    const std::string name = displayName(artifact.component);
    const std::string& url = artifact.url;
    const std::int64_t size = artifact.size;

    FilePtr sink(nullptr, &std::fclose);
    std::int64_t received = 0;
    std::int64_t total = size;

    HttpClient::StreamHandler handler;
    handler.onHead = [&](long status, std::optional<std::int64_t> declared) {
        if (status != 200)
            throw UpdaterException(name + " indirilemedi: sunucu " + std::to_string(status) + " yanıtı döndürdü (" +
                                   url + ").");
        // A response that declares no length is let through; the running count and the later check
        // of the file cover it.
        if (declared && *declared != size)
            throw UpdaterException(
                name + " için sunucunun bildirdiği boyut manifestle uyuşmuyor. Beklenen: " + std::to_string(size) +
                " bayt, sunucu: " + std::to_string(*declared) + " bayt (" + url + ").");
        total = declared.value_or(size);
        received = 0;
        sink.reset(openDownloadSink(file, sink.release()));
        std::setvbuf(sink.get(), nullptr, _IOFBF, 1 << 20);
    };
    handler.onChunk = [&](const char* data, std::size_t length) {
        received += static_cast<std::int64_t>(length);
        // Checked before the write, so surplus bytes never reach the file: with size 1000 and 900
        // received, a chunk of 200 makes 1100 and is refused whole.
        if (received > size)
            throw UpdaterException(name + " beklenenden fazla veri gönderiyor: " + std::to_string(size) +
                                   " bayt bekleniyordu, " + std::to_string(received) +
                                   " bayt aşıldı. İndirme durduruldu.");
        if (std::fwrite(data, 1, length, sink.get()) != length)
            throwFileError("cannot write file", file, errno);
        // The fallback to 1 keeps an artifact of size 0 from dividing by zero.
        reporter.fileProgress(static_cast<double>(received) / static_cast<double>(total > 0 ? total : 1));
    };

    // Closing comes last in every outcome; a failed close is only logged and never hides the real error.
    const auto closeSink = [&] {
        if (!sink)
            return;
        // Released before closing, because the stream is gone even when fclose fails and the
        // deleter must not close it again.
        std::FILE* f = sink.release();
        if (std::fclose(f) != 0)
            reporter.log("Geçici dosya kapatılamadı: " + file.string() + " (" + std::strerror(errno) + ")");
    };
    try {
        client.stream(url, handler, timings.responseHead, timings.stallWatchdog);
        // Flushed while an error still counts: closeSink would only log a failed write, such as
        // one on a full disk. The final count is not compared with size here; downloadVerified
        // does that on the file.
        if (sink && std::fflush(sink.get()) != 0)
            throwFileError("cannot write file", file, errno);
    } catch (const HttpHeadTimeout&) {
        closeSink();
        throw UpdaterException("Bağlantı zaman aşımına uğradı: " + name);
    } catch (const HttpStalled&) {
        closeSink();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timings.stallWatchdog).count();
        throw UpdaterException(name + " indirilemedi: veri akışı durdu, " + std::to_string(seconds) +
                               " saniyedir yeni veri gelmiyor (" + std::to_string(received) + " / " +
                               std::to_string(size) + " bayt alınmıştı).");
    } catch (...) {
        closeSink();
        throw;
    }
    closeSink();
}

void downloadVerified(const ReleaseArtifact& artifact, HttpClient& client, const std::filesystem::path& file,
                      const TransferTimings& timings, Reporter& reporter) {
    const std::string name = displayName(artifact.component);
    try {
        streamToFile(artifact, client, file, timings, reporter);
        reporter.status(name + " doğrulanıyor...", reporter.progress());
        const auto length = static_cast<std::int64_t>(std::filesystem::file_size(file));
        if (length != artifact.size)
            throw UpdaterException(name + " boyut uyuşmazlığı. Beklenen: " + std::to_string(artifact.size) +
                                   " bayt, alınan: " + std::to_string(length) + " bayt.");
        // Read back from disk, so the digest covers what was stored and not just what arrived. The
        // comparison below is an exact text match, so artifact.sha256 has to be in lower case.
        const std::string digest = sha256File(file);
        if (digest != artifact.sha256)
            throw UpdaterException(name + " SHA-256 uyuşmazlığı. Dosya bozuk veya değiştirilmiş olabilir. Beklenen: " +
                                   artifact.sha256 + ", alınan: " + digest);
        reporter.log("SHA-256 doğrulandı (diskten): " + name + " (" + artifact.sha256 + ")");
    } catch (...) {
        // Reached for transfer errors as well as failed checks, so a partial file is discarded
        // too.
        reporter.log("İndirme/doğrulama hatası (" + name + "): " + errorText(std::current_exception()));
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
    // A file that is already gone is no error and logs nothing. The file system calls report
    // through ec instead of throwing, so a failed removal does not replace the exception that
    // downloadVerified is about to rethrow.
    if (!ec && present && std::filesystem::remove(file, ec) && !ec) {
        reporter.log("Doğrulamayı geçemeyen dosya silindi: " + file.string());
        return;
    }
    if (ec)
        reporter.log("Bozuk dosya silinemedi: " + file.string() + " (" + ec.message() + ")");
}

std::string uniqueTempSuffix() {
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::uint32_t> draw(0, 0x7FFFFFFE); // [0, 2^31 - 1)
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", draw(random));
    return std::to_string(::getpid()) + "-" + hex;
}

} // namespace velaron
