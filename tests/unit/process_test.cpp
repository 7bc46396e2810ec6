#include "core/install/process.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velaron {
namespace {

using namespace testing;

TEST(RunProcess, ProgramThatCannotBeStartedThrowsWithTheSystemReason) {
    TempDir bin;
    writeFile(bin / "not-executable", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(bin / "not-executable",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ScopedPath path(bin.path().string());

    struct {
        const char* name;
        const char* program;
        int error;
        const char* text;
    } cases[] = {
        {"missing", "velaron-no-such-tool", ENOENT, "No such file or directory"},
        {"no execute bit (root too)", "not-executable", EACCES, "Permission denied"},
    };
    for (const auto& c : cases) {
        try {
            runProcess(c.program, {"argument"});
            ADD_FAILURE() << c.name << ": started";
        } catch (const ProcessStartError& e) {
            EXPECT_EQ(e.code().value(), c.error) << c.name;
            EXPECT_EQ(std::string(e.what()), c.text) << c.name;
        }
    }
}

TEST(RunProcess, ReportsExitCodeAndBothStreams) {
    struct {
        const char* name;
        const char* script;
        ProcessResult expected;
    } cases[] = {
        {"success", "printf 'out\\n'", {0, "out\n", ""}},
        {"failure with output on both streams",
         "printf 'o1\\no2'; printf 'e1\\ne2\\n' >&2; exit 3",
         {3, "o1\no2", "e1\ne2\n"}},
        {"exit code above 127", "exit 200", {200, "", ""}},
        {"killed by a signal", "printf partial; kill -TERM $$", {128 + 15, "partial", ""}},
    };
    for (const auto& c : cases) {
        const auto result = runProcess("sh", {"-c", c.script});
        EXPECT_EQ(result.exitCode, c.expected.exitCode) << c.name;
        EXPECT_EQ(result.standardOutput, c.expected.standardOutput) << c.name;
        EXPECT_EQ(result.standardError, c.expected.standardError) << c.name;
    }
}

TEST(RunProcess, ChildFillingBothStreamsDoesNotBlock) {
    // Far beyond a pipe's buffer on each stream, the error stream first: reading one stream to its end
    // before the other would leave both sides waiting for ever.
    constexpr std::size_t kBytes = 4 * 1024 * 1024;
    const std::string script = "head -c " + std::to_string(kBytes) + " /dev/zero | tr '\\0' e >&2; head -c " +
                               std::to_string(kBytes) + " /dev/zero | tr '\\0' o; head -c " + std::to_string(kBytes) +
                               " /dev/zero | tr '\\0' E >&2";
    const auto result = runProcess("sh", {"-c", script});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, std::string(kBytes, 'o'));
    EXPECT_EQ(result.standardError, std::string(kBytes, 'e') + std::string(kBytes, 'E'));
}

TEST(RunProcess, ArgumentsArriveAsSeparateWordsWithoutAShell) {
    const auto result =
        runProcess("printf", {"[%s]\\n", "two words", "\"quoted\"", "it's", "", "$HOME", "*", "a;b|c", "x\ny"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, "[two words]\n[\"quoted\"]\n[it's]\n[]\n[$HOME]\n[*]\n[a;b|c]\n[x\ny]\n");
}

TEST(RunProcess, StandardInputIsNotInherited) {
    // Our own input holds text: a child that inherited it would echo it back through cat.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string leaked = "leaked input\n";
    ASSERT_EQ(::write(fds[1], leaked.data(), leaked.size()), static_cast<ssize_t>(leaked.size()));
    ::close(fds[1]);
    const int savedInput = ::dup(STDIN_FILENO);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);

    const auto result = runProcess("cat", {});

    ::dup2(savedInput, STDIN_FILENO);
    ::close(savedInput);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, "");
}

TEST(RunProcess, InheritsEnvironmentAndWorkingDirectory) {
    TempDir dir;
    const auto canonicalDir = std::filesystem::canonical(dir.path());
    const auto oldDir = std::filesystem::current_path();
    std::filesystem::current_path(canonicalDir);
    ::setenv("VELARON_PROCESS_PROBE", "a value with blanks", 1);

    const auto result = runProcess("sh", {"-c", "printf '%s|' \"$VELARON_PROCESS_PROBE\"; pwd -P"});

    ::unsetenv("VELARON_PROCESS_PROBE");
    std::filesystem::current_path(oldDir);
    EXPECT_EQ(result.standardOutput, "a value with blanks|" + canonicalDir.string() + "\n");
}

TEST(RunProcess, ToolGetsOnlyItsThreeStreamsAndDefaultSignals) {
    // A descriptor of ours without close-on-exec, an ignored and a blocked signal: none may reach the tool.
    std::optional<testing::InheritanceBait> bait(std::in_place);

    // The shell lists its own descriptors through a child; the signal state is read by the started program
    // itself (a shell blocks its signals for a moment whenever it starts a child).
    const auto descriptors = runProcess("sh", {"-c", "ls /proc/$$/fd"});
    const auto signals = runProcess("grep", {"-E", "^Sig(Blk|Ign)", "/proc/self/status"});

    bait.reset();
    EXPECT_EQ(descriptors.standardOutput, "0\n1\n2\n");
    EXPECT_EQ(signals.standardOutput, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
    EXPECT_EQ(descriptors.standardError + signals.standardError, "");
}

TEST(RunProcess, ToolEndsWithTheUpdaterThatStartedIt) {
    TempDir dir;
    const auto pidFile = dir / "tool.pid";
    // The "updater": a process of its own that starts a long tool and is then killed outright.
    const pid_t updater = ::fork();
    ASSERT_GE(updater, 0);
    if (updater == 0) {
        runProcess("sh", {"-c", "echo $$ > '" + pidFile.string() + "'; exec sleep 60"});
        ::_exit(0);
    }
    pid_t tool = 0;
    for (int i = 0; i < 500 && tool == 0; ++i) {
        std::error_code ec;
        if (std::filesystem::file_size(pidFile, ec) > 0 && !ec)
            tool = std::stoi(testing::readFile(pidFile));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(tool, 0);
    ::kill(updater, SIGKILL);
    ::waitpid(updater, nullptr, 0);

    // Gone, or at most a zombie waiting for init to reap it.
    const auto alive = [tool] {
        std::ifstream stat("/proc/" + std::to_string(tool) + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            return false;
        return line.substr(line.rfind(')') + 2, 1) != "Z";
    };
    for (int i = 0; i < 500 && alive(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(alive()) << "the tool " << tool << " outlived the updater";
    if (alive())
        ::kill(tool, SIGKILL);
}

// An empty PATH entry (a leading or trailing ":") or a relative one would find a tool planted in the current
// folder; only absolute entries are searched.
TEST(RunProcess, OnlyAbsolutePathEntriesAreSearched) {
    TempDir current;
    TempDir real;
    const auto plant = [](const std::filesystem::path& file, const std::string& says) {
        writeFile(file, "#!/bin/sh\necho " + says + "\n");
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    };
    plant(current / "unzip", "planted");
    plant(current / "tools" / "unzip", "planted-relative");
    plant(real / "unzip", "real");
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(current.path());
    struct {
        const char* name;
        std::string path;
        std::string ran; // empty: not found at all
    } cases[] = {
        {"leading empty entry", ":" + real.path().string(), "real\n"},
        {"trailing empty entry", real.path().string() + ":", "real\n"},
        {"empty entry in the middle", "/nonexistent::" + real.path().string(), "real\n"},
        {"relative entries", "tools:.:" + real.path().string(), "real\n"},
        {"only empty and relative entries", ":tools:.:", ""},
        {"empty PATH", "", ""},
    };
    for (const auto& c : cases) {
        ScopedPath path(c.path);
        std::string ran;
        try {
            ran = runProcess("unzip", {}).standardOutput;
        } catch (const ProcessStartError& e) {
            EXPECT_STREQ(e.what(), "No such file or directory") << c.name;
        }
        EXPECT_EQ(ran, c.ran) << c.name;
    }
    std::filesystem::current_path(before);
}

} // namespace
} // namespace velaron
