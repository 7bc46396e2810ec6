/*
 * Tests the log file of an update session and the time stamps its lines carry. A session writes
 * nothing until openLog succeeds; that call first moves an oversized log aside, then appends a
 * header, and later log and status calls add one line each. The screen is a second outlet, which
 * gets the log path, status texts and progress only while it is attached.
 */
#include "core/housekeeping/session_log.h"
#include "core/platform.h"
#include "core/run/update_session.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

using namespace velaron;
using namespace velaron::testing;
using namespace std::chrono;

// The date is matched by shape only, because it depends on the local time zone. 7 milliseconds
// give ".007" and 7042 microseconds give ".007042". Date and time up to the seconds take 19
// characters, so for a whole second exactly ".000" must follow them.
TEST(TimeStamp, MillisecondsAlwaysMicrosecondsOnlyWhenNotZero) {
    const auto base = system_clock::time_point{} + seconds(1'700'000'000);
    const auto stamp = formatTimeStamp(base + milliseconds(7));
    EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.007)"))) << stamp;
    const auto micro = formatTimeStamp(base + microseconds(7'042));
    EXPECT_TRUE(std::regex_match(micro, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.007042)"))) << micro;
    EXPECT_EQ(formatTimeStamp(base).substr(19), ".000");
}

TEST(TimeStamp, IsLocalTime) {
    setenv("TZ", "UTC", 1);
    // tzset makes the C library take up the changed variable. Istanbul is three hours ahead of
    // UTC, so 22:13:20 becomes 01:13:20 on the next day.
    tzset();
    const auto base = system_clock::time_point{} + seconds(1'700'000'000); // 2023-11-14T22:13:20Z
    EXPECT_EQ(formatTimeStamp(base), "2023-11-14T22:13:20.000");
    setenv("TZ", "Europe/Istanbul", 1);
    tzset();
    EXPECT_EQ(formatTimeStamp(base), "2023-11-15T01:13:20.000");
    // Without this, later tests in the same process would run on Istanbul time.
    unsetenv("TZ");
    tzset();
}

class SessionLogTest : public ::testing::Test {
protected:
    TempDir dir;
    FixedDirectoryProvider provider{dir.path()};
};

TEST_F(SessionLogTest, HeaderAndLinesAppendAcrossRuns) {
    for (int run = 0; run < 2; ++run) {
        // The session ends with each pass, so the second one has to append to a finished log
        // instead of replacing it.
        UpdateSession session(provider);
        session.openLog(dir.path());
        session.log("satır " + std::to_string(run));
        session.log("iki\nsatır");
    }
    const auto text = readFile(dir / "updater.log");
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::string bar;
    for (int i = 0; i < 50; ++i)
        bar += "\u2550";
    // Seven lines per run: an empty one, the bar, the session line, the work directory, the bar
    // and two messages. Stopping here on another count keeps the indexing below within the list.
    ASSERT_EQ(lines.size(), 14u) << text;
    for (int run = 0; run < 2; ++run) {
        const auto at = static_cast<std::size_t>(run) * 7;
        EXPECT_EQ(lines[at], "");
        EXPECT_EQ(lines[at + 1], bar);
        EXPECT_TRUE(std::regex_match(lines[at + 2],
                                     std::regex(R"(Session: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?  \|  OS: )" +
                                                std::string(kPlatformKey))))
            << lines[at + 2];
        EXPECT_EQ(lines[at + 3], "WorkDir: " + dir.path().string());
        EXPECT_EQ(lines[at + 4], bar);
        EXPECT_TRUE(std::regex_match(lines[at + 5], std::regex(R"(\[[-0-9T:.]+\] satır )" + std::to_string(run))))
            << lines[at + 5];
        // A line feed inside a message is escaped: no text can start a line that does not carry the time.
        EXPECT_TRUE(std::regex_match(lines[at + 6], std::regex(R"(\[[-0-9T:.]+\] iki\\nsatır)"))) << lines[at + 6];
    }
    // getline does not show whether the last line was ended, so that is checked apart.
    EXPECT_EQ(text.back(), '\n');
}

TEST_F(SessionLogTest, NothingIsWrittenBeforeOpenOrWhenOpeningFails) {
    UpdateSession session(provider);
    session.log("before open"); // must not fail
    // Missing parent folders are not made for the log: the open fails without an exception and the
    // session goes on without a log.
    session.openLog(dir / "missing" / "folder");
    session.log("after failed open");
    EXPECT_FALSE(std::filesystem::exists(dir / "updater.log"));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    EXPECT_EQ(session.logPath(), "");
}

TEST_F(SessionLogTest, LogPathReachesTheScreenOnlyWhenMounted) {
    auto screen = std::make_shared<RecordingScreen>();
    {
        UpdateSession session(provider);
        session.openLog(dir.path());
        EXPECT_EQ(session.logPath(), "");
    }
    UpdateSession session(provider);
    // The screen is attached before openLog, and the earlier session had none, so exactly one path
    // arrives although the log was opened twice.
    session.attachScreen(screen);
    session.openLog(dir.path());
    EXPECT_EQ(session.logPath(), (dir / "updater.log").string());
    EXPECT_EQ(screen->texts("logPath"), std::vector<std::string>{(dir / "updater.log").string()});
}

TEST_F(SessionLogTest, StatusIsLoggedAndShownOnlyWhileMounted) {
    auto screen = std::make_shared<RecordingScreen>();
    UpdateSession session(provider);
    session.openLog(dir.path());
    session.attachScreen(screen);
    session.status("Sürüm bilgisi alınıyor...", 0.05);
    session.status("Sürüm bilgisi alındı.", 0.1);
    session.detachScreen();
    // The screen is gone by now: the line still goes to the log, while the progress stays at 0.1
    // and the screen receives nothing.
    session.status("Kurulum doğrulandı.", 0.92);

    EXPECT_EQ(logMessages(dir / "updater.log"),
              (std::vector<std::string>{"Sürüm bilgisi alınıyor...", "Sürüm bilgisi alındı.", "Kurulum doğrulandı."}));
    EXPECT_EQ(screen->values("progress"), (std::vector<double>{0.05, 0.1}));
    EXPECT_EQ(screen->texts("glitch"),
              (std::vector<std::string>{"Sürüm bilgisi alınıyor...", "Sürüm bilgisi alındı."}));
    EXPECT_DOUBLE_EQ(session.progress(), 0.1); // the unmounted status kept the value
}

// The log is bounded across runs: a run that finds it over 1 MiB moves it aside, replacing the older one, before its
// own header.
TEST_F(SessionLogTest, ALogOverOneMebibyteMovesToTheOlderLogFirst) {
    const auto log = dir / "updater.log";
    const auto older = dir / "updater.log.1";
    // Only a log larger than the bound moves; one of exactly kSessionLogBound bytes is still
    // appended to.
    struct Row {
        const char* name;
        std::uintmax_t size;
        bool moves;
    } rows[] = {
        {"well below the bound", 3500, false},
        {"exactly at the bound", kSessionLogBound, false},
        {"one byte over the bound", kSessionLogBound + 1, true},
        {"far over the bound", 3 * kSessionLogBound, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string before(row.size, 'x');
        writeFile(log, before);
        // Written again for each row, since a move in the row before replaces it.
        writeFile(older, "the older log");
        {
            UpdateSession session(provider);
            session.openLog(dir.path());
            session.log("yeni oturum");
        }
        EXPECT_EQ(readFile(older), row.moves ? before : "the older log");
        const auto text = readFile(log);
        if (row.moves) {
            EXPECT_EQ(logMessages(log), std::vector<std::string>{"yeni oturum"});
            EXPECT_TRUE(text.starts_with("\n\u2550")) << text.substr(0, 40);
        } else {
            EXPECT_EQ(text.substr(0, before.size()), before);
            EXPECT_TRUE(text.substr(before.size()).starts_with("\n\u2550"));
        }
    }
}
