/*
 * Runs the free-space check against real folders and judges it by the error it throws and the
 * lines it logs. Too little space is an error, while a folder that cannot be queried only logs and
 * lets the work go on. Each test has its own Bench, so the log holds just that test's lines. The
 * real amount of free space changes while the tests run, so it is compared loosely or by its
 * shape, not with a fixed number.
 */
#include "core/errors.h"
#include "core/format_size.h"
#include "core/install/disk_space.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <sys/statvfs.h>
#include <vector>

namespace velaron {
namespace {

using namespace testing;

// A recording reporter; the checked directory has a blank in its name.
struct Bench : WorkFolder {
    // The folder has to exist before it can be measured, so the initialiser creates it. It may use
    // work because base class members are constructed first.
    std::filesystem::path checked = [this] {
        std::filesystem::create_directory(work / "Application Support");
        return work / "Application Support";
    }();
};

// Free space comes from the file system itself: a "df" on the PATH, real or planted, is never asked.
TEST(EnsureFreeSpace, NoToolIsAskedAndAnUnknownFolderSkipsTheCheck) {
    Bench bench;
    TempDir bin;
    // If run, this script leaves "df.ran" beside itself and reports 0 blocks available, so asking
    // it would show in two ways: the mark, and a failed check for 1 byte.
    writeFile(bin / "df",
              "#!/bin/sh\ntouch \"$0.ran\"\necho 'Filesystem 1024-blocks Used Available'\necho 'x 1 1 0'\n");
    // Without the execute permission a search of the PATH would pass the script over, and the
    // missing mark would prove nothing.
    std::filesystem::permissions(bin / "df", std::filesystem::perms::owner_all);
    ScopedPath path(":" + bin.path().string());

    EXPECT_NO_THROW(ensureFreeSpace(bench.checked, 1, "arşivi açmak", bench.reporter));
    const auto missing = bench.checked / "gone";
    EXPECT_NO_THROW(ensureFreeSpace(missing, 1, "arşivi açmak", bench.reporter));

    EXPECT_FALSE(std::filesystem::exists(bin / "df.ran"));
    const auto log = bench.log();
    // One line comes from the folder that exists and two from the missing one: why the query
    // failed, then that the check is skipped.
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
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
    // bytes are 4,096,000 bytes.
    const auto available = static_cast<double>(stats.f_bavail) * static_cast<double>(stats.f_frsize);
    // Other programs write meanwhile; the figure only has to be the same file system's.
    EXPECT_NEAR(static_cast<double>(*free), available, 1024.0 * 1024 * 1024);

    // About 4.6 * 10^18 bytes, far beyond the free space of an ordinary disk, so the check has to
    // throw.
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
    // Has to stop the test on a mismatch: without both parts, the length computed for substr below
    // could wrap around.
    ASSERT_TRUE(message.starts_with(head) && message.ends_with(tail)) << message;
    // The free amount is cut out of the message instead of being predicted. The log line below
    // must quote the same text, which shows that error and log rest on one measurement.
    const std::string freeText = message.substr(head.size(), message.size() - head.size() - tail.size());
    EXPECT_TRUE(std::regex_match(freeText, std::regex(R"(\d+ B|\d+\.\d KB|\d+\.\d\d MB)"))) << freeText;
    EXPECT_EQ(bench.log(), std::vector<std::string>{"Boş disk alanı: " + freeText + " (arşivi açmak için gereken ≈ " +
                                                    formatSize(required) + ")"});
}

} // namespace
} // namespace velaron
