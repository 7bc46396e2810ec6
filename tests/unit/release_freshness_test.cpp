/*
 * Covers the time rules a release must meet and the record that carries the newest accepted
 * release time from one run to the next. The text form is tested first, since the checks take it
 * and the record is kept in it. Then a release's two times are checked against a fixed clock, so
 * no result hangs on the day the tests run. The record tests write, damage and read the file in a
 * temporary work directory. Dropping a record too far in the future is a separate function that
 * takes the time already read.
 */
#include "core/errors.h"
#include "core/release/release_freshness.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>

using namespace velaron;
using namespace velaron::testing;
using namespace std::chrono;

namespace {

// Hours, minutes and seconds are simply added to midnight UTC of the day. The date must be a real
// one, since nothing here refuses 31 April.
UtcTime at(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
    return sys_days(year(y) / month(m) / day(d)) + hours(hh) + minutes(mm) + seconds(ss);
}

TEST(Rfc3339Utc, StrictForm) {
    // Two malformed rows are as long as a valid time, twenty characters, so a length check alone
    // would let them through: "+026" puts a sign where a digit belongs, and "2026-1-15T09:00:00ZZ"
    // makes up for its short month with a second Z. 29 February passes for 2028, a leap year, and
    // fails for 2026.
    struct {
        const char* text;
        std::optional<UtcTime> expected;
    } cases[] = {
        {"2026-12-15T09:00:00Z", at(2026, 12, 15, 9)},
        {"1970-01-01T00:00:00Z", at(1970, 1, 1)},
        {"2028-02-29T23:59:59Z", at(2028, 2, 29, 23, 59, 59)},
        {"2026-02-29T00:00:00Z", std::nullopt}, // not a leap year
        {"2026-04-31T00:00:00Z", std::nullopt},
        {"2026-13-01T00:00:00Z", std::nullopt},
        {"2026-00-10T00:00:00Z", std::nullopt},
        {"2026-12-00T00:00:00Z", std::nullopt},
        {"2026-12-15T24:00:00Z", std::nullopt},
        {"2026-12-15T09:60:00Z", std::nullopt},
        {"2026-12-31T23:59:60Z", std::nullopt}, // a leap second has no place on this clock
        {"2026-12-15t09:00:00z", std::nullopt},
        {"2026-12-15 09:00:00Z", std::nullopt},
        {"2026-12-15T09:00:00", std::nullopt},
        {"2026-12-15T09:00:00+03:00", std::nullopt},
        {"2026-12-15T09:00:00.5Z", std::nullopt},
        {" 2026-12-15T09:00:00Z", std::nullopt},
        {"2026-12-15T09:00:00Z ", std::nullopt},
        {"+026-12-15T09:00:00Z", std::nullopt},
        {"2026-1-15T09:00:00ZZ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseRfc3339Utc(c.text), c.expected) << c.text;
}

TEST(Rfc3339Utc, FormatsWhatItParses) {
    // The parsed value is used without a check, so each text here must be valid. Year 0001 and the
    // single-digit parts need their leading zeros back.
    for (const auto* text : {"2026-12-15T09:00:00Z", "0001-01-01T00:00:00Z", "2099-07-04T05:06:07Z"})
        EXPECT_EQ(formatRfc3339Utc(*parseRfc3339Utc(text)), text);
}

TEST(ReleaseFreshness, Table) {
    // The clock stands at noon, so the 24 hour limit falls on 2026-12-16T12:00:00Z: that second
    // passes and the next is refused.
    const auto now = at(2026, 12, 15, 12);
    // A release published at exactly this time is still taken, so a run can meet the same release
    // again; one second older is a rollback.
    const auto accepted = at(2026, 12, 10, 8);
    const std::string noPublished = "version.json \"published\" alanı eksik; imzalı sürümde yayın zamanı zorunludur";
    const std::string noExpires = "version.json \"expires\" alanı eksik; imzalı sürümde geçerlilik sonu zorunludur";
    // Where a row breaks more than one rule, its expected text fixes which check comes first. With
    // both times missing, the complaint is about "published". "expires equal to published" has
    // also run out, at 09:00 against a clock at 12:00, yet the refusal names the order of the two
    // times, so that check precedes the expiry check. The longest validity is counted in days, not
    // calendar years: 2026-12-15 plus 366 days is 2027-12-16.
    struct {
        const char* name;
        std::optional<std::string> published;
        std::optional<std::string> expires;
        std::optional<UtcTime> newest;
        std::string expected; // the accepted "published" time, or the refusal
    } cases[] = {
        {"fresh, first run", "2026-12-15T09:00:00Z", "2026-12-22T09:00:00Z", std::nullopt, "2026-12-15T09:00:00Z"},
        {"newer than accepted", "2026-12-15T09:00:00Z", "2026-12-22T09:00:00Z", accepted, "2026-12-15T09:00:00Z"},
        {"the accepted one again", "2026-12-10T08:00:00Z", "2027-01-10T08:00:00Z", accepted, "2026-12-10T08:00:00Z"},
        {"no published", std::nullopt, "2026-12-22T09:00:00Z", std::nullopt, noPublished},
        {"no expires (a replay for ever)", "2026-12-15T09:00:00Z", std::nullopt, std::nullopt, noExpires},
        {"neither", std::nullopt, std::nullopt, std::nullopt, noPublished},
        {"published not a time", "dün", "2026-12-22T09:00:00Z", std::nullopt,
         "version.json \"published\" alanı RFC 3339 UTC zamanı değil (bulunan: \"dün\"; örnek: "
         "2026-12-15T09:00:00Z)"},
        {"published a number", "1765789200", "2026-12-22T09:00:00Z", std::nullopt,
         "version.json \"published\" alanı RFC 3339 UTC zamanı değil (bulunan: \"1765789200\"; örnek: "
         "2026-12-15T09:00:00Z)"},
        {"expires not a time", "2026-12-15T09:00:00Z", "2026-12-22", std::nullopt,
         "version.json \"expires\" alanı RFC 3339 UTC zamanı değil (bulunan: \"2026-12-22\"; örnek: "
         "2026-12-15T09:00:00Z)"},
        // "published" at most 24 hours ahead of the clock.
        {"published exactly 24 h ahead", "2026-12-16T12:00:00Z", "2026-12-23T12:00:00Z", std::nullopt,
         "2026-12-16T12:00:00Z"},
        {"published 24 h and a second ahead", "2026-12-16T12:00:01Z", "2026-12-23T12:00:00Z", std::nullopt,
         "version.json yayın zamanı ileride: yayın zamanı 2026-12-16T12:00:01Z, şimdi 2026-12-15T12:00:00Z (en çok "
         "24 saat ileri olabilir)"},
        {"published in 2099", "2099-01-01T00:00:00Z", "2099-01-31T00:00:00Z", accepted,
         "version.json yayın zamanı ileride: yayın zamanı 2099-01-01T00:00:00Z, şimdi 2026-12-15T12:00:00Z (en çok "
         "24 saat ileri olabilir)"},
        // "expires" later than "published", at most 366 days after it.
        {"expires a second after published", "2026-12-15T11:59:59Z", "2026-12-15T12:00:00Z", std::nullopt,
         "version.json süresi dolmuş: geçerlilik sonu 2026-12-15T12:00:00Z, şimdi 2026-12-15T12:00:00Z"},
        {"expires equal to published", "2026-12-15T09:00:00Z", "2026-12-15T09:00:00Z", std::nullopt,
         "version.json geçerlilik sonu yayın zamanından sonra değil: yayın zamanı 2026-12-15T09:00:00Z, geçerlilik "
         "sonu 2026-12-15T09:00:00Z"},
        {"expires before published", "2026-12-15T09:00:00Z", "2026-12-14T09:00:00Z", std::nullopt,
         "version.json geçerlilik sonu yayın zamanından sonra değil: yayın zamanı 2026-12-15T09:00:00Z, geçerlilik "
         "sonu 2026-12-14T09:00:00Z"},
        {"valid exactly 366 days", "2026-12-15T09:00:00Z", "2027-12-16T09:00:00Z", std::nullopt,
         "2026-12-15T09:00:00Z"},
        {"valid 366 days and a second", "2026-12-15T09:00:00Z", "2027-12-16T09:00:01Z", std::nullopt,
         "version.json geçerlilik süresi 366 günden uzun: yayın zamanı 2026-12-15T09:00:00Z, geçerlilik sonu "
         "2027-12-16T09:00:01Z"},
        {"expired (freeze)", "2026-12-01T09:00:00Z", "2026-12-15T11:59:59Z", std::nullopt,
         "version.json süresi dolmuş: geçerlilik sonu 2026-12-15T11:59:59Z, şimdi 2026-12-15T12:00:00Z"},
        {"expires this very second", "2026-12-01T09:00:00Z", "2026-12-15T12:00:00Z", std::nullopt,
         "version.json süresi dolmuş: geçerlilik sonu 2026-12-15T12:00:00Z, şimdi 2026-12-15T12:00:00Z"},
        {"expires a second later", "2026-12-01T09:00:00Z", "2026-12-15T12:00:01Z", std::nullopt,
         "2026-12-01T09:00:00Z"},
        {"older than accepted (rollback)", "2026-12-10T07:59:59Z", "2027-01-01T00:00:00Z", accepted,
         "version.json daha önce kabul edilenden eski: yayın zamanı 2026-12-10T07:59:59Z, kabul edilen en yeni "
         "2026-12-10T08:00:00Z"},
    };
    for (const auto& c : cases) {
        // Success and refusal end in the same string, so a row that passes when it should be
        // refused shows the time it returned. Only UpdaterException is caught; another exception
        // type fails the test.
        std::string outcome;
        try {
            outcome = formatRfc3339Utc(checkFreshness(c.published, c.expires, c.newest, now));
        } catch (const UpdaterException& e) {
            outcome = e.message();
        }
        EXPECT_EQ(outcome, c.expected) << c.name;
    }
}

class AcceptedRecordTest : public ::testing::Test {
protected:
    // Log lines pile up in the member from call to call, so a test that wants the lines of one
    // read clears them first.
    std::optional<UtcTime> read() {
        return readNewestAccepted(dir.path(), [this](const std::string& line) { lines.push_back(line); });
    }
    TempDir dir;
    std::vector<std::string> lines;
};

TEST_F(AcceptedRecordTest, NoRecordIsNoneWithoutALogLine) {
    // Having no record is the normal state of a first run, so it stays silent, unlike a damaged
    // record.
    EXPECT_EQ(read(), std::nullopt);
    EXPECT_TRUE(lines.empty());
}

TEST_F(AcceptedRecordTest, SurvivesToTheNextRunAndIsReplacedWhole) {
    recordNewestAccepted(dir.path(), at(2026, 12, 15, 9));
    EXPECT_EQ(read(), at(2026, 12, 15, 9));
    recordNewestAccepted(dir.path(), at(2027, 1, 2, 3, 4, 5));
    EXPECT_EQ(read(), at(2027, 1, 2, 3, 4, 5));
    EXPECT_EQ(readFile(acceptedReleasePath(dir.path())), "2027-01-02T03:04:05Z\n");
    EXPECT_TRUE(lines.empty());
    // Nothing but the record is left behind in the work directory.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"release-accepted.txt"});
}

TEST_F(AcceptedRecordTest, BrokenRecordCountsAsNone) {
    const auto record = acceptedReleasePath(dir.path());
    // A row's closure breaks the record only when the loop calls it. The folder row has its own
    // text because what lies there is not a regular file, while the other three are read and then
    // not understood.
    struct {
        const char* name;
        std::function<void()> make;
        std::string line;
    } cases[] = {
        {"garbage", [&] { writeFile(record, "\x01\x02 bozuk"); },
         "release-accepted.txt anlaşılamadı; daha önce kabul edilen sürüm zamanı yok sayılıyor."},
        {"empty", [&] { writeFile(record, ""); },
         "release-accepted.txt anlaşılamadı; daha önce kabul edilen sürüm zamanı yok sayılıyor."},
        {"cut in half", [&] { writeFile(record, "2026-12-15T09:0"); },
         "release-accepted.txt anlaşılamadı; daha önce kabul edilen sürüm zamanı yok sayılıyor."},
        {"a folder under the name", [&] { std::filesystem::create_directory(record); },
         "release-accepted.txt okunamadı (düzenli bir dosya değil: " + record.string() +
             "); daha önce kabul edilen sürüm zamanı yok sayılıyor."},
    };
    for (const auto& c : cases) {
        // The rows depend on this: create_directory cannot make the folder while the previous
        // row's file still has that name.
        std::filesystem::remove_all(record);
        lines.clear();
        c.make();
        EXPECT_EQ(read(), std::nullopt) << c.name;
        EXPECT_EQ(lines, std::vector<std::string>{c.line}) << c.name;
    }
    // A broken record does not stop the next write.
    std::filesystem::remove_all(record);
    writeFile(record, "bozuk");
    recordNewestAccepted(dir.path(), at(2026, 12, 15, 9));
    lines.clear();
    EXPECT_EQ(read(), at(2026, 12, 15, 9));
}

// A record further ahead than any accepted document may be would refuse every genuine release until then.
TEST(ReleaseFreshness, RecordFarAheadIsIgnored) {
    const auto now = at(2026, 12, 15, 12);
    std::vector<std::string> lines;
    // The lines gather over the calls, so the empty check after the first three and the list at
    // the end together fix which calls logged.
    const auto plausible = [&](std::optional<UtcTime> record) {
        return plausibleNewestAccepted(record, now, [&](const std::string& l) { lines.push_back(l); });
    };
    EXPECT_EQ(plausible(std::nullopt), std::nullopt);
    EXPECT_EQ(plausible(at(2026, 12, 10)), at(2026, 12, 10));
    EXPECT_EQ(plausible(at(2026, 12, 16, 12)), at(2026, 12, 16, 12)); // exactly a day ahead
    EXPECT_TRUE(lines.empty());
    // One second past the day is enough to drop the record, the same margin checkFreshness grants
    // to "published".
    EXPECT_EQ(plausible(at(2026, 12, 16, 12, 0, 1)), std::nullopt);
    EXPECT_EQ(plausible(at(2099, 1, 1)), std::nullopt);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "release-accepted.txt ileri bir zaman gösteriyor (2026-12-16T12:00:01Z, şimdi "
                         "2026-12-15T12:00:00Z); yok sayılıyor.",
                         "release-accepted.txt ileri bir zaman gösteriyor (2099-01-01T00:00:00Z, şimdi "
                         "2026-12-15T12:00:00Z); yok sayılıyor.",
                     }));
}

TEST_F(AcceptedRecordTest, WriteFailureThrowsAndLeavesNothing) {
    // The folder "yok" does not exist and must not be made: the empty directory afterwards rules
    // out both a new folder and a stray temporary file.
    EXPECT_THROW(recordNewestAccepted(dir / "yok", at(2026, 12, 15, 9)), std::filesystem::filesystem_error);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

} // namespace
