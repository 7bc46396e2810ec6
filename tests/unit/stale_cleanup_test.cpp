#include "core/process.h"
#include "core/stale_cleanup.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace velaron {
namespace {

namespace fs = std::filesystem;
using testing::FixedDirectoryProvider;
using testing::logMessages;
using testing::RecordingReporter;
using testing::TempDir;
using testing::writeFile;

class StaleCleanupTest : public ::testing::Test {
protected:
    std::vector<std::string> sortedLog() {
        auto lines = reporter.lines();
        std::sort(lines.begin(), lines.end()); // the listing order is the file system's
        return lines;
    }
    std::vector<std::string> remainingNames() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(work.path()))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string deleted(const std::string& name) const {
        return "Artık geçici dosya silindi: " + (work / name).string();
    }

    TempDir work;
    RecordingReporter reporter;
};

TEST_F(StaleCleanupTest, DeletesTopLevelDownloadLeftoversOnly) {
    for (const char* file : {"signer.jar.part", "runtime-download.zip", "runtime-download-1a2b3c4d.zip",
                             "Runtime-download.zip", "runtime-download.ZIP", "runtime-download.zip.old", "driver.PART",
                             "part", "installed.json", "updater.log", "updater.lock", "target.bin"})
        writeFile(work / file, "x");
    fs::create_directories(work / "cache.part");
    writeFile(work / "cache.part" / "inside.part", "x");
    writeFile(work / "lib" / "component.part", "x");
    fs::create_symlink(work / "target.bin", work / "link-to-file.part");
    fs::create_symlink(work / "missing.bin", work / "broken-link.part");
    fs::create_directory_symlink(work / "lib", work / "link-to-dir.part");

    cleanupStaleTempFiles(work.path(), reporter);

    EXPECT_EQ(sortedLog(),
              (std::vector<std::string>{deleted("link-to-file.part"), deleted("runtime-download-1a2b3c4d.zip"),
                                        deleted("runtime-download.zip"), deleted("signer.jar.part")}));
    EXPECT_EQ(remainingNames(),
              (std::vector<std::string>{"Runtime-download.zip", "broken-link.part", "cache.part", "driver.PART",
                                        "installed.json", "lib", "link-to-dir.part", "part", "runtime-download.ZIP",
                                        "runtime-download.zip.old", "target.bin", "updater.lock", "updater.log"}));
    EXPECT_TRUE(fs::exists(work / "cache.part" / "inside.part"));
    EXPECT_TRUE(fs::exists(work / "lib" / "component.part"));
}

TEST_F(StaleCleanupTest, NothingToDeleteLogsNothing) {
    cleanupStaleTempFiles(work.path(), reporter);
    writeFile(work / "installed.json", "{}");
    cleanupStaleTempFiles(work.path(), reporter);

    EXPECT_EQ(sortedLog(), std::vector<std::string>{});
}

TEST_F(StaleCleanupTest, FileThatCannotBeDeletedIsReportedAndTheRestGoesOn) {
    writeFile(work / "stuck.part", "x");
    writeFile(work / "other.part", "x");
    // Root ignores permissions; the immutable flag stops even root.
    if (runProcess("chattr", {"+i", (work / "stuck.part").string()}).exitCode != 0)
        GTEST_SKIP() << "no immutable flag on this file system";
    struct Unfreeze {
        fs::path file;
        ~Unfreeze() { runProcess("chattr", {"-i", file.string()}); }
    } unfreeze{work / "stuck.part"};

    cleanupStaleTempFiles(work.path(), reporter);

    EXPECT_EQ(sortedLog(), (std::vector<std::string>{deleted("other.part"), "Artık geçici dosya silinemedi: " +
                                                                                (work / "stuck.part").string() +
                                                                                " (Operation not permitted)"}));
    EXPECT_EQ(remainingNames(), std::vector<std::string>{"stuck.part"});
}

TEST_F(StaleCleanupTest, DirectoryThatCannotBeListedIsReported) {
    writeFile(work / "plain-file", "x");
    struct {
        const char* name;
        fs::path directory;
        std::string reason;
    } cases[] = {
        {"missing", work / "missing", "No such file or directory"},
        {"a file", work / "plain-file", "Not a directory"},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        EXPECT_NO_THROW(cleanupStaleTempFiles(c.directory, reporter)) << c.name;
        expected.push_back("Geçici dosya taraması başarısız: " + c.directory.string() + ": " + c.reason);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sortedLog(), expected);
}

} // namespace
} // namespace velaron
