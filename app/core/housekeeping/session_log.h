#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace velaron {

// Local time as "2026-12-15T06:05:04.123" (and three more digits when the microseconds are not zero).
std::string formatTimeStamp(std::chrono::system_clock::time_point when);

// A log larger than this is moved to "updater.log.1" when the next run opens it.
inline constexpr std::uintmax_t kSessionLogBound = 1024 * 1024;

// The append-only "updater.log" of one run. Writing never throws; a log that could not be opened
// silently writes nothing.
class SessionLog {
public:
    // Opens in append mode (close-on-exec) and writes the five-line session header; a log over kSessionLogBound is
    // first moved to "updater.log.1", replacing an older one. Never throws.
    bool open(const std::filesystem::path& workDir);
    bool isOpen() const;
    std::string path() const;

    void write(const std::string& message);
    void flush();
    void close();

private:
    mutable std::mutex mutex_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, &std::fclose};
    std::string path_;
};

} // namespace velaron
