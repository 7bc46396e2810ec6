// The work directory's rollout number: drawn once, kept, and spread evenly over 0 to 99.
#include "core/release/rollout.h"
#include "core/state/rollout_number.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velaron {
namespace {

using namespace testing;
using Strings = std::vector<std::string>;

// Each call to number() stands for one start of the program on the same work directory; its log
// lines go to the reporter, and the tests read them back with log().
class RolloutNumberTest : public WorkFolderTest {
protected:
    int number() {
        return rolloutNumber(work.path(), [this](const std::string& l) { reporter.log(l); });
    }
    std::filesystem::path record() const { return work / "rollout-number.txt"; }
};

TEST_F(RolloutNumberTest, DrawnOnceAndKeptFromStartToStart) {
    const int first = number();
    EXPECT_GE(first, 0);
    EXPECT_LE(first, 99);
    EXPECT_EQ(readFile(record()), std::to_string(first) + "\n");
    EXPECT_EQ(log(), Strings{"Yayılım sayısı çekildi: " + std::to_string(first) + " (" + record().string() + ")"});
    // Comparing all permission bits, not just the owner's, also fails when group or others gain
    // access.
    EXPECT_EQ(std::filesystem::status(record()).permissions() & std::filesystem::perms::mask,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(number(), first);
    EXPECT_EQ(log().size(), 1u); // no further line: the kept number is simply used
}

TEST_F(RolloutNumberTest, AKeptRecordIsReadAsWrittenAndADamagedOneIsDrawnAgain) {
    const std::string damaged = "rollout-number.txt anlaşılamadı; yeni yayılım sayısı çekiliyor.";
    // The number may have blanks around it and no line feed, but must be plain decimal from 0 to
    // 99: "0x10" and "1e1" are refused whole instead of being read as their leading digits 0 and
    // 1.
    const struct {
        const char* content;
        int kept; // -1: drawn again
    } cases[] = {
        {"0\n", 0}, {"99\n", 99}, {" 42 \n", 42}, {"7", 7},     {"100\n", -1}, {"-1\n", -1},
        {"", -1},   {"abc", -1},  {"4x\n", -1},   {"0x10", -1}, {"1e1", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.content + "\"");
        writeFile(record(), c.content);
        // The log grows over all rows, so only what is added after this point belongs to the row.
        const auto before = log().size();
        const int got = number();
        const Strings all = log();
        const Strings added(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        if (c.kept >= 0) {
            EXPECT_EQ(got, c.kept);
            EXPECT_TRUE(added.empty());
        } else {
            EXPECT_GE(got, 0);
            EXPECT_LE(got, 99);
            // A damaged record costs two lines, the complaint first. The test stops here on
            // another count, since added[0] must exist below.
            ASSERT_EQ(added.size(), 2u);
            EXPECT_EQ(added[0], damaged);
            EXPECT_EQ(readFile(record()), std::to_string(got) + "\n");
        }
    }
}

TEST_F(RolloutNumberTest, ARecordThatCannotBeWrittenStillGivesANumberForThisStart) {
    // This folder is not created, so the number is drawn but cannot be saved; the one log line
    // must name the very number returned.
    const auto missing = work / "no-such-folder";
    Strings lines;
    const int got = rolloutNumber(missing, [&](const std::string& l) { lines.push_back(l); });
    EXPECT_GE(got, 0);
    EXPECT_LE(got, 99);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Yayılım sayısı kaydedilemedi (")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("); bu başlatma için " + std::to_string(got) + " kullanılıyor.")) << lines[0];
}

TEST(RolloutShareTest, AboutHalfOfFreshWorkDirectoriesTakeAHalfShare) {
    // 200 draws: the count below 50 lies within 100 +- 40 (over five standard deviations) unless the draw is
    // skewed.
    constexpr int kDirectories = 200;
    int offered = 0;
    // Each starts at the opposite end, so draws can only move it outwards. With an even draw, the
    // chance that none of 200 falls below 10 is 0.9 to the power 200, under one in a billion.
    int lowest = 99, highest = 0;
    for (int i = 0; i < kDirectories; ++i) {
        // A new directory for each draw, because a kept record would give the same number 200
        // times.
        TempDir dir;
        const int n = rolloutNumber(dir.path(), [](const std::string&) {});
        offered += rolloutOffers(50, n) ? 1 : 0;
        lowest = std::min(lowest, n);
        highest = std::max(highest, n);
    }
    EXPECT_GT(offered, 60);
    EXPECT_LT(offered, 140);
    EXPECT_LT(lowest, 10);
    EXPECT_GT(highest, 89);
}

} // namespace
} // namespace velaron
