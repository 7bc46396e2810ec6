/*
 * Downloads a 50,000-byte file through downloadVerified() from a local HTTPS server that cuts,
 * stalls or falsifies its answers by script, and checks when the transfer is resumed, restarted or
 * given up. FaultRun::serve() stores the script and starts the server, so it must come before
 * download(). The handler records each request and picks the answer by its number. The tests then
 * compare the Range and If-Range headers received, the reported lines and the file left on disk.
 * The request record is shared between handler threads and the test, under a mutex.
 */
#include "core/release/manifest.h"
#include "core/transfer/download.h"
#include "core/transfer/http_client.h"
#include "support/https_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

using namespace velaron;
using namespace velaron::testing;
using namespace std::chrono_literals;

namespace {

// The largest size_t, which no body offset reaches, so an answer with this cut is sent to its end.
constexpr std::size_t kWhole = std::string::npos;

// How the fault server answers the n-th request for the file (the last entry holds for every later one).
struct Answer {
    // Counted from the start of this answer, not of the file: a 206 that begins at 10,000 and is
    // cut after 10,000 ends at file offset 20,000.
    std::size_t cutAfter = kWhole; // body bytes of this answer before the connection is dropped
    std::string etag;              // "" sends none
    bool stall = false;            // after the cut, go silent past the watchdog instead of hanging up at once
};

// The tests fill this by position, so swapping two of the bool fields would still compile and
// quietly change the scripts.
struct FaultServer {
    bool ranges = true;         // answers Range (guarded by If-Range) with 206
    bool checksIfRange = true;  // a 206 only while If-Range still matches; else the whole file with 200
    // Looked at before ranges, so it wins when both are set.
    bool refusesRanges = false; // 416 to every Range request
    std::string lastModified;   // "" sends none
    // Must hold at least one entry, because answer() indexes it with size() - 1 as the upper
    // limit.
    std::vector<Answer> answers;
};

// A header the client did not send is recorded as an empty string, which is what the expected
// lists hold for a first request.
struct Request {
    std::string range;
    std::string ifRange;
    // Arrival time on a clock that is not set back, used to measure the waits between resumptions.
    std::chrono::steady_clock::time_point at;
};

// One download against a scripted server: the server, the client and what the step reported.
class FaultRun {
public:
    // The server's certificate comes from the test's own PKI, which has to be accepted before the
    // client can connect over HTTPS.
    FaultRun() { LocalPki::shared().trust(); }

    void serve(const FaultServer& script) {
        // Stored before the server starts, because the handler threads read it without taking the
        // lock.
        script_ = script;
        // The handler keeps a pointer to this object, so a FaultRun must stay where it was built
        // while the server runs.
        server.server().Get("/file", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
        server.start();
    }

    void answer(const httplib::Request& req, httplib::Response& res) {
        // cpp-httplib would answer every Range by itself; the script decides instead.
        const_cast<httplib::Request&>(req).ranges.clear();
        std::size_t n = 0;
        {
            // Number and record are taken under one lock, so two requests cannot get the same
            // number. The lock is released before the answer is built.
            std::lock_guard lock(mutex_);
            n = requests_.size();
            requests_.push_back(
                {req.get_header_value("Range"), req.get_header_value("If-Range"), std::chrono::steady_clock::now()});
        }
        // Requests beyond the list get the last entry: with a single answer, request number 3
        // gives min(3, 0) = 0.
        const Answer& a = script_.answers[std::min(n, script_.answers.size() - 1)];
        if (!a.etag.empty())
            res.set_header("ETag", a.etag);
        if (!script_.lastModified.empty())
            res.set_header("Last-Modified", script_.lastModified);

        std::size_t from = 0;
        const std::string range = req.get_header_value("Range");
        const std::string ifRange = req.get_header_value("If-Range");
        // With an ETag changed to "v2", an If-Range of "v1" fails here and the whole file goes out
        // with 200. An empty validator in the script equals a missing If-Range, so an unguarded
        // Range then passes too.
        const bool validatorHolds = !script_.checksIfRange || ifRange == a.etag || ifRange == script_.lastModified;
        if (!range.empty() && script_.refusesRanges) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(data.size()));
            return;
        }
        if (!range.empty() && script_.ranges && validatorHolds) {
            // Expects the open form "bytes=30000-"; std::stoul stops at the dash and gives 30000.
            from = std::stoul(range.substr(std::string("bytes=").size()));
            res.status = 206;
            // A scripted value replaces the header alone; the body still starts at the right byte.
            // The true value for a resumption at 30,000 is "bytes 30000-49999/50000".
            res.set_header("Content-Range", !contentRange.empty() ? contentRange
                                                                  : "bytes " + std::to_string(from) + "-" +
                                                                        std::to_string(data.size() - 1) + "/" +
                                                                        std::to_string(data.size()));
        } else {
            res.status = 200;
        }
        // Copied because the content provider runs after this function has returned and its locals
        // are gone.
        const std::size_t cut = a.cutAfter;
        const bool stall = a.stall;
        // Announces the full remaining length even when the answer will be cut, so the client can
        // tell that the body ended early.
        res.set_content_provider(data.size() - from, "application/octet-stream",
                                 [this, from, cut, stall](size_t offset, size_t length, httplib::DataSink& sink) {
                                     // The offset counts bytes of this answer already sent. With a
                                     // cut of 30,000 the provider is called until the offset gets
                                     // there, then hangs up; with a cut of 0 the client sees
                                     // headers and no body.
                                     if (offset >= cut) {
                                         // 1500 ms is longer than the 1000 ms watchdog in timings,
                                         // so the client gives up before the connection is closed.
                                         if (stall)
                                             std::this_thread::sleep_for(1500ms);
                                         return false; // hang up
                                     }
                                     // Trims the piece that would pass the cut, so the client
                                     // receives exactly the scripted number of bytes.
                                     sink.write(data.data() + from + offset, std::min(length, cut - offset));
                                     return true;
                                 });
    }

    // Returns a copy made under the lock, so the caller can go through it while handler threads
    // may still add to the original.
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // Size and hash are those of the true data, so a mismatch can only arise from the transfer.
    // The URL comes from the server, so serve() must have started it.
    AppArtifact artifact() const {
        AppArtifact a;
        a.component = Component::App;
        a.url = server.url("/file");
        a.size = static_cast<std::int64_t>(data.size());
        a.sha256 = sha256Hex(data);
        a.file = "imza.jar";
        return a;
    }

    // Turns the outcome into text the case tables can compare: empty for success, otherwise the
    // message of the exception.
    std::string download() {
        try {
            downloadVerified(artifact(), client, target, timings, reporter);
            return "";
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    // The lines about resuming, in order.
    std::vector<std::string> resumeLines() const {
        // Picks lines by two word stems. The first matches resumed, could not be resumed and
        // cannot be resumed alike; the second catches the restart. A reworded message without
        // either stem would drop out of the comparison.
        std::vector<std::string> out;
        for (const auto& line : reporter.lines())
            if (line.find("sürdürül") != std::string::npos || line.find("baştan başlıyor") != std::string::npos)
                out.push_back(line);
        return out;
    }

private:
    // Declared before the server, so that they outlive its handler threads.
    FaultServer script_;
    // Mutable so that the const requests() can lock it.
    mutable std::mutex mutex_;
    std::vector<Request> requests_;

public:
    // Has to be set before serve(), since the handler reads it without the lock.
    std::string contentRange; // a 206's Content-Range as sent; "" the true one
    // The last byte has offset 49,999, and the figure 50000 is written out in lengthCheck() and in
    // the expected messages, so they change together.
    const std::string data = payload(50'000);
    TempDir dir;
    HttpsServer server;
    // A watchdog of one second, then the waits before the first, second and third resumption. The
    // stall message and the 1500 ms sleep in answer() depend on the first value.
    TransferTimings timings = quickTimings(1000ms, {100ms, 200ms, 400ms});
    RecordingReporter reporter;
    HttpClient client;
    // Built from dir, which must therefore be declared earlier.
    std::filesystem::path target = dir / "imza.jar.part";
};

const std::string kName = "İmza uygulaması";

// The expected line for resumption n of 3, where from is the number of bytes already held.
std::string resumed(std::size_t from, int n) {
    return kName + " aktarımı kesildi; " + std::to_string(from) + " bayttan itibaren sürdürülüyor (" +
           std::to_string(n) + "/3).";
}

std::string lengthCheck(std::size_t received) {
    return "Exception: " + kName + " boyut uyuşmazlığı. Beklenen: 50000 bayt, alınan: " + std::to_string(received) +
           " bayt.";
}

// Uses kName in its initialiser and so must stay below it.
const std::string kRestart = kName + " sunucusu kaldığı yerden vermiyor; aktarım baştan başlıyor.";

// Each row scripts one kind of fault and states the outcome. An empty error means that the
// transfer recovered and the complete file is left.
TEST(Resume, BrokenTransfersResumeOrFailAsBefore) {
    struct Case {
        const char* name;
        FaultServer server;
        std::string error; // "" = the verified file is left
        std::vector<std::string> lines;
        // The list also fixes the number of requests: a further attempt, or one too few, fails the
        // comparison.
        std::vector<std::string> ranges;   // Range of each request
        std::vector<std::string> ifRanges; // If-Range of each request
    };
    // The quotes are part of an ETag, and If-Range must send them back unchanged.
    const std::string v1 = "\"v1\"";
    const std::string lastModified = "Tue, 15 Dec 2026 09:00:00 GMT";
    // Four answers of 10,000 bytes leave 40,000, since only three resumptions are allowed. Without
    // range support each 200 starts the file over, so the last answer's 20,000 is what counts, and
    // restarts use up the three tries too. Later answers may bring nothing as long as some bytes
    // are held, but a first answer without any is not resumed.
    const std::vector<Case> cases = {
        {"dropped once, resumed",
         {true, true, false, "", {{30'000, v1}, {kWhole, v1}}},
         "",
         {resumed(30'000, 1)},
         {"", "bytes=30000-"},
         {"", v1}},
        {"dropped three times, resumed three times",
         {true, true, false, "", {{10'000, v1}, {10'000, v1}, {10'000, v1}, {kWhole, v1}}},
         "",
         {resumed(10'000, 1), resumed(20'000, 2), resumed(30'000, 3)},
         {"", "bytes=10000-", "bytes=20000-", "bytes=30000-"},
         {"", v1, v1, v1}},
        {"dropped four times: three resumptions, then the length check",
         {true, true, false, "", {{10'000, v1}}},
         lengthCheck(40'000),
         {resumed(10'000, 1), resumed(20'000, 2), resumed(30'000, 3)},
         {"", "bytes=10000-", "bytes=20000-", "bytes=30000-"},
         {"", v1, v1, v1}},
        {"no range support: the whole file again from zero",
         {false, true, false, "", {{30'000, v1}, {kWhole, v1}}},
         "",
         {resumed(30'000, 1), kRestart},
         {"", "bytes=30000-"},
         {"", v1}},
        {"no range support and every answer cut: the last answer's length",
         {false, true, false, "", {{30'000, v1}, {20'000, v1}}},
         lengthCheck(20'000),
         {resumed(30'000, 1), kRestart, resumed(20'000, 2), kRestart, resumed(20'000, 3), kRestart},
         {"", "bytes=30000-", "bytes=20000-", "bytes=20000-"},
         {"", v1, v1, v1}},
        {"changed ETag: the server sends the new file whole",
         {true, true, false, "", {{30'000, v1}, {kWhole, "\"v2\""}}},
         lengthCheck(30'000),
         {resumed(30'000, 1), kName + " kaldığı yerden sürdürülemedi: dosya sunucuda değişmiş (ETag farklı)"},
         {"", "bytes=30000-"},
         {"", v1}},
        {"changed ETag on a part the server sends anyway",
         {true, false, false, "", {{30'000, v1}, {kWhole, "\"v2\""}}},
         lengthCheck(30'000),
         {resumed(30'000, 1), kName + " kaldığı yerden sürdürülemedi: dosya sunucuda değişmiş (ETag farklı)"},
         {"", "bytes=30000-"},
         {"", v1}},
        {"416",
         {true, true, true, "", {{30'000, v1}}},
         lengthCheck(30'000),
         {resumed(30'000, 1), kName + " kaldığı yerden sürdürülemedi: sunucu 416 yanıtı döndürdü"},
         {"", "bytes=30000-"},
         {"", v1}},
        {"Last-Modified guards the range when there is no ETag",
         {true, true, false, lastModified, {{30'000, ""}, {kWhole, ""}}},
         "",
         {resumed(30'000, 1)},
         {"", "bytes=30000-"},
         {"", lastModified}},
        {"a weak ETag cannot guard a range; Last-Modified does",
         {true, true, false, lastModified, {{30'000, "W/\"v1\""}, {kWhole, "W/\"v1\""}}},
         "",
         {resumed(30'000, 1)},
         {"", "bytes=30000-"},
         {"", lastModified}},
        {"no validator: not resumed",
         {true, true, false, "", {{30'000, ""}, {kWhole, ""}}},
         lengthCheck(30'000),
         {kName + " kaldığı yerden sürdürülemiyor: sunucu ETag ya da Last-Modified bildirmedi."},
         {""},
         {""}},
        {"stalled past the watchdog, resumed",
         {true, true, false, "", {{10'000, v1, true}, {kWhole, v1}}},
         "",
         {resumed(10'000, 1)},
         {"", "bytes=10000-"},
         {"", v1}},
        {"stalled every time: the watchdog's message",
         {true, true, false, "", {{10'000, v1, true}, {0, v1, true}}},
         "Exception: " + kName +
             " indirilemedi: veri akışı durdu, 1 saniyedir yeni veri gelmiyor (10000 / 50000 "
             "bayt alınmıştı).",
         {resumed(10'000, 1), resumed(10'000, 2), resumed(10'000, 3)},
         {"", "bytes=10000-", "bytes=10000-", "bytes=10000-"},
         {"", v1, v1, v1}},
        {"nothing delivered: not resumed",
         {true, true, false, "", {{0, v1}, {kWhole, v1}}},
         lengthCheck(0),
         {},
         {""},
         {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultRun run; // a fresh server, client and record per case
        run.serve(c.server);
        EXPECT_EQ(run.download(), c.error);
        EXPECT_EQ(run.resumeLines(), c.lines);
        std::vector<std::string> ranges, ifRanges;
        for (const auto& r : run.requests()) {
            ranges.push_back(r.range);
            ifRanges.push_back(r.ifRange);
        }
        EXPECT_EQ(ranges, c.ranges);
        EXPECT_EQ(ifRanges, c.ifRanges);
        // The file bar must end at 0.0 on success and on failure alike, so it is checked before
        // the two outcomes part.
        const auto file = run.reporter.fileValues();
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(file.back(), 0.0);
        if (c.error.empty()) {
            EXPECT_EQ(readFile(run.target), run.data);
            EXPECT_EQ(run.reporter.lines().back(),
                      "SHA-256 doğrulandı (diskten): " + kName + " (" + sha256Hex(run.data) + ")");
            // A resumed part carries the file bar on from where it stood; only a restart takes it back.
            const bool restarted = std::find(c.lines.begin(), c.lines.end(), kRestart) != c.lines.end();
            // The final reset to 0.0 is left out of the comparison. A bar that stood near 0.6
            // after 30,000 of 50,000 bytes must climb on after a resumption, but must drop at some
            // point after a restart.
            EXPECT_EQ(std::is_sorted(file.begin(), file.end() - 1), !restarted);
            // The value just before the reset: the bar was full when the transfer ended.
            EXPECT_DOUBLE_EQ(file[file.size() - 2], 1.0);
        } else {
            // A failed transfer must not leave its partial file behind, and the deletion is the
            // last line reported.
            EXPECT_EQ(run.reporter.lines().back(), "Doğrulamayı geçemeyen dosya silindi: " + run.target.string());
            EXPECT_EQ(run.reporter.statuses().back(), "İndirme başarısız: " + kName);
            EXPECT_FALSE(std::filesystem::exists(run.target));
        }
    }
}

// A part whose Content-Range cannot be read, numbers too large for a size included, is not appended.
TEST(Resume, ContentRangeThatCannotBeReadIsRefused) {
    // The request asks for 30000 onwards, so "bytes 30000-49999/50000" would be right. The rows
    // spoil that with numbers beyond a 64-bit size in each of the three places, a minus sign, a
    // trailing letter, a second space, a missing total, and an end before the start.
    const std::string ranges[] = {
        "bytes 99999999999999999999-49999/50000",
        "bytes 30000-99999999999999999999/50000",
        "bytes 30000-49999/99999999999999999999",
        "bytes -30000-49999/50000",
        "bytes 30000-49999/50000x",
        "bytes  30000-49999/50000",
        "bytes 30000-49999",
        "bytes 40000-39999/50000",
    };
    for (const auto& range : ranges) {
        SCOPED_TRACE(range);
        FaultRun run;
        run.contentRange = range;
        // The second answer carries the right bytes with an unchanged ETag, so the header is the
        // only ground for refusing it.
        run.serve({true, true, false, "", {{30'000, "\"v1\""}, {kWhole, "\"v1\""}}});
        // Still the 30,000 bytes of the first answer: nothing of the refused part was added, and
        // no further resumption is tried.
        EXPECT_EQ(run.download(), lengthCheck(30'000));
        EXPECT_EQ(run.resumeLines(),
                  (std::vector<std::string>{resumed(30'000, 1),
                                            kName +
                                                " kaldığı yerden sürdürülemedi: sunucu beklenmeyen bir aralık "
                                                "gönderdi (Content-Range: " +
                                                range + ")"}));
        EXPECT_FALSE(std::filesystem::exists(run.target));
    }
}

// Three cuts use up all three waits, 100, 200 and 400 ms, before the fourth request completes the
// file.
TEST(ResumeWaits, OneTwoAndFourStepsBeforeTheResumptions) {
    FaultRun run;
    run.serve(
        {true, true, false, "", {{10'000, "\"v1\""}, {10'000, "\"v1\""}, {10'000, "\"v1\""}, {kWhole, "\"v1\""}}});
    ASSERT_EQ(run.download(), "");
    const auto requests = run.requests();
    // Fatal on failure, because the loop below reads up to requests[3].
    ASSERT_EQ(requests.size(), 4u);
    // The gap between two arrivals includes the transfer as well as the wait, so only a lower
    // limit is checked; a slow machine can lengthen it without failing the test.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_GE(requests[i + 1].at - requests[i].at, run.timings.resumeWaits[i]) << "before resumption " << i + 1;
}

} // namespace
