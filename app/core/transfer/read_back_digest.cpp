#include "core/transfer/read_back_digest.h"

#include "core/digest.h"
#include "core/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace velaron {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& file, int error) {
    throw std::filesystem::filesystem_error(what, file, std::error_code(error, std::generic_category()));
}

} // namespace

ReadBackDigest::ReadBackDigest(std::filesystem::path file) : file_(std::move(file)) {
    thread_ = std::thread([this] { run(); });
}

ReadBackDigest::~ReadBackDigest() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void ReadBackDigest::written(std::int64_t length) {
    {
        std::lock_guard lock(mutex_);
        available_ = length;
    }
    wake_.notify_all();
}

void ReadBackDigest::restarted() {
    std::lock_guard lock(mutex_);
    ++generation_;
    available_ = 0;
    hashed_ = 0;
}

std::string ReadBackDigest::finish(std::int64_t length) {
    std::unique_lock lock(mutex_);
    target_ = length;
    available_ = length;
    wake_.notify_all();
    wake_.wait(lock, [this] { return failure_ || !digest_.empty(); });
    if (failure_)
        std::rethrow_exception(failure_);
    return digest_;
}

void ReadBackDigest::run() {
    try {
        UniqueFd fd;
        Sha256 sha;
        std::uint64_t generation = 0;
        std::vector<unsigned char> buffer(1 << 20);
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || available_ > hashed_ || target_ >= 0; });
            if (stop_)
                return;
            if (generation != generation_) {
                sha = Sha256();
                generation = generation_;
            }
            if (target_ >= 0 && hashed_ >= target_) {
                digest_ = sha.hex();
                wake_.notify_all();
                return;
            }
            const std::int64_t from = hashed_;
            const auto want = static_cast<std::size_t>(
                std::min<std::int64_t>(available_ - from, static_cast<std::int64_t>(buffer.size())));
            lock.unlock();
            if (!fd) {
                fd.reset(::open(file_.c_str(), O_RDONLY | O_CLOEXEC));
                if (!fd)
                    fail("cannot open file for reading", file_, errno);
            }
            const ssize_t n = ::pread(fd.get(), buffer.data(), want, from);
            const int error = errno;
            lock.lock();
            if (n < 0 && error == EINTR)
                continue;
            if (n < 0)
                fail("cannot read file", file_, error);
            if (generation != generation_ || hashed_ != from)
                continue; // the file was emptied meanwhile: these bytes no longer count
            if (n == 0) {
                // Fewer bytes on disk than announced: the digest of what is there decides.
                if (target_ >= 0) {
                    digest_ = sha.hex();
                    wake_.notify_all();
                    return;
                }
                available_ = hashed_;
                continue;
            }
            // Hashing happens unlocked so the writer never waits for it; a restart meanwhile voids this chunk.
            lock.unlock();
            sha.update(buffer.data(), static_cast<std::size_t>(n));
            lock.lock();
            if (generation == generation_ && hashed_ == from)
                hashed_ += n;
        }
    } catch (...) {
        std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
        wake_.notify_all();
    }
}

} // namespace velaron
