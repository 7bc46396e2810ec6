/*
 * Checks the free-space figures and refusals against what the file system itself reports through
 * statvfs. The byte check runs on an ordinary work folder, once with a demand of one byte and once
 * with one no ordinary disk can meet. The tree check runs on a small tmpfs, where each verdict is
 * then put to the test by really writing the files. There the free space is read once at the
 * start, so each tree has to be removed before the next case. Counting a tree's folders is tested
 * apart, without touching a disk.
 */
#include "core/errors.h"
#include "core/format_size.h"
#include "core/install/disk_space.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <vector>

namespace velaron {
namespace {

using namespace testing;

// A recording reporter; the checked directory has a blank in its name.
struct Bench : WorkFolder {
    // Initialised by a lambda called on the spot, so the folder exists as soon as the bench does.
    // The base class is constructed first, which is why `work` can be used here.
    std::filesystem::path checked = [this] {
        std::filesystem::create_directory(work / "Application Support");
        return work / "Application Support";
    }();
};

// Free space comes from the file system itself: a "df" on the PATH, real or planted, is never asked.
TEST(EnsureFreeSpace, NoToolIsAskedAndAnUnknownFolderSkipsTheCheck) {
    Bench bench;
    TempDir bin;
    // A decoy that would betray itself twice: it leaves "df.ran" beside itself and claims zero
    // blocks available, which would make even the one-byte demand fail.
    writeFile(bin / "df",
              "#!/bin/sh\ntouch \"$0.ran\"\necho 'Filesystem 1024-blocks Used Available'\necho 'x 1 1 0'\n");
    // Without the execute bit a search of the PATH would pass over the decoy, and the test would
    // prove nothing.
    std::filesystem::permissions(bin / "df", std::filesystem::perms::owner_all);
    ScopedPath path(":" + bin.path().string());

    EXPECT_NO_THROW(ensureFreeSpace(bench.checked, 1, "arşivi açmak", bench.reporter));
    // statvfs fails on a folder that does not exist. The check then logs the reason and lets the
    // work go on, since an unknown figure is no proof of a full disk.
    const auto missing = bench.checked / "gone";
    EXPECT_NO_THROW(ensureFreeSpace(missing, 1, "arşivi açmak", bench.reporter));

    EXPECT_FALSE(std::filesystem::exists(bin / "df.ran"));
    const auto log = bench.log();
    // One line comes from the folder that exists and two from the missing one: the failed query,
    // then the skipped check.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(log[0].starts_with("Boş disk alanı: ")) << log[0];
    EXPECT_EQ(log[1], "Boş disk alanı sorgulanamadı: " + missing.string() + " (No such file or directory)");
    EXPECT_EQ(log[2], "Boş disk alanı öğrenilemedi (arşivi açmak); denetim atlanıyor.");
}

TEST(EnsureFreeSpace, MeasuresTheWorkDirectorysFileSystem) {
    Bench bench;

    const auto free = freeDiskSpace(bench.checked, bench.reporter);
    ASSERT_TRUE(free.has_value());
    struct statvfs stats {};
    ASSERT_EQ(::statvfs(bench.checked.c_str(), &stats), 0);
    // f_bavail counts units of f_frsize bytes, so the product is the number of bytes. It is
    // computed in double, where it cannot wrap around.
    const auto available = static_cast<double>(stats.f_bavail) * static_cast<double>(stats.f_frsize);
    // Other programs write meanwhile; the figure only has to be the same file system's.
    EXPECT_NEAR(static_cast<double>(*free), available, 1024.0 * 1024 * 1024);

    // About 4.6 × 10^18 bytes, far beyond an ordinary disk, so the refusal does not depend on the
    // machine.
    const std::int64_t required = std::numeric_limits<std::int64_t>::max() / 2;
    std::string message;
    try {
        ensureFreeSpace(bench.checked, required, "arşivi açmak", bench.reporter);
        ADD_FAILURE() << "no error";
    } catch (const UpdaterException& e) {
        message = e.message();
    }
    const std::string head =
        "Diskte yeterli boş alan yok: arşivi açmak için yaklaşık " + formatSize(required) + " gerekiyor, boş alan ";
    const std::string tail = ". Yer açıp yeniden deneyin. Dizin: " + bench.checked.string();
    // Has to stop the test on a mismatch: the subtraction below is unsigned and would wrap around
    // if the message were shorter than head and tail together.
    ASSERT_TRUE(message.starts_with(head) && message.ends_with(tail)) << message;
    const std::string freeText = message.substr(head.size(), message.size() - head.size() - tail.size());
    // The free space may change between two queries, so its text is checked for form only. The
    // same text is then expected in the log, which ties the log line and the error to one
    // measurement.
    EXPECT_TRUE(std::regex_match(freeText, std::regex(R"(\d+ B|\d+\.\d KB|\d+\.\d\d MB)"))) << freeText;
    EXPECT_EQ(bench.log(), std::vector<std::string>{"Boş disk alanı: " + freeText + " (arşivi açmak için gereken ≈ " +
                                                    formatSize(required) + ")"});
}

// A small tmpfs of its own, unmounted at the end; nothing when this machine lets the test mount none.
class SmallTmpfs {
public:
    explicit SmallTmpfs(const std::string& options) {
        // Mounting needs privileges the test may lack. The failure is kept as text for the skip
        // message instead of being thrown.
        if (::mount("tmpfs", folder_.path().c_str(), "tmpfs", 0, options.c_str()) == 0)
            mounted_ = true;
        else
            error_ = std::strerror(errno);
    }
    // This body runs before folder_ is destroyed, so the temporary folder is removed only after
    // the tmpfs has been detached from it. MNT_DETACH lets the unmount succeed even while
    // something still uses the mount.
    ~SmallTmpfs() {
        if (mounted_)
            ::umount2(folder_.path().c_str(), MNT_DETACH);
    }
    // A copy would unmount the same folder a second time.
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    const std::filesystem::path& path() const { return folder_.path(); }

private:
    TempDir folder_;
    bool mounted_ = false;
    std::string error_;
};

// Writes `count` one-byte files into a new folder `name`; false once the file system is full.
bool writeOneByteFiles(const std::filesystem::path& root, const std::string& name, int count) {
    std::filesystem::create_directory(root / name);
    for (int i = 0; i < count; ++i) {
        std::FILE* file = std::fopen((root / name / std::to_string(i)).c_str(), "w");
        if (!file)
            return false;
        // The byte may sit in the stdio buffer until the file is closed, so a full disk can show
        // up in either call. fclose stands first in the condition below so that the file is closed
        // even when fputc failed.
        const bool written = std::fputc('x', file) != EOF;
        if (std::fclose(file) != 0 || !written)
            return false;
    }
    return true;
}

TreeShape oneByteFiles(int count, std::uint64_t folders) {
    return {std::vector<std::uint64_t>(static_cast<std::size_t>(count), 1), folders};
}

// Each file takes whole blocks and each folder one: 2100 one-byte files "need" 2100 bytes but fill an 8 MiB disk.
// What the check lets through fits when it is written, what it refuses does not; and a file system short of inodes
// refuses a tree however few bytes it has.
TEST(EnsureRoomForTree, CountsBlocksFoldersAndInodesOnASmallTmpfs) {
    SmallTmpfs disk("size=8m,nr_inodes=4000,mode=0700");
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.error() << ")";
    RecordingReporter reporter;
    struct statvfs stats {};
    ASSERT_EQ(::statvfs(disk.path().c_str(), &stats), 0);
    const std::uint64_t block = stats.f_frsize;
    const auto free = static_cast<std::int64_t>(stats.f_bavail * block);

    // With 4 KiB blocks, 8 MiB is 2048 blocks. The first row then writes 1848 files and stays 200
    // blocks below the limit; the second needs 2101 blocks with its folder, 8,605,696 bytes
    // against 8,388,608. Both stay below 4000 inodes, so blocks decide.
    const struct {
        const char* name;
        int files;
        bool admitted;
    } cases[] = {
        {"fits", static_cast<int>(stats.f_bavail) - 200, true},
        {"declares 2100 bytes, takes 8.6 MB", 2100, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One block for each one-byte file and one for the folder that holds them.
        const std::int64_t required = static_cast<std::int64_t>((static_cast<std::uint64_t>(c.files) + 1) * block);
        std::string error;
        try {
            ensureRoomForTree(disk.path(), oneByteFiles(c.files, 1), "arşivi açmak", reporter);
        } catch (const UpdaterException& e) {
            error = e.message();
        }
        // The measurement is logged before the verdict, so this line is expected for the refused
        // tree too.
        EXPECT_EQ(reporter.lines().back(), "Boş disk alanı: " + formatSize(free) + " (arşivi açmak için gereken ≈ " +
                                               formatSize(required) + ")");
        EXPECT_EQ(error, c.admitted ? ""
                                    : "Diskte yeterli boş alan yok: arşivi açmak için yaklaşık " +
                                          formatSize(required) + " gerekiyor, boş alan " + formatSize(free) +
                                          ". Yer açıp yeniden deneyin. Dizin: " + disk.path().string());
        const std::string folder = "tree" + std::to_string(n++);
        EXPECT_EQ(writeOneByteFiles(disk.path(), folder, c.files), c.admitted);
        // A refused tree has been written in part and still fills the disk, so it is removed as
        // well.
        std::filesystem::remove_all(disk.path() / folder);
    }

    // Remounting changes the limits in place. The size stays at 8 MiB while the inodes drop to 50,
    // so from here on a refusal can only come from the inode count.
    ASSERT_EQ(::mount("tmpfs", disk.path().c_str(), "tmpfs", MS_REMOUNT, "size=8m,nr_inodes=50"), 0)
        << std::strerror(errno);
    ASSERT_EQ(::statvfs(disk.path().c_str(), &stats), 0);
    const auto inodes = static_cast<std::uint64_t>(stats.f_favail);
    std::string error;
    try {
        // As many files as there are free inodes, plus their folder, is one too many: with 49
        // left, 49 files and a folder need 50. One file fewer, tried below, fits exactly.
        ensureRoomForTree(disk.path(), oneByteFiles(static_cast<int>(inodes), 1), "arşivi açmak", reporter);
    } catch (const UpdaterException& e) {
        error = e.message();
    }
    EXPECT_EQ(error, "Diskte yeterli boş dosya yeri (inode) yok: arşivi açmak için " + std::to_string(inodes + 1) +
                         " dosya ve dizin gerekiyor, dosya sisteminde " + std::to_string(inodes) +
                         " yer kaldı. Yer açıp yeniden deneyin. Dizin: " + disk.path().string());
    EXPECT_NO_THROW(
        ensureRoomForTree(disk.path(), oneByteFiles(static_cast<int>(inodes) - 1, 1), "arşivi açmak", reporter));
    EXPECT_FALSE(writeOneByteFiles(disk.path(), "tree", static_cast<int>(inodes)));
    std::filesystem::remove_all(disk.path() / "tree");
}

// A tree's shape: every folder once, whether listed or only above a file.
TEST(TreeShape, CountsEachFolderOnce) {
    // The folders jre/bin and jre/lib/security appear only in file paths, and jre/conf only in the
    // list. The empty file keeps its entry of size 0, since it still needs an inode.
    const auto shape = treeShape({{"jre/bin/java", 10}, {"jre/lib/modules", 20}, {"jre/lib/security/cacerts", 0}},
                                 {"jre", "jre/lib", "jre/conf"});
    EXPECT_EQ(shape.fileSizes, (std::vector<std::uint64_t>{10, 20, 0}));
    // jre, jre/bin, jre/lib, jre/lib/security and jre/conf.
    EXPECT_EQ(shape.folders, 5u);
}

} // namespace
} // namespace velaron
