/*
 * Checks how outside commands are found, started and reported. runTool throws when a command
 * cannot start, and otherwise returns its exit code and output without judging them.
 * runToolBestEffort turns a failed start or a non-zero exit into a log line and lets the caller go
 * on. Shell scripts written into temporary folders take the place of the real commands, so the
 * results do not depend on what the machine has installed.
 */
#include "core/errors.h"
#include "core/install/tools.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velaron {
namespace {

using namespace testing;

// A recording reporter, with a PATH that holds only the stubs written into `bin`.
struct Bench : WorkFolder {
    Bench() : path(bin.path().string()) {}

    // With PATH cut down to bin, a body can rely only on what the shell itself provides, such as
    // printf and exit. The interpreter is given by its absolute path and needs no search.
    void stub(const std::string& tool, const std::string& body,
              std::filesystem::perms mode = std::filesystem::perms::owner_all) {
        writeFile(bin / tool, "#!/bin/sh\n" + body + "\n");
        // Set after writing, since a mode such as owner_read would not let the file be written.
        std::filesystem::permissions(bin / tool, mode);
    }

    // Declared before path, so the folder exists when PATH is pointed at it and is removed only
    // after path is gone.
    TempDir bin;
    ScopedPath path;
};

TEST(RunTool, ToolThatCannotStartFailsWithTheReason) {
    struct {
        const char* name;
        const char* tool;
        bool notExecutableStub;
        std::string message;
    } cases[] = {
        {"missing from PATH", "xattr", false,
         "\"xattr\" komutu çalıştırılamadı: sistemde bulunamadı veya başlatılamadı. (Ayrıntı: No such file "
         "or directory)"},
        {"without execute bit", "xattr", true,
         "\"xattr\" komutu çalıştırılamadı: sistemde bulunamadı veya başlatılamadı. (Ayrıntı: Permission "
         "denied)"},
    };
    for (const auto& c : cases) {
        Bench bench;
        // The file is found but has no execute bit at all, so starting it fails with "Permission
        // denied", for root too.
        if (c.notExecutableStub)
            bench.stub(c.tool, "exit 0", std::filesystem::perms::owner_read);
        try {
            runTool(c.tool, {"-dr", "com.apple.quarantine", "target"});
            ADD_FAILURE() << c.name << ": no error";
        } catch (const UpdaterException& e) {
            EXPECT_EQ(e.message(), c.message) << c.name;
            // what() carries the prefix "Exception: "; message() is the bare text.
            EXPECT_EQ(std::string(e.what()), "Exception: " + c.message) << c.name;
        }
        EXPECT_EQ(bench.log(), std::vector<std::string>{}) << c.name;
    }
}

TEST(RunTool, FailedRunIsReturnedUnexaminedAndUnlogged) {
    Bench bench;
    // Prints each argument on a line of its own, so a path split at its space would show up as two
    // lines.
    bench.stub("unzip", "printf '%s\\n' \"$@\"; printf 'bad archive\\n' >&2; exit 9");

    const auto result = runTool("unzip", {"-o", "/w/runtime download.zip", "-d", "/w"});

    EXPECT_EQ(result.exitCode, 9);
    EXPECT_EQ(result.standardOutput, "-o\n/w/runtime download.zip\n-d\n/w\n");
    EXPECT_EQ(result.standardError, "bad archive\n");
    EXPECT_EQ(bench.log(), std::vector<std::string>{});
}

TEST(RunToolBestEffort, LogsEveryFailureAndGoesOn) {
    // An empty exitCode means the command did not start and no result comes back. Otherwise the
    // exit code alone decides: 0 is silent even with text on stderr, while 1 is logged even with
    // none. The stderr text is appended as it is, final line feed included.
    struct {
        const char* name;
        const char* tool;
        const char* stubBody; // nullptr: the tool is not on PATH
        std::optional<int> exitCode;
        std::string standardError;
        std::vector<std::string> log; // the reported lines, exactly as the log writer gets them
    } cases[] = {
        {"missing tool",
         "xattr",
         nullptr,
         std::nullopt,
         "",
         {"\"xattr\" çalıştırılamadı, atlanıyor: No such file or directory"}},
        {"exit 1 with nothing on stderr", "x", "exit 1", 1, "", {"\"x\" başarısız (çıkış 1): "}},
        {"multi-line stderr kept whole",
         "chmod",
         "printf 'line one\\nline two\\n' >&2; exit 2",
         2,
         "line one\nline two\n",
         {"\"chmod\" başarısız (çıkış 2): line one\nline two\n"}},
        {"success with warnings is silent", "find", "printf 'warning\\n' >&2; exit 0", 0, "warning\n", {}},
    };
    for (const auto& c : cases) {
        Bench bench;
        if (c.stubBody)
            bench.stub(c.tool, c.stubBody);

        const auto result = runToolBestEffort(c.tool, {"+x", "/w/bin/java"}, bench.reporter);

        // Both must be present or both absent before the expected code is read below.
        ASSERT_EQ(result.has_value(), c.exitCode.has_value()) << c.name;
        if (result) {
            EXPECT_EQ(result->exitCode, *c.exitCode) << c.name;
            EXPECT_EQ(result->standardError, c.standardError) << c.name;
        }
        EXPECT_EQ(bench.log(), c.log) << c.name;
    }
}

// An empty PATH entry (a leading or trailing ":") or a relative one would find a tool planted in the current
// folder; only absolute entries are searched.
TEST(RunTool, OnlyAbsolutePathEntriesAreSearched) {
    TempDir current;
    TempDir real;
    // Each script prints its own word, so the output tells which of the files was run.
    const auto plant = [](const std::filesystem::path& file, const std::string& says) {
        writeFile(file, "#!/bin/sh\necho " + says + "\n");
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    };
    plant(current / "unzip", "planted");
    plant(current / "tools" / "unzip", "planted-relative");
    plant(real / "unzip", "real");
    const auto before = std::filesystem::current_path();
    // Makes "." and "tools" lead to the planted scripts; if such entries were searched, "planted"
    // or "planted-relative" would come out.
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
        // Stays empty when runTool throws, which is what the cases without a usable entry expect.
        std::string ran;
        try {
            ran = runTool("unzip", {}).standardOutput;
        } catch (const UpdaterException& e) {
            EXPECT_NE(e.message().find("(Ayrıntı: No such file or directory)"), std::string::npos) << c.name;
        }
        EXPECT_EQ(ran, c.ran) << c.name;
    }
    // The current folder belongs to the process. It is put back before the temporary folder is
    // removed at the end of the scope.
    std::filesystem::current_path(before);
}

} // namespace
} // namespace velaron
