#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace velaron {

// SHA-256 taken in parts (OpenSSL's EVP), read out as 64 lower-case hex digits.
class Sha256 {
public:
    Sha256();
    void update(const void* data, std::size_t length);
    // The digest of everything given so far; the object is spent afterwards.
    std::string hex();

private:
    struct Free {
        void operator()(EVP_MD_CTX* ctx) const;
    };
    std::unique_ptr<EVP_MD_CTX, Free> ctx_;
};

// SHA-256 of a file read back from disk as a stream, as 64 lower-case hex digits.
// Throws std::filesystem::filesystem_error when the file cannot be read.
std::string sha256File(const std::filesystem::path& file);

} // namespace velaron
