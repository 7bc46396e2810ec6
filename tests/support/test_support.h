#pragma once

#include "core/housekeeping/directory_provider.h"
#include "core/reporter.h"
#include "core/run/screen.h"
#include "core/timings.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velaron::testing {

// A fresh folder under the system temp folder, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
    std::filesystem::path operator/(const char* name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Hands out a fixed folder as the work directory.
class FixedDirectoryProvider final : public DirectoryProvider {
public:
    explicit FixedDirectoryProvider(std::filesystem::path dir) : dir_(std::move(dir)) {}
    std::filesystem::path applicationSupportDirectory() override { return dir_; }

private:
    std::filesystem::path dir_;
};

// Records every call the run makes of the window, in order.
class RecordingScreen final : public Screen {
public:
    struct Call {
        std::string what; // "progress", "glitch", "file", "logPath", "dialog", "exit"
        std::string text;
        double value = 0;
    };
    void setProgress(double p) override { add({"progress", {}, p}); }
    void runGlitch(const std::string& t) override { add({"glitch", t, 0}); }
    void setFileProgress(double p) override { add({"file", {}, p}); }
    void setLogPath(const std::string& t) override { add({"logPath", t, 0}); }
    void showErrorDialog(const std::string& t) override { add({"dialog", t, 0}); }
    void exitProcess(int code) override { add({"exit", {}, static_cast<double>(code)}); }

    std::vector<Call> calls() const;
    std::vector<std::string> texts(const std::string& what) const;
    std::vector<double> values(const std::string& what) const;

private:
    void add(Call c);
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

// Records what a step reports, in order. A status is also a log line, as the session writes it.
class RecordingReporter final : public Reporter {
public:
    void log(const std::string& line) override;
    void status(const std::string& text, double progress) override;
    double progress() const override;
    void fileProgress(double value) override;
    void fileBytes(std::int64_t received, std::int64_t total) override;

    std::vector<std::string> lines() const;     // every log line, statuses included
    std::vector<std::string> statuses() const;  // status texts
    std::vector<double> progressValues() const; // the overall progress of each status
    std::vector<double> fileValues() const;
    std::vector<std::pair<std::int64_t, std::int64_t>> fileByteValues() const; // received, total
    // The overall progress given with `status`; -1 when that status never came.
    double progressOf(const std::string& status) const;

private:
    struct Event {
        enum Kind { Line, Status, File } kind;
        std::string text;
        double value = 0;
    };
    std::vector<Event> events(Event::Kind kind) const;
    mutable std::mutex mutex_;
    std::vector<Event> events_;
    std::vector<std::pair<std::int64_t, std::int64_t>> fileBytes_;
    double progress_ = 0;
};

// The set-up most step tests share: a fresh work folder and a reporter that records what the step tells.
// Members come first so a test's own members may be built from them.
struct WorkFolder {
    std::vector<std::string> log() const { return reporter.lines(); }

    TempDir work;
    RecordingReporter reporter;
};

// WorkFolder as a fixture.
class WorkFolderTest : public ::testing::Test, protected WorkFolder {};

// A step reporter that ends its process with SIGKILL when a log line begins with `prefix`.
class KillingReporter final : public Reporter {
public:
    explicit KillingReporter(std::string prefix) : prefix_(std::move(prefix)) {}
    void log(const std::string& line) override {
        if (line.starts_with(prefix_))
            ::raise(SIGKILL);
    }
    void status(const std::string& text, double) override { log(text); }
    double progress() const override { return 0; }
    void fileProgress(double) override {}

private:
    std::string prefix_;
};

// For its lifetime this process holds what a started child must not inherit: a descriptor without
// close-on-exec (to /dev/zero), SIGINT ignored and SIGUSR1 blocked in the calling thread. Undone at the end.
class InheritanceBait {
public:
    InheritanceBait();
    ~InheritanceBait();
    InheritanceBait(const InheritanceBait&) = delete;
    InheritanceBait& operator=(const InheritanceBait&) = delete;
    int descriptor() const { return descriptor_; }

private:
    int descriptor_ = -1;
    sigset_t blocked_{};
};

// The product's timings with the response-head and stall limits cut to `headAndStall` (and, when given, other
// waits before each resumption), so a test of a failing transfer ends in moments.
TransferTimings quickTimings(std::chrono::milliseconds headAndStall,
                             std::array<std::chrono::milliseconds, 3> resumeWaits = TransferTimings{}.resumeWaits);

// Replaces PATH for one test and puts the old value back.
class ScopedPath {
public:
    explicit ScopedPath(const std::string& value) {
        if (const char* old = std::getenv("PATH"))
            old_ = old;
        ::setenv("PATH", value.c_str(), 1);
    }
    ~ScopedPath() {
        if (old_)
            ::setenv("PATH", old_->c_str(), 1);
        else
            ::unsetenv("PATH");
    }
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;

private:
    std::optional<std::string> old_;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& content);
// UTF-8 text as the C library's iconv encodes it in UTF-16, little- or big-endian, with or without the
// byte-order mark that Windows editors write.
std::string utf16Bytes(const std::string& text, bool littleEndian, bool mark);

// The messages of "updater.log" with their "[time] " prefix removed; header lines are left out.
std::vector<std::string> logMessages(const std::filesystem::path& logFile);

// The files (and links) below `dir`, named relative to `base`; folders left out.
std::set<std::string> filesBelow(const std::filesystem::path& base, const std::filesystem::path& dir);
// The file entries of a zip archive as the real unzip lists them; folders left out.
std::set<std::string> filesInArchive(const std::filesystem::path& zip);

// SHA-256 of `data` as 64 lower-case hex digits, straight from OpenSSL (not through the code under test).
std::string sha256Hex(const std::string& data);

// `size` bytes of a fixed pattern that runs through every byte value.
std::string payload(std::size_t size);
// `size` pseudo-random bytes from `seed`: nothing in them compresses, so a small patch or archive can only come
// from content shared with another version.
std::string randomBytes(std::size_t size, unsigned seed);

// For its lifetime PATH names only a fresh folder, which holds just the tools a test links or writes into it.
class ToolPath {
public:
    ToolPath();
    ~ToolPath();
    ToolPath(const ToolPath&) = delete;
    ToolPath& operator=(const ToolPath&) = delete;

    // A link to the system's own tool, found through the PATH in force before this object.
    void link(const std::string& tool);
    // A "#!/bin/sh" script with the given body.
    void script(const std::string& tool, const std::string& body);
    const std::filesystem::path& dir() const { return dir_.path(); }

private:
    TempDir dir_;
    std::optional<std::string> oldPath_;
};

// Waits for the clock's next whole second: "published" counts whole seconds, so what comes next must come out in a
// later one.
void nextSecond();

} // namespace velaron::testing
