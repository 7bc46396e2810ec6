/*
 * Applies a zstd patch whose decoder uses the whole old file as its prefix. The old file is mapped
 * read-only, the patch is read in chunks, and each decoded piece goes to a callback. The overload
 * that writes to a file is built on the callback one and adds a limit on the output size. Exactly
 * one complete frame is accepted; output is handed on before the end of the frame is known, so it
 * counts as a result only once the call returns normally.
 */
#include "core/install/zstd_patch.h"
#include "core/unique_fd.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velaron {

namespace {

// Takes the reason from errno, so it has to be built right after the call that failed.
std::string systemReason(const std::string& what, const std::filesystem::path& file) {
    return what + ": " + file.string() + " (" + std::strerror(errno) + ")";
}

// A read-only mapping of a whole file; an empty file maps to nothing.
class MappedFile {
public:
    explicit MappedFile(const std::filesystem::path& file) {
        // The descriptor closes when the constructor ends; the mapping stays valid without it.
        UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd)
            throw PatchError(systemReason("Yamanın uygulanacağı dosya açılamadı", file));
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0)
            throw PatchError(systemReason("Yamanın uygulanacağı dosya okunamadı", file));
        size_ = static_cast<std::size_t>(st.st_size);
        // mmap refuses a length of zero, so an empty file keeps a null pointer and size 0, and the
        // destructor has nothing to unmap.
        if (size_ == 0)
            return;
        data_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd.get(), 0);
        if (data_ == MAP_FAILED) {
            data_ = nullptr;
            throw PatchError(systemReason("Yamanın uygulanacağı dosya okunamadı", file));
        }
    }
    ~MappedFile() {
        if (data_)
            ::munmap(data_, size_);
    }
    // A copy would unmap the same region a second time.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const void* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

void writeAll(int fd, const char* data, std::size_t size, const std::filesystem::path& file) {
    // write may take only part of the data, so the loop continues from where it stopped. A return
    // of 0 counts as failure, which keeps the loop from spinning without progress.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw PatchError(systemReason("Yama sonucu yazılamadı", file));
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

std::string zstdReason(std::size_t code) {
    // Told apart from damage because the patch may be intact and merely need more memory than the
    // decoder is allowed to use.
    if (ZSTD_getErrorCode(code) == ZSTD_error_frameParameter_windowTooLarge)
        return "yama çok büyük bir pencere istiyor (en çok 512 MiB)";
    return std::string("yama bozuk (") + ZSTD_getErrorName(code) + ")";
}

struct DctxDeleter {
    void operator()(ZSTD_DCtx* dctx) const { ZSTD_freeDCtx(dctx); }
};

} // namespace

void applyZstdPatch(const std::filesystem::path& base, const std::filesystem::path& patch,
                    const std::filesystem::path& output, std::uint64_t maxOutput) {
    // An existing file is emptied, but a symbolic link in the last place of the path is refused.
    // When patching fails, the part already written stays in this file.
    UniqueFd out(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!out)
        throw PatchError(systemReason("Yama sonucu yazılamadı", output));
    std::uint64_t written = 0;
    applyZstdPatch(base, patch, [&](const char* data, std::size_t size) {
        // A signed size is known before the first byte: a patch that expands past it stops there.
        if (size > maxOutput - written)
            throw PatchError("yama sonucu beklenen " + std::to_string(maxOutput) + " baytı aşıyor");
        written += size;
        writeAll(out.get(), data, size, output);
    });
}

void applyZstdPatch(const std::filesystem::path& base, const std::filesystem::path& patch, const PatchOutput& output) {
    // The decoder refers to this memory without copying it, so the mapping must outlive dctx;
    // being declared first, it is destroyed last.
    const MappedFile old(base);
    UniqueFd in(::open(patch.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in)
        throw PatchError(systemReason("Yama dosyası açılamadı", patch));

    std::unique_ptr<ZSTD_DCtx, DctxDeleter> dctx(ZSTD_createDCtx());
    if (!dctx)
        throw PatchError("Yama için bellek ayrılamadı");
    // Must be set before decoding starts; under the library's default limit, frames with a larger
    // window would be refused.
    ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, kPatchWindowLogMax);
    if (const auto rc = ZSTD_DCtx_refPrefix(dctx.get(), old.data(), old.size()); ZSTD_isError(rc))
        throw PatchError(zstdReason(rc));

    std::vector<char> inBuffer(ZSTD_DStreamInSize());
    std::vector<char> outBuffer(ZSTD_DStreamOutSize());
    std::size_t pending = 1; // bytes the frame still needs; 0 once it is complete
    bool frameEnded = false;
    while (true) {
        const ssize_t n = ::read(in.get(), inBuffer.data(), inBuffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw PatchError(systemReason("Yama dosyası okunamadı", patch));
        if (n == 0)
            break;
        // Catches extra data that arrives in a later read; the check inside the loop below catches
        // extra data in the same chunk as the end of the frame.
        if (frameEnded)
            throw PatchError("yama bozuk (tek çerçeveden sonra fazladan veri)");
        ZSTD_inBuffer input{inBuffer.data(), static_cast<std::size_t>(n), 0};
        // Ends once the chunk is consumed, even if the decoder still holds output that did not fit
        // the buffer; later calls bring that out.
        while (input.pos < input.size) {
            ZSTD_outBuffer result{outBuffer.data(), outBuffer.size(), 0};
            pending = ZSTD_decompressStream(dctx.get(), &result, &input);
            if (ZSTD_isError(pending))
                throw PatchError(zstdReason(pending));
            // The size can be 0 when the decoder took input without producing anything, so the
            // callback has to accept empty pieces. An exception it throws ends the patching.
            output(outBuffer.data(), result.pos);
            if (pending == 0) {
                // One frame per patch: the prefix only holds for the first.
                if (input.pos < input.size)
                    throw PatchError("yama bozuk (tek çerçeveden sonra fazladan veri)");
                frameEnded = true;
            }
        }
    }
    if (!frameEnded) {
        // Flush what the decoder still holds; a frame that never ends is a truncated patch.
        while (true) {
            ZSTD_inBuffer input{nullptr, 0, 0};
            ZSTD_outBuffer result{outBuffer.data(), outBuffer.size(), 0};
            pending = ZSTD_decompressStream(dctx.get(), &result, &input);
            if (ZSTD_isError(pending))
                throw PatchError(zstdReason(pending));
            output(outBuffer.data(), result.pos);
            // No output from a call without input means the decoder is waiting for bytes that will
            // not come. An empty patch file ends up here too and is rejected.
            if (pending == 0 || result.pos == 0)
                break;
        }
        if (pending != 0)
            throw PatchError("yama eksik (dosya çerçevenin ortasında bitiyor)");
    }
}

} // namespace velaron
