// The record of a release that did not start, and the mark of one on trial: a release is refused only as the
// same whole set, for thirty days; records written before they named the whole release still read sensibly.
#include "core/state/failed_release.h"
#include "core/state/release_trial.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace velaron {
namespace {

using namespace testing;
using Verdict = FailedReleaseCheck::Verdict;
using namespace std::chrono_literals;

// Eight different strings with the length and alphabet of a hex SHA-256. The tests depend only on
// which of them are equal.
const std::string A1(64, 'a'), A2(64, 'b'), R1(64, 'c'), R2(64, 'd'), D1(64, 'e'), D2(64, 'f'), S1(64, '1'),
    S2(64, '2');
// A fixed time handed to the functions under test, so the ages below do not depend on the day the
// tests run.
const UtcTime kNow = *parseRfc3339Utc("2026-12-16T02:00:00Z");

// Fills in just the digests and the seal, which are what the comparison with a failed release
// looks at. Without a driver the optional stays empty, as in a release that ships none.
PlatformRelease offered(const std::string& app, const std::string& runtime, std::optional<std::string> driver,
                        std::optional<std::string> seal = std::nullopt) {
    PlatformRelease release{};
    release.app.sha256 = app;
    release.runtime.sha256 = runtime;
    release.runtime.seal = seal;
    if (driver) {
        release.driver.emplace();
        release.driver->sha256 = *driver;
    }
    return release;
}

ReleaseDigests digests(const std::string& app, const std::string& runtime, std::optional<std::string> driver,
                       std::optional<std::string> runtimeSeal) {
    // The driver's key is added only when there is a driver, so a release without one differs from
    // a release with one by a missing entry, not by an empty digest.
    ReleaseDigests release{{{Component::App, app}, {Component::Runtime, runtime}}, std::move(runtimeSeal)};
    if (driver)
        release.components[Component::Driver] = *driver;
    return release;
}

// What the computer holds after the fall-back. It matters for older records, whose missing
// components are filled in from here.
InstalledState installed(const std::string& app, const std::string& runtime, std::optional<std::string> driver) {
    InstalledState state;
    state.app = InstalledApp{"1.0.0", "app/signer.jar", app};
    state.runtime = InstalledRuntime{"17", "jre/bin/java", runtime, S1};
    if (driver)
        state.driver = InstalledDriver{"d1", "driver/lib.so", *driver};
    return state;
}

class FailedReleaseTest : public WorkFolderTest {
protected:
    std::filesystem::path record() const { return work / kFailedReleaseName; }
    // An older record is dated by its file's time, which must be on the same clock as kNow.
    void writeRecordAt(const std::string& text, UtcTime modified) const {
        // The write comes first because it sets the file's time to the present, which the last
        // line then replaces.
        writeFile(record(), text);
        // The file clock may count from another epoch than the system clock, so a time point
        // cannot be carried over directly. Its distance from the present is taken on one clock and
        // added to the present of the other.
        const auto sinceNow = std::chrono::duration_cast<std::filesystem::file_time_type::duration>(
            modified - std::chrono::system_clock::now());
        std::filesystem::last_write_time(record(), std::filesystem::file_time_type::clock::now() + sinceNow);
    }
    // The default state has nothing installed, which is enough for records that name the whole
    // release, since nothing has to be filled in.
    FailedReleaseCheck check(const PlatformRelease& release, const InstalledState& state = {}) const {
        return checkFailedRelease(work.path(), release, state, kNow);
    }
};

TEST_F(FailedReleaseTest, OnlyTheSameWholeReleaseIsRefused) {
    // Release 2 (jar A2 on runtime R1, driver D1, runtime sealed S1) did not start.
    recordFailedRelease(work.path(), digests(A2, R1, D1, S1), kNow - 1h);
    // Both sides are parsed, so the order of the keys and the layout of the text do not matter.
    // One hour before kNow gives the 01:00 in `failedAt`.
    EXPECT_EQ(Json::parse(readFile(record())),
              Json::parse(R"({"app":")" + A2 + R"(","runtime":")" + R1 + R"(","driver":")" + D1 +
                          R"(","runtimeSeal":")" + S1 + R"(","failedAt":"2026-12-16T01:00:00Z"})"));
    // The seal counts only when the offer publishes one: without it the digests alone make the
    // release the same, but S2 against the recorded S1 makes it another release. Leaving out the
    // driver is a difference too.
    const struct {
        const char* name;
        PlatformRelease release;
        Verdict verdict;
    } cases[] = {
        {"the same release", offered(A2, R1, D1), Verdict::Refused},
        {"the same release, its seal published", offered(A2, R1, D1, S1), Verdict::Refused},
        {"the same jar on a new runtime", offered(A2, R2, D1), Verdict::None},
        {"the same jar and runtime, a new driver", offered(A2, R1, D2), Verdict::None},
        {"the same jar and runtime, the driver left out", offered(A2, R1, std::nullopt), Verdict::None},
        {"a new jar", offered(A1, R1, D1), Verdict::None},
        {"another seal published for the runtime", offered(A2, R1, D1, S2), Verdict::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = check(c.release);
        EXPECT_EQ(result.verdict, c.verdict);
        // The date is checked only where the record applies to the offered release.
        if (c.verdict != Verdict::None) {
            EXPECT_EQ(result.failedAt, "2026-12-16T01:00:00Z");
        }
    }
}

TEST_F(FailedReleaseTest, ARecordRefusesForThirtyDaysAndNoLonger) {
    const struct {
        const char* name;
        // Counted back from kNow, so a negative age is a record dated in the future. The limit
        // itself still refuses; one second more expires. A date ahead is tolerated by an hour but
        // not by two days.
        std::chrono::seconds age;
        Verdict verdict;
    } cases[] = {
        {"just now", 0s, Verdict::Refused},
        {"29 days ago", std::chrono::days(29), Verdict::Refused},
        {"exactly 30 days ago", std::chrono::days(30), Verdict::Refused},
        {"30 days and a second ago", std::chrono::days(30) + 1s, Verdict::Expired},
        {"a year ago", std::chrono::days(365), Verdict::Expired},
        {"an hour ahead of this clock", -1h, Verdict::Refused},
        // A clock that was far ahead would otherwise hold the computer back for longer than thirty days.
        {"two days ahead of this clock", -std::chrono::days(2), Verdict::Expired},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round writes the record anew in the same work folder, so the check sees the date of
        // this case and not that of the one before.
        recordFailedRelease(work.path(), digests(A2, R1, std::nullopt, S1), kNow - c.age);
        EXPECT_EQ(check(offered(A2, R1, std::nullopt)).verdict, c.verdict);
    }
}

// Before, the record named only the components the failed release changed; the others were those installed
// when it failed, which are the ones installed after the fall-back.
TEST_F(FailedReleaseTest, AnOlderRecordOfTheChangedComponentsIsReadAsTheWholeRelease) {
    // For a record naming only jar A2, the installed R1 and D1 complete the set to A2, R1, D1.
    // Offering exactly that is refused, while R2 or D2 in its place makes another release. With
    // nothing installed the runtime stays unknown and nothing is refused. A record with `failedAt`
    // is of the newer kind and is not completed, so one lacking its runtime refuses nothing.
    const struct {
        const char* name;
        std::string record;
        PlatformRelease release;
        InstalledState state;
        Verdict verdict;
    } cases[] = {
        {"jar changed, offered again on the same runtime", R"({"app":")" + A2 + R"("})", offered(A2, R1, D1),
         installed(A1, R1, D1), Verdict::Refused},
        {"jar changed, offered again on a new runtime", R"({"app":")" + A2 + R"("})", offered(A2, R2, D1),
         installed(A1, R1, D1), Verdict::None},
        {"jar changed, the driver changed since", R"({"app":")" + A2 + R"("})", offered(A2, R1, D2),
         installed(A1, R1, D1), Verdict::None},
        {"runtime and jar changed", R"({"app":")" + A2 + R"(","runtime":")" + R2 + R"("})",
         offered(A2, R2, std::nullopt), installed(A1, R1, std::nullopt), Verdict::Refused},
        {"jar changed, nothing installed to fill in the runtime", R"({"app":")" + A2 + R"("})",
         offered(A2, R1, std::nullopt), InstalledState{}, Verdict::None},
        {"an unknown key", R"({"app":")" + A2 + R"(","patch":"x"})", offered(A2, R1, D1), installed(A1, R1, D1),
         Verdict::None},
        {"empty", "{}", offered(A2, R1, D1), installed(A1, R1, D1), Verdict::None},
        {"not JSON", "release 2", offered(A2, R1, D1), installed(A1, R1, D1), Verdict::None},
        {"a dated record without its runtime", R"({"app":")" + A2 + R"(","failedAt":"2026-12-16T01:00:00Z"})",
         offered(A2, R1, D1), installed(A1, R1, D1), Verdict::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One hour old, well within the thirty days, so age cannot be what yields Verdict::None in
        // these cases.
        writeRecordAt(c.record, kNow - 1h);
        EXPECT_EQ(check(c.release, c.state).verdict, c.verdict);
    }

    // Its age is the file's: an older record written more than thirty days ago refuses nothing.
    writeRecordAt(R"({"app":")" + A2 + R"("})", kNow - std::chrono::days(31));
    // The same record, offer and installation as in the first case above, which was refused; only
    // the file's time differs.
    EXPECT_EQ(check(offered(A2, R1, D1), installed(A1, R1, D1)).verdict, Verdict::Expired);
}

// Two questions are asked of the mark: whether it is there, and which release it names. They agree
// from marking to ending the trial, but a damaged mark answers yes to the first and names nothing
// for the second.
TEST_F(FailedReleaseTest, TheTrialMarkNamesTheReleaseUntilItEnds) {
    EXPECT_FALSE(releaseTrialMarked(work.path()));
    EXPECT_FALSE(releaseOnTrial(work.path()));
    markReleaseTrial(work.path(), digests(A2, R2, std::nullopt, std::nullopt));
    ASSERT_TRUE(releaseTrialMarked(work.path()));
    const auto trial = releaseOnTrial(work.path());
    // Stops the test here, because the lines below dereference the optional.
    ASSERT_TRUE(trial);
    EXPECT_EQ(trial->components.at(Component::App), A2);
    EXPECT_EQ(trial->components.at(Component::Runtime), R2);
    // The mark was written without a driver, and reading it back must not invent an entry for one.
    EXPECT_FALSE(trial->components.contains(Component::Driver));
    endReleaseTrial(work.path());
    EXPECT_FALSE(releaseTrialMarked(work.path()));
    endReleaseTrial(work.path()); // nothing to end

    // A number where a digest string belongs: the file exists, so a trial is still reported as
    // marked, but no release can be read from it.
    writeFile(work / kReleaseTrialName, "{\"app\": 1}");
    EXPECT_TRUE(releaseTrialMarked(work.path()));
    EXPECT_FALSE(releaseOnTrial(work.path()));
}

} // namespace
} // namespace velaron
