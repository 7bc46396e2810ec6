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
    std::filesystem::path checked = [this] {
        std::filesystem::create_directory(work / "Application Support");
        return work / "Application Support";
    }();
};

const std::string kHeader = "Filesystem     1024-blocks      Used Available Capacity Mounted on\n";
const std::string kSkipped = "Boş disk alanı öğrenilemedi (arşivi indirmek); denetim atlanıyor.";

TEST(EnsureFreeSpace, ReadsTheLastLineOfDfOutput) {
    struct {
        const char* name;
        std::string output;
        int exitCode;
        std::int64_t required;
        std::vector<std::string> log;
        std::string error; // empty: passes
    } cases[] = {
        {"room to spare",
         kHeader + "/dev/vda 264212084 16732928 2048 17% /\n",
         0,
         1048576,
         {"Boş disk alanı: 2.00 MB (arşivi indirmek için gereken ≈ 1.00 MB)"},
         ""},
        {"free equal to required passes",
         kHeader + "/dev/vda 264212084 16732928 1024 17% /\n",
         0,
         1048576,
         {"Boş disk alanı: 1.00 MB (arşivi indirmek için gereken ≈ 1.00 MB)"},
         ""},
        {"one byte short fails",
         kHeader + "/dev/vda 264212084 16732928 1024 17% /\n",
         0,
         1048577,
         {"Boş disk alanı: 1.00 MB (arşivi indirmek için gereken ≈ 1.00 MB)"},
         "Diskte yeterli boş alan yok: arşivi indirmek için yaklaşık 1.00 MB gerekiyor, boş alan 1.00 MB. "
         "Yer açıp "
         "yeniden deneyin. Dizin: "},
        {"only the last line counts",
         kHeader + "/dev/a 1 1 999999 1% /a\n/dev/b 1 1 512 1% /b\n",
         0,
         1,
         {"Boş disk alanı: 512.0 KB (arşivi indirmek için gereken ≈ 1 B)"},
         ""},
        {"blank lines and tabs around the figures",
         "\n  " + kHeader + "\t/dev/vda\t1  2   4096 5% /  \n\n\n",
         0,
         0,
         {"Boş disk alanı: 4.00 MB (arşivi indirmek için gereken ≈ 0 B)"},
         ""},
        {"header only", kHeader, 0, 1, {kSkipped}, ""},
        {"no output", "", 0, 1, {kSkipped}, ""},
        {"one data line without header", "/dev/vda 264212084 16732928 4096 17% /\n", 0, 1, {kSkipped}, ""},
        {"last line with three fields", kHeader + "/dev/vda 264212084 16732928\n", 0, 1, {kSkipped}, ""},
        {"fourth field not a number", kHeader + "/dev/vda 264212084 16732928 lots 17% /\n", 0, 1, {kSkipped}, ""},
        {"fourth field with a unit", kHeader + "/dev/vda 264212084 16732928 2048K 17% /\n", 0, 1, {kSkipped}, ""},
        {"good line followed by junk",
         kHeader + "/dev/vda 264212084 16732928 2048 17% /\njunk\n",
         0,
         1,
         {kSkipped},
         ""},
        {"too many blocks for a byte count", kHeader + "/dev/vda 1 1 9007199254740992 1% /\n", 0, 1, {kSkipped}, ""},
        {"exit code 1 despite good output", kHeader + "/dev/vda 264212084 16732928 2048 17% /\n", 1, 1, {kSkipped}, ""},
    };
    for (const auto& c : cases) {
        Bench bench;
        TempDir bin;
        // The stub records its arguments, one per line, beside itself.
        writeFile(bin / "df", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\nprintf '%s' '" + c.output + "'\nexit " +
                                  std::to_string(c.exitCode) + "\n");
        std::filesystem::permissions(bin / "df", std::filesystem::perms::owner_all);
        ScopedPath path(bin.path().string());

        try {
            ensureFreeSpace(bench.checked, c.required, "arşivi indirmek", bench.reporter);
            EXPECT_EQ(c.error, "") << c.name;
        } catch (const UpdaterException& e) {
            EXPECT_EQ(e.message(), c.error + bench.checked.string()) << c.name;
        }
        EXPECT_EQ(bench.log(), c.log) << c.name;
        EXPECT_EQ(readFile(bin / "df.args"), "-Pk\n" + bench.checked.string() + "\n") << c.name;
    }
}

TEST(EnsureFreeSpace, DfThatCannotStartSkipsTheCheck) {
    struct {
        const char* name;
        bool notExecutableStub;
        std::string reason;
    } cases[] = {
        {"df missing", false, "No such file or directory"},
        {"df not executable", true, "Permission denied"},
    };
    for (const auto& c : cases) {
        Bench bench;
        TempDir bin;
        if (c.notExecutableStub) {
            writeFile(bin / "df", "#!/bin/sh\nexit 0\n");
            std::filesystem::permissions(bin / "df", std::filesystem::perms::owner_read);
        }
        ScopedPath path(bin.path().string());

        EXPECT_NO_THROW(ensureFreeSpace(bench.checked, 1, "arşivi açmak", bench.reporter)) << c.name;
        EXPECT_EQ(bench.log(), (std::vector<std::string>{"Boş disk alanı sorgulanamadı: " + c.reason,
                                                         "Boş disk alanı öğrenilemedi (arşivi açmak); denetim "
                                                         "atlanıyor."}))
            << c.name;
    }
}

TEST(EnsureFreeSpace, RealDfMeasuresTheWorkDirectory) {
    Bench bench;

    const auto free = freeDiskSpace(bench.checked, bench.reporter);
    ASSERT_TRUE(free.has_value());
    struct statvfs stats {};
    ASSERT_EQ(::statvfs(bench.checked.c_str(), &stats), 0);
    const auto available = static_cast<double>(stats.f_bavail) * static_cast<double>(stats.f_frsize);
    // Other programs write meanwhile; the figure only has to be the same file system's.
    EXPECT_NEAR(static_cast<double>(*free), available, 1024.0 * 1024 * 1024);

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
    ASSERT_TRUE(message.starts_with(head) && message.ends_with(tail)) << message;
    const std::string freeText = message.substr(head.size(), message.size() - head.size() - tail.size());
    EXPECT_TRUE(std::regex_match(freeText, std::regex(R"(\d+ B|\d+\.\d KB|\d+\.\d\d MB)"))) << freeText;
    EXPECT_EQ(bench.log(), std::vector<std::string>{"Boş disk alanı: " + freeText + " (arşivi açmak için gereken ≈ " +
                                                    formatSize(required) + ")"});
}

} // namespace
} // namespace velaron
