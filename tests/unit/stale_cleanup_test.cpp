#include "core/digest.h"
#include "core/housekeeping/aside_files.h"
#include "core/housekeeping/stale_cleanup.h"
#include "core/install/process.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace velaron {
namespace {

namespace fs = std::filesystem;
using namespace testing;

class StaleCleanupTest : public WorkFolderTest {
protected:
    std::vector<std::string> sortedLog() {
        auto lines = reporter.lines();
        std::sort(lines.begin(), lines.end()); // the listing order is the file system's
        return lines;
    }
    // Top-level names only, folders and links included. A broken link is listed as well, since the
    // iterator does not follow it.
    std::vector<std::string> remainingNames() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(work.path()))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The line expected for a deleted file, with its full path; the text is Turkish for "stale
    // temporary file deleted".
    std::string deleted(const std::string& name) const {
        return "Artık geçici dosya silindi: " + (work / name).string();
    }
};

TEST_F(StaleCleanupTest, DeletesTopLevelDownloadLeftoversOnly) {
    // Names match exactly and by case. A ".part" ending or "runtime-download", with or without a
    // suffix such as "-1a2b3c4d", before ".zip" is a leftover; ".PART", a further ".old" or a bare
    // "part" is not.
    for (const char* file : {"signer.jar.part", "runtime-download.zip", "runtime-download-1a2b3c4d.zip",
                             "Runtime-download.zip", "runtime-download.ZIP", "runtime-download.zip.old", "driver.PART",
                             "part", "installed.json", "updater.log", "updater.lock", "target.bin"})
        writeFile(work / file, "x");
    // A folder is not a leftover file even if its name ends in ".part", and the cleanup does not
    // go into it.
    fs::create_directories(work / "cache.part");
    writeFile(work / "cache.part" / "inside.part", "x");
    writeFile(work / "lib" / "component.part", "x");
    // A link to a file counts as a file: the link is deleted and target.bin stays. The next two
    // links, one broken and one to a folder, do not lead to a file and are kept.
    fs::create_symlink(work / "target.bin", work / "link-to-file.part");
    fs::create_symlink(work / "missing.bin", work / "broken-link.part");
    fs::create_directory_symlink(work / "lib", work / "link-to-dir.part");

    cleanupStaleTempFiles(work.path(), reporter);

    // In byte order "-" comes before ".", so the name with the suffix stands ahead of
    // "runtime-download.zip".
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
    // The first pass sees an empty folder, the second one a file that is no leftover.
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
    // Takes the flag off on leaving the test, even after a failed check. As a local it is
    // destroyed before the fixture's work folder, which could not be removed while stuck.part is
    // immutable.
    struct Unfreeze {
        fs::path file;
        ~Unfreeze() { runProcess("chattr", {"-i", file.string()}); }
    } unfreeze{work / "stuck.part"};

    cleanupStaleTempFiles(work.path(), reporter);

    // "silindi" (deleted) sorts before "silinemedi" (could not be deleted), as "d" comes before
    // "e". The system's reason follows in brackets.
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
    // Both cases log to the same reporter, so their lines are gathered here and compared together
    // after the loop.
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        // A folder that cannot be listed gives a log line with the system's reason, not an
        // exception.
        EXPECT_NO_THROW(cleanupStaleTempFiles(c.directory, reporter)) << c.name;
        expected.push_back("Geçici dosya taraması başarısız: " + c.directory.string() + ": " + c.reason);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sortedLog(), expected);
}

TEST_F(StaleCleanupTest, InterruptedRuntimeInstallationsAreSettled) {
    // A name is a prefix, a tag such as "12-ab" and, for aside and retired trees, the top folder:
    // "runtime-aside.7-f.jdk-17.0.2" belongs to "jdk-17.0.2", dots included. An aside tree is
    // renamed back if that folder is missing and deleted if it is there. Staging and retired trees
    // are deleted in both situations. A name without a tag or without the folder part is left
    // alone.
    const struct {
        const char* name;
        std::vector<std::string> before; // files, relative to the work directory
        std::vector<std::string> after;
        std::vector<std::string> log; // "W" stands for the work directory
    } cases[] = {
        {"unpacking cut short: the staging folder goes",
         {"jre/bin/java", "runtime-staging.12-ab/jre/lib/modules"},
         {"jre/bin/java"},
         {"Artık geçici dizin silindi: W/runtime-staging.12-ab"}},
        {"killed between the renames: the old tree goes back",
         {"runtime-aside.12-ab.jre/bin/java", "runtime-staging.12-ab/jre/bin/java"},
         {"jre/bin/java"},
         {"Artık geçici dizin silindi: W/runtime-staging.12-ab",
          "Yarım kalan runtime değişimi geri alındı: W/runtime-aside.12-ab.jre \u2192 W/jre"}},
        {"killed after the swap: the old tree goes",
         {"jre/bin/java.new", "runtime-aside.12-ab.jre/bin/java"},
         {"jre/bin/java.new"},
         {"Artık geçici dizin silindi: W/runtime-aside.12-ab.jre"}},
        {"a top folder with dots in its name",
         {"runtime-aside.7-f.jdk-17.0.2/bin/java"},
         {"jdk-17.0.2/bin/java"},
         {"Yarım kalan runtime değişimi geri alındı: W/runtime-aside.7-f.jdk-17.0.2 \u2192 W/jdk-17.0.2"}},
        {"killed while a replaced tree was deleted: what is left goes, even with nothing in its place",
         {"jre18/bin/java", "runtime-retired.12-ab.jre/lib/modules"},
         {"jre18/bin/java"},
         {"Artık geçici dizin silindi: W/runtime-retired.12-ab.jre"}},
        {"look-alikes stay",
         {"runtime-aside.x/f", "runtime-aside.12-ab./f", "runtime-staging./f", "Runtime-staging.1/f",
          "runtime-retired./f"},
         {"Runtime-staging.1/f", "runtime-aside.12-ab./f", "runtime-aside.x/f", "runtime-retired./f",
          "runtime-staging./f"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The original relative path is the content; parent folders are made on the way.
        for (const auto& file : c.before)
            writeFile(dir / file, file);
        RecordingReporter log;
        cleanupStaleTempFiles(dir.path(), log);

        std::vector<std::string> files;
        // Paths are made relative so that they compare with the table, whose lists are in the byte
        // order the sort below gives.
        for (const auto& e : fs::recursive_directory_iterator(dir.path()))
            if (e.is_regular_file())
                files.push_back(fs::relative(e.path(), dir.path()).string());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.after);
        std::vector<std::string> expected;
        // Each "W/" in the line is replaced, so the line with an arrow gets both of its paths
        // filled in.
        for (const std::string& line : c.log)
            expected.push_back(std::regex_replace(line, std::regex("W/"), dir.path().string() + "/"));
        auto lines = log.lines();
        std::sort(lines.begin(), lines.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(lines, expected);
    }
    // The old tree put back is the old one, whole.
    TempDir dir;
    writeFile(dir / "runtime-aside.1-a.jre/bin/java", "old java");
    // A relative link within the tree must come back as a link, not as a copy of its target.
    fs::create_symlink("java", dir / "runtime-aside.1-a.jre/bin/link");
    cleanupStaleTempFiles(dir.path(), reporter);
    EXPECT_EQ(readFile(dir / "jre/bin/java"), "old java");
    EXPECT_TRUE(fs::is_symlink(dir / "jre/bin/link"));
}

// A file swapped in and the one it replaced set aside: the record decides which stays under the file's name.
TEST_F(StaleCleanupTest, ReplacedFilesSetAsideAreSettledByTheRecord) {
    using Files = std::map<std::string, std::string>; // relative path -> content
    const struct {
        const char* name;
        Files before;
        std::vector<std::pair<std::string, std::string>> recorded; // path and the content its digest is of
        Files after;
        std::vector<std::string> log; // "W" stands for the work directory
    } cases[] = {
        {"the swap outran its record: the recorded file goes back",
         {{"app/signer.jar", "B"}, {"app/signer.jar.12-ab.aside", "A"}},
         {{"app/signer.jar", "A"}},
         {{"app/signer.jar", "A"}},
         {"Yarım kalan dosya değişimi geri alındı: W/app/signer.jar.12-ab.aside \u2192 W/app/signer.jar"}},
        {"the record named the successor: the old file goes",
         {{"app/signer.jar", "B"}, {"app/signer.jar.12-ab.aside", "A"}},
         {{"app/signer.jar", "B"}},
         {{"app/signer.jar", "B"}},
         {"Artık geçici dosya silindi: W/app/signer.jar.12-ab.aside"}},
        {"killed before the swap: the aside is the file itself",
         {{"signer.jar", "A"}, {"signer.jar.12-ab.aside", "A"}},
         {{"signer.jar", "A"}},
         {{"signer.jar", "A"}},
         {"Artık geçici dosya silindi: W/signer.jar.12-ab.aside"}},
        {"the file gone and the aside recorded: it goes back",
         {{"drivers/lib.so.3-f.aside", "A"}},
         {{"drivers/lib.so", "A"}},
         {{"drivers/lib.so", "A"}},
         {"Yarım kalan dosya değişimi geri alındı: W/drivers/lib.so.3-f.aside \u2192 W/drivers/lib.so"}},
        {"neither is the recorded file: the file stays as it is",
         {{"signer.jar", "C"}, {"signer.jar.12-ab.aside", "B"}},
         {{"signer.jar", "A"}},
         {{"signer.jar", "C"}},
         {"Artık geçici dosya silindi: W/signer.jar.12-ab.aside"}},
        {"two asides, one of them recorded",
         {{"signer.jar", "C"}, {"signer.jar.1-a.aside", "B"}, {"signer.jar.2-b.aside", "A"}},
         {{"signer.jar", "A"}},
         {{"signer.jar", "A"}},
         {"Artık geçici dosya silindi: W/signer.jar.1-a.aside",
          "Yarım kalan dosya değişimi geri alındı: W/signer.jar.2-b.aside \u2192 W/signer.jar"}},
        {"the jar and the driver of one swap",
         {{"signer.jar", "B"},
          {"signer.jar.1-a.aside", "A"},
          {"drivers/lib.so", "D2"},
          {"drivers/lib.so.1-a.aside", "D1"}},
         {{"signer.jar", "A"}, {"drivers/lib.so", "D1"}},
         {{"signer.jar", "A"}, {"drivers/lib.so", "D1"}},
         {"Yarım kalan dosya değişimi geri alındı: W/signer.jar.1-a.aside \u2192 W/signer.jar",
          "Yarım kalan dosya değişimi geri alındı: W/drivers/lib.so.1-a.aside \u2192 W/drivers/lib.so"}},
        {"look-alikes and asides of files not recorded stay",
         {{"signer.jar", "A"}, {"signer.jar.aside", "x"}, {"signer.jar.x.aside", "x"}, {"other.jar.1-a.aside", "x"}},
         {{"signer.jar", "A"}},
         {{"signer.jar", "A"}, {"signer.jar.aside", "x"}, {"signer.jar.x.aside", "x"}, {"other.jar.1-a.aside", "x"}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const auto& [file, content] : c.before)
            writeFile(dir / file, content);
        std::vector<RecordedFile> recorded;
        for (const auto& [file, content] : c.recorded)
            recorded.push_back({dir / file, sha256Hex(content)});
        RecordingReporter log;
        settleAsideFiles(recorded, log);

        Files files;
        for (const auto& e : fs::recursive_directory_iterator(dir.path()))
            if (e.is_regular_file())
                files[fs::relative(e.path(), dir.path()).string()] = readFile(e.path());
        EXPECT_EQ(files, c.after);
        std::vector<std::string> expected;
        for (const std::string& line : c.log)
            expected.push_back(std::regex_replace(line, std::regex("W/"), dir.path().string() + "/"));
        EXPECT_EQ(log.lines(), expected);
    }
}

TEST_F(StaleCleanupTest, LinksNamedLikeRuntimeFoldersAreNotFollowed) {
    // Stands outside the work folder, so a change here could come only from following a link.
    TempDir elsewhere;
    writeFile(elsewhere / "precious/file", "keep");
    // Following this link would delete precious/file; treating the next one as an aside tree would
    // make "jre" in the work folder. The checks below rule out both, and nothing is logged.
    fs::create_directory_symlink(elsewhere / "precious", work / "runtime-staging.1-a");
    fs::create_directory_symlink(elsewhere / "precious", work / "runtime-aside.1-a.jre");

    cleanupStaleTempFiles(work.path(), reporter);

    EXPECT_EQ(readFile(elsewhere / "precious/file"), "keep");
    EXPECT_FALSE(fs::exists(work / "jre"));
    EXPECT_EQ(sortedLog(), std::vector<std::string>{});
}

} // namespace
} // namespace velaron
