#include "core/housekeeping/session_log.h"

#include "core/own_files.h"
#include "core/platform.h"
#include "core/private_file.h"

#include <ctime>

namespace velaron {

std::string formatTimeStamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(when.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(micros / 1'000'000);
    long fraction = static_cast<long>(micros % 1'000'000);
    // Division truncates toward zero, so a time before 1970 can leave a negative remainder: -1
    // microsecond becomes second -1 with fraction 999999.
    if (fraction < 0) {
        fraction += 1'000'000;
        --seconds;
    }
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[64];
    const int n =
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03ld", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, fraction / 1000);
    std::string text(buffer, static_cast<std::size_t>(n));
    // A fraction of 1500 microseconds prints as .001 above and gains 500 here; 1000 stays at .001.
    if (fraction % 1000 != 0) {
        std::snprintf(buffer, sizeof buffer, "%03ld", fraction % 1000);
        text += buffer;
    }
    return text;
}

namespace {

// A log past its bound becomes the one older log, replacing the one before; a link at the name is left alone (the
// open refuses it anyway).
void moveAsideWhenFull(const std::filesystem::path& log) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(log, error);
    if (error || !std::filesystem::is_regular_file(status))
        return;
    const auto size = std::filesystem::file_size(log, error);
    if (error || size <= kSessionLogBound)
        return;
    std::filesystem::rename(log, log.string() + ".1", error);
}

} // namespace

bool SessionLog::open(const std::filesystem::path& workDir) {
    std::lock_guard lock(mutex_);
    try {
        const auto path = (workDir / kSessionLogName).string();
        moveAsideWhenFull(path);
        // Close-on-exec, so the detached signer does not inherit the log; private, and never through a link.
        UniqueFd fd = openPrivateAppend(path);
        if (!fd)
            return false;
        std::FILE* f = ::fdopen(fd.get(), "a");
        if (!f)
            return false;
        fd.release();
        // Unbuffered: every line reaches the file at once, so a killed run still leaves its record.
        std::setvbuf(f, nullptr, _IONBF, 0);
        file_.reset(f);
        path_ = path;
        const std::string bar = [] {
            std::string s;
            for (int i = 0; i < 50; ++i)
                s += "\u2550";
            return s;
        }();
        const std::string header = "\n" + bar + "\nSession: " + formatTimeStamp(std::chrono::system_clock::now()) +
                                   "  |  OS: " + std::string(kPlatformKey) + "\nWorkDir: " + workDir.string() + "\n" +
                                   bar + "\n";
        std::fwrite(header.data(), 1, header.size(), file_.get());
        return true;
    } catch (...) {
        return false;
    }
}

bool SessionLog::isOpen() const {
    std::lock_guard lock(mutex_);
    return file_ != nullptr;
}

std::string SessionLog::path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

void SessionLog::write(const std::string& message) {
    // Built before the lock is taken, so the lock covers just the write; a single fwrite under it
    // keeps threads from mixing their lines.
    const std::string line = "[" + formatTimeStamp(std::chrono::system_clock::now()) + "] " + message + "\n";
    std::lock_guard lock(mutex_);
    if (file_)
        std::fwrite(line.data(), 1, line.size(), file_.get());
}

void SessionLog::flush() {
    std::lock_guard lock(mutex_);
    if (file_)
        std::fflush(file_.get());
}

void SessionLog::close() {
    std::lock_guard lock(mutex_);
    // path_ stays set, so path still answers after closing.
    file_.reset();
}

} // namespace velaron
