/*
 * Hashes data with SHA-256 through OpenSSL and gives the result as hex text. sha256File feeds a
 * file to one Sha256 in pieces of at most 1 MiB and takes the digest once, at end of file.
 * Failures to open or read throw with the path and errno.
 */
#include "core/digest.h"

#include "core/unique_fd.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace velaron {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& file, int error) {
    throw std::filesystem::filesystem_error(what, file, std::error_code(error, std::generic_category()));
}

} // namespace

void Sha256::Free::operator()(EVP_MD_CTX* ctx) const {
    EVP_MD_CTX_free(ctx);
}

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    // A constructed object holds an initialised context, which update and hex then use without
    // checking it again.
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 unavailable");
}

void Sha256::update(const void* data, std::size_t length) {
    EVP_DigestUpdate(ctx_.get(), data, length);
}

std::string Sha256::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx_.get(), digest, &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: byte 0xA7 becomes "a7", so the 32 digest bytes give 64 digits.
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0xF];
    }
    return hex;
}

std::string sha256File(const std::filesystem::path& file) {
    const UniqueFd guard(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!guard)
        fail("cannot open file for reading", file, errno);
    const int fd = guard.get();
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    Sha256 sha;
    std::vector<unsigned char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            // A signal interrupted the call before it read a byte; the same read is tried again.
            if (errno == EINTR)
                continue;
            fail("cannot read file", file, errno);
        }
        if (n == 0)
            break;
        // A read may return less than the buffer holds, so only the first n bytes are hashed.
        sha.update(buffer.data(), static_cast<std::size_t>(n));
    }
    return sha.hex();
}

} // namespace velaron
