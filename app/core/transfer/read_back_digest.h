#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace velaron {

// SHA-256 of a file as read back from disk, taken while the file is still being written: a thread of its own
// reads back (with its own descriptor) whatever the writer has handed to the file so far, so the digest is ready
// soon after the last byte instead of a whole second pass later. The writer reports how far the file is written
// and when it empties the file to start again.
class ReadBackDigest {
public:
    explicit ReadBackDigest(std::filesystem::path file);
    ~ReadBackDigest();
    ReadBackDigest(const ReadBackDigest&) = delete;
    ReadBackDigest& operator=(const ReadBackDigest&) = delete;

    // The first `length` bytes of the file are written through to it (not waiting in a buffer).
    void written(std::int64_t length);
    // The file was emptied; what was read back so far no longer counts.
    void restarted();
    // Reads back the first `length` bytes (the file is complete now) and returns their digest as 64 lower-case hex
    // digits. Throws std::filesystem::filesystem_error when the file cannot be read back.
    std::string finish(std::int64_t length);

private:
    void run();

    const std::filesystem::path file_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::int64_t available_ = 0;   // bytes the writer has written through
    std::int64_t target_ = -1;     // set by finish(): read up to here, then stop
    std::uint64_t generation_ = 0; // counts restarts
    std::int64_t hashed_ = 0;      // bytes folded into the digest of this generation
    bool stop_ = false;
    std::string digest_; // set when target_ is reached
    std::exception_ptr failure_;
    std::thread thread_;
};

} // namespace velaron
