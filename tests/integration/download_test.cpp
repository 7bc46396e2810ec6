/*
 * Runs downloadVerified against real local HTTPS servers and checks what it leaves behind: the
 * bytes on disk, the error text and what the reporter recorded. A test registers its routes,
 * starts the server, describes the expected bytes with artifact() and calls download(), which
 * turns a thrown exception into its text. Failure tests mostly hand that text to
 * expectFailureRecorded(), which compares it with the log, the last status, the last progress
 * values and the target path. The reporter and target belong to the fixture, so a test with
 * several downloads must tell its rounds apart. A relay that cuts connections plays the flaky
 * network.
 */
#include "core/digest.h"
#include "core/install/process.h"
#include "core/release/manifest.h"
#include "core/transfer/download.h"
#include "core/transfer/http_client.h"
#include "support/https_server.h"
#include "support/nginx_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

using namespace velaron;
using namespace velaron::testing;
using namespace std::chrono_literals;

namespace {

// GoogleTest builds a new fixture for each test, so the log, the server and the target start
// fresh. `target` is initialised from `dir` and must stay declared after it.
class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override { LocalPki::shared().trust(); }

    // Size and digest come from `data`, the bytes the manifest promises, and not from what the
    // route sends. A test provokes a mismatch by letting the handler answer with something else
    // than the `data` passed here.
    AppArtifact artifact(const std::string& path, const std::string& data) const {
        AppArtifact a;
        a.component = Component::App;
        a.url = server.url(path);
        a.size = static_cast<std::int64_t>(data.size());
        a.sha256 = sha256Hex(data);
        a.file = "imza.jar";
        return a;
    }

    // Runs one download and returns the error text ("" on success).
    std::string download(const ReleaseArtifact& a) {
        // The text comes back unchanged, so tests can tell the downloader's own errors, which
        // carry the prefix "Exception: ", from file system and client library errors, which arrive
        // without it.
        try {
            downloadVerified(a, client, target, timings, reporter);
            return "";
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    std::vector<std::string> log() const { return reporter.lines(); }

    // `error` is the text download() returned and `name` the component as shown to the user.
    // `fileWasCreated` says whether the download got far enough to open its temporary: the
    // deletion line must then appear once, otherwise not at all. The count runs over the whole log
    // of the test, so two failures that both created a file would break it.
    void expectFailureRecorded(const std::string& error, const std::string& name, bool fileWasCreated) {
        const auto lines = log();
        // The whole line is compared, so this fails when something follows the error text. The
        // network failures append the library's text and therefore do their own check.
        EXPECT_NE(std::find(lines.begin(), lines.end(), "İndirme/doğrulama hatası (" + name + "): " + error),
                  lines.end())
            << error;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Doğrulamayı geçemeyen dosya silindi: " + target.string()),
                  fileWasCreated ? 1 : 0);
        // Looks at the last entry, so the helper has to run right after the failed download,
        // before another one reports.
        EXPECT_EQ(reporter.statuses().back(), "İndirme başarısız: " + name);
        EXPECT_EQ(reporter.progressValues().back(), 0.0);
        EXPECT_EQ(reporter.fileValues().back(), 0.0);
        EXPECT_FALSE(std::filesystem::exists(target));
    }

    TempDir dir;
    // The limit of one second that the server handlers are timed against: pauses of 400 ms must
    // pass, pauses of 2.5 s and 3 s must not.
    TransferTimings timings = quickTimings(1000ms);
    RecordingReporter reporter;
    HttpsServer server;
    HttpClient client;
    std::filesystem::path target = dir / "imza.jar.part";
};

TEST_F(DownloadTest, VerifiedFileWithAndWithoutDeclaredLength) {
    // 3,145,745 bytes, deliberately not a multiple of the write size below, so the last piece is a
    // short one.
    const std::string data = payload(3 * 1024 * 1024 + 17);
    server.server().Get("/declared", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(data, "application/octet-stream");
    });
    server.server().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [&](size_t, httplib::DataSink& sink) {
            // Sends 31 pieces of 100,000 bytes; at offset 3,100,000 the minimum picks the
            // remaining 45,745. Without it the last write would read past the end of `data`.
            for (std::size_t at = 0; at < data.size(); at += 100'000)
                sink.write(data.data() + at, std::min<std::size_t>(100'000, data.size() - at));
            sink.done();
            return true;
        });
    });
    server.start();

    for (const std::string path : {"/declared", "/chunked"}) {
        SCOPED_TRACE(path);
        // The reporter keeps the values of both rounds, so the counts taken here mark where this
        // round's entries begin.
        const auto before = static_cast<std::ptrdiff_t>(reporter.fileValues().size());
        const auto bytesBefore = static_cast<std::ptrdiff_t>(reporter.fileByteValues().size());
        // Puts up an overall progress as a caller would. The check for 0.62 further down shows
        // that the download and the verification leave it alone.
        reporter.status("İndiriliyor: imza.jar (3.00 MB)", 0.62);
        ASSERT_EQ(download(artifact(path, data)), "");
        EXPECT_EQ(readFile(target), data);
        EXPECT_EQ(log().back(), "SHA-256 doğrulandı (diskten): İmza uygulaması (" + sha256Hex(data) + ")");
        // Verification keeps the caller's progress; file progress rises chunk by chunk and ends at 0.
        EXPECT_EQ(reporter.statuses().back(), "İmza uygulaması doğrulanıyor...");
        EXPECT_EQ(reporter.progressValues().back(), 0.62);
        const auto all = reporter.fileValues();
        // Cuts out this round's values. They look like 0.03, 0.06, ... 1.0, 0.0, with the figures
        // depending on how the data arrives.
        const std::vector<double> file(all.begin() + before, all.end());
        // The second to last value is 1.0 and the last is 0.0, so three entries mean that at least
        // one partial step was reported before completion.
        ASSERT_GE(file.size(), 3u);
        EXPECT_EQ(file.back(), 0.0);
        EXPECT_DOUBLE_EQ(file[file.size() - 2], 1.0);
        // The closing 0.0 is left out, since it would break the rising order.
        EXPECT_TRUE(std::is_sorted(file.begin(), file.end() - 1));
        // The bytes beside it, for the window's figures: one report per chunk, rising to the whole size.
        const auto allBytes = reporter.fileByteValues();
        // Pairs of received bytes and total. The total is the manifest's size, so it is known even
        // on the chunked route, where the server declares no length.
        const std::vector<std::pair<std::int64_t, std::int64_t>> bytes(allBytes.begin() + bytesBefore, allBytes.end());
        // The final reset to 0.0 has no byte report beside it, hence one entry fewer. The loop
        // below relies on this to match both lists by index.
        ASSERT_EQ(bytes.size(), file.size() - 1);
        const auto size = static_cast<std::int64_t>(data.size());
        EXPECT_EQ(bytes.back(), std::make_pair(size, size));
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            EXPECT_EQ(bytes[i].second, size) << i;
            EXPECT_DOUBLE_EQ(static_cast<double>(bytes[i].first) / static_cast<double>(size), file[i]) << i;
        }
        // Clears the path, so the next round cannot pass its content check with the file of this
        // one.
        std::filesystem::remove(target);
    }
}

// Both refusals can be decided from the response head: a status that is no success, and a declared
// length that differs from the manifest. The `false` passed to the helper asserts that no
// temporary was deleted, because none was made.
TEST_F(DownloadTest, RefusedBeforeAnyFileIsOpened) {
    const std::string data = payload(4096);
    server.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server.server().Get("/longer", [&](const httplib::Request&, httplib::Response& res) {
        // set_content declares the length of its body, here 4096 + 10 = 4106 bytes, against 4096
        // in the artifact.
        res.set_content(data + "0123456789", "application/octet-stream");
    });
    server.start();

    auto missing = artifact("/missing", data);
    EXPECT_EQ(download(missing),
              "Exception: İmza uygulaması indirilemedi: sunucu 404 yanıtı döndürdü (" + missing.url + ").");
    expectFailureRecorded("Exception: İmza uygulaması indirilemedi: sunucu 404 yanıtı döndürdü (" + missing.url + ").",
                          "İmza uygulaması", false);

    RuntimeArtifact runtime;
    // Assigns the common base part alone; the copied component says App, so it has to be
    // overwritten afterwards. The other component shows that the message takes its name from the
    // artifact.
    static_cast<ReleaseArtifact&>(runtime) = artifact("/longer", data);
    runtime.component = Component::Runtime;
    const std::string expected = "Exception: Velaron çalışma ortamı için sunucunun bildirdiği boyut manifestle "
                                 "uyuşmuyor. Beklenen: 4096 bayt, sunucu: 4106 bayt (" +
                                 runtime.url + ").";
    EXPECT_EQ(download(runtime), expected);
    expectFailureRecorded(expected, "Velaron çalışma ortamı", false);
}

// A chunked answer declares no length, so the surplus shows up only while the body is being read.
// 65,536 bytes are still within the limit, and the next one makes 65,537, the figure in the
// message.
TEST_F(DownloadTest, BodyLongerThanTheManifestStopsAtTheCrossingChunk) {
    const std::string data = payload(64 * 1024);
    server.server().Get("/toolong", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [&](size_t, httplib::DataSink& sink) {
            // Sends exactly the promised size first, so reaching the limit must not count as
            // crossing it.
            sink.write(data.data(), data.size());
            std::this_thread::sleep_for(200ms); // the extra byte arrives as a chunk of its own
            sink.write("x", 1);
            sink.done();
            return true;
        });
    });
    server.start();
    const std::string expected = "Exception: İmza uygulaması beklenenden fazla veri gönderiyor: 65536 bayt "
                                 "bekleniyordu, 65537 bayt aşıldı. İndirme durduruldu.";
    EXPECT_EQ(download(artifact("/toolong", data)), expected);
    expectFailureRecorded(expected, "İmza uygulaması", true);
}

// The declared length equals the manifest's 50,000, so the head gives no reason to refuse. The
// connection then ends after 30,000 bytes, and the error must state the size that was really
// received.
TEST_F(DownloadTest, ShortBodyFailsTheLengthCheckOnDisk) {
    const std::string data = payload(50'000);
    server.server().Get("/short", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(data.size(), "application/octet-stream",
                                 [&](size_t offset, size_t, httplib::DataSink& sink) {
                                     // httplib asks the provider again for the missing 20,000
                                     // bytes, now with offset 30,000. Returning false makes it
                                     // drop the connection instead of completing the body.
                                     if (offset > 0)
                                         return false; // hang up after the first part
                                     sink.write(data.data(), 30'000);
                                     return true;
                                 });
    });
    server.start();
    const std::string expected = "Exception: İmza uygulaması boyut uyuşmazlığı. Beklenen: 50000 bayt, alınan: "
                                 "30000 bayt.";
    EXPECT_EQ(download(artifact("/short", data)), expected);
    expectFailureRecorded(expected, "İmza uygulaması", true);
}

// The served bytes have the right length, so neither the declared size nor the byte count can
// reveal the change, and the digest has to.
TEST_F(DownloadTest, DigestMismatchDeletesTheFile) {
    const std::string data = payload(10'000);
    std::string tampered = data;
    // Flipping a bit changes the byte whatever its value was; assigning a fixed value could by
    // chance leave it equal.
    tampered[5000] ^= 1;
    server.server().Get("/tampered", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(tampered, "application/octet-stream");
    });
    server.start();
    const auto a = artifact("/tampered", data);
    const std::string expected = "Exception: İmza uygulaması SHA-256 uyuşmazlığı. Dosya bozuk veya değiştirilmiş "
                                 "olabilir. Beklenen: " +
                                 a.sha256 + ", alınan: " + sha256Hex(tampered);
    EXPECT_EQ(download(a), expected);
    expectFailureRecorded(expected, "İmza uygulaması", true);
}

// The limit applies to the time without new data and not to the length of the whole transfer. The
// slow route takes longer than the limit in total and must pass; the stalled one goes quiet after
// a quarter of the body.
TEST_F(DownloadTest, StallWatchdogFiresButSlowChunksPass) {
    const std::string data = payload(40'000);
    server.server().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [&](size_t, httplib::DataSink& sink) {
            sink.write(data.data(), 10'000);
            // Outlasts the one second limit with the connection still open, so the client has to
            // give up by itself and is not helped by a hang-up.
            std::this_thread::sleep_for(3000ms);
            return false;
        });
    });
    server.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [&](size_t, httplib::DataSink& sink) {
            for (int i = 0; i < 4; ++i) { // 1.6 s in all, never 1 s without data
                sink.write(data.data() + i * 10'000, 10'000);
                std::this_thread::sleep_for(400ms);
            }
            sink.done();
            return true;
        });
    });
    server.start();

    // The successful download goes first, because the helper below reads the last reported values
    // and these must belong to the stalled one.
    EXPECT_EQ(download(artifact("/slow", data)), "");
    std::filesystem::remove(target);

    const std::string expected = "Exception: İmza uygulaması indirilemedi: veri akışı durdu, 1 saniyedir yeni veri "
                                 "gelmiyor (10000 / 40000 bayt alınmıştı).";
    EXPECT_EQ(download(artifact("/stall", data)), expected);
    expectFailureRecorded(expected, "İmza uygulaması", true);
}

// The connection is made but the server stays quiet: httplib sends the head after the handler
// returns, 2.5 s later and beyond the limit. Without a head no temporary is opened, and the
// message names the component without an address.
TEST_F(DownloadTest, NoResponseHeadInTime) {
    server.server().Get("/silent", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(2500ms);
        res.set_content("late", "text/plain");
    });
    server.start();
    DriverArtifact driver;
    static_cast<ReleaseArtifact&>(driver) = artifact("/silent", "late");
    driver.component = Component::Driver;
    EXPECT_EQ(download(driver), "Exception: Bağlantı zaman aşımına uğradı: Kart sürücüsü");
    expectFailureRecorded("Exception: Bağlantı zaman aşımına uğradı: Kart sürücüsü", "Kart sürücüsü", false);
}

TEST_F(DownloadTest, RedirectsOnlyToHttpsAndAtMostFive) {
    const std::string data = payload(2048);
    // Serves the same bytes without TLS, so the last case can fail because of the scheme and not
    // because of the content.
    HttpServer plain;
    plain.server().Get("/file", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(data, "application/octet-stream");
    });
    plain.start();
    server.server().Get("/file", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(data, "application/octet-stream");
    });
    server.server().Get(R"(/hop/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        // Counts down to the file: /hop/4 goes to 3, 2, 1, 0 and then /file, five redirects in
        // all. /hop/n therefore costs n + 1 of them, and /hop/5 needs six.
        const int n = std::stoi(req.matches[1]);
        res.set_redirect(n == 0 ? server.url("/file") : server.url("/hop/" + std::to_string(n - 1)), 302);
    });
    server.server().Get("/to-http", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(plain.url("/file"), 302);
    });
    server.start();

    EXPECT_EQ(download(artifact("/hop/4", data)), ""); // five redirects
    EXPECT_EQ(readFile(target), data);
    std::filesystem::remove(target);

    const auto tooMany = download(artifact("/hop/5", data));
    // The wording belongs to the client library, so the test asks for one telling word and not for
    // the full text.
    EXPECT_NE(tooMany.find("redirect"), std::string::npos) << tooMany;
    EXPECT_FALSE(std::filesystem::exists(target));

    const auto toHttp = download(artifact("/to-http", data));
    EXPECT_NE(toHttp.find("http"), std::string::npos) << toHttp;
    EXPECT_EQ(toHttp.find("Exception: "), std::string::npos); // the client's own error, unchanged
    expectFailureRecorded(toHttp, "İmza uygulaması", false);
}

// Relays one TCP connection at a time to a local port and resets the client's side once `cutAfter` bytes of the
// answer have passed: the reset a flaky network gives in the middle of a download.
class ResettingRelay {
public:
    // The port is left at zero, so the kernel picks a free one and getsockname reads it back. The
    // thread starts last, when the listener and the port are already set.
    ResettingRelay(int backendPort, std::size_t cutAfter) : backendPort_(backendPort), cutAfter_(cutAfter) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("relay socket");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters: the flag ends the loops, join waits for the thread, and then the listener
    // is closed, so the thread cannot poll a descriptor that is already gone. Both poll loops wake
    // at least every 50 ms to see the flag.
    ~ResettingRelay() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }

private:
    // Returns a connected descriptor that the caller must close, or -1 when nobody answers on the
    // port.
    static int connectTo(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // Owns both descriptors of a connection and closes them whatever way relay() ended. Closing
    // the client's is the moment when the reset prepared there is sent.
    void serve() {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            // A timeout or an error goes back to the loop condition, which is how the thread
            // notices the stop flag while nobody connects.
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            const int backend = connectTo(backendPort_);
            if (client >= 0 && backend >= 0)
                relay(client, backend);
            if (backend >= 0)
                ::close(backend);
            if (client >= 0)
                ::close(client);
        }
    }

    // Returns with `client` set to reset on close, or when either side has ended.
    void relay(int client, int backend) {
        // Counted per connection: a client that comes back starts at zero and is cut again after
        // the same amount.
        std::size_t answered = 0;
        char buffer[16 * 1024];
        while (!stop_) {
            pollfd fds[2] = {{client, POLLIN, 0}, {backend, POLLIN, 0}};
            if (::poll(fds, 2, 50) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                // A hang-up or an error is read as well, so that read() returns 0 or -1 and ends
                // the relay; ignoring it would make poll return at once again and again.
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n <= 0)
                    return;
                const int to = i == 0 ? backend : client;
                if (::write(to, buffer, static_cast<std::size_t>(n)) != n)
                    return;
                // The left side of the condition keeps the client's own bytes out of the count.
                // The block that reaches the limit has already been passed on, so the client
                // receives at least `cutAfter_` bytes and less than one buffer more.
                if (i == 1 && (answered += static_cast<std::size_t>(n)) >= cutAfter_) {
                    // Lingering switched on with a time of zero makes close() discard unsent data
                    // and send a reset instead of an orderly end.
                    const linger reset{1, 0};
                    ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                    return;
                }
            }
        }
    }

    int backendPort_;
    std::size_t cutAfter_;
    int listener_ = -1;
    int port_ = 0;
    // Atomic because the destructor sets it in the test's thread while the relay's thread reads
    // it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Failures of the network itself name the component, a short reason and the address; the library's own text
// follows in the log only.
TEST_F(DownloadTest, NetworkFailuresNameTheComponentAndTheAddress) {
    // Three waits of 10 ms replace the preset ones, so waiting adds little to the run time.
    timings.resumeWaits = {10ms, 10ms, 10ms};
    // Sixteen times the amount the relay lets through, so even several connections in a row do not
    // carry the whole body.
    const std::string data = payload(4 * 1024 * 1024);
    server.server().Get("/file", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(data, "application/octet-stream");
    });
    server.start();
    // Its certificate comes from a different LocalPki than the one SetUp trusts, so the connection
    // must fail before a response exists.
    HttpsServer stranger(LocalPki::stranger());
    stranger.server().Get("/file", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(data, "application/octet-stream");
    });
    stranger.start();
    // Passes the encrypted bytes on unread, so the client still sees the certificate of `server`.
    // The 256 KiB include the TLS handshake and framing, not just the body.
    ResettingRelay relay(server.port(), 256 * 1024);

    const struct {
        const char* name;
        std::string url;
        std::string reason;
        std::string libraryText; // a part of it
        bool fileWasCreated;
    } cases[] = {
        {"connection reset mid-body", "https://127.0.0.1:" + std::to_string(relay.port()) + "/file", "bağlantı koptu",
         "reset by peer", true},
        {"untrusted server", stranger.url("/file"), "güvenli bağlantı kurulamadı", "certificate", false},
        {"nobody listening", "https://127.0.0.1:" + std::to_string(unusedPort()) + "/file", "sunucuya bağlanılamadı",
         "127.0.0.1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppArtifact a = artifact("/file", data);
        // Only the address changes; size and digest remain right, so the failure can come from the
        // network alone.
        a.url = c.url;
        // The log grows over the cases, and this position limits the checks below to the lines of
        // the current one.
        const auto before = static_cast<std::ptrdiff_t>(log().size());
        const auto error = download(a);
        EXPECT_EQ(error, "Exception: İmza uygulaması indirilemedi: " + c.reason + " (" + c.url + ")");
        const auto all = log();
        const std::vector<std::string> lines(all.begin() + before, all.end());
        // The returned error ends where the dash begins. What follows is the library's text, which
        // the log line must contain but the user's message must not.
        const std::string prefix = "İndirme/doğrulama hatası (İmza uygulaması): " + error + " \u2014 ";
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.starts_with(prefix) && l.find(c.libraryText) != std::string::npos;
        });
        EXPECT_NE(line, lines.end()) << ::testing::PrintToString(lines);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Doğrulamayı geçemeyen dosya silindi: " + target.string()),
                  c.fileWasCreated ? 1 : 0);
        EXPECT_EQ(reporter.statuses().back(), "İndirme başarısız: İmza uygulaması");
        EXPECT_FALSE(std::filesystem::exists(target));
    }
}

// A temporary that can neither be written on nor deleted (the immutable flag stops even root): the write error
// ends the download, the failed deletion is only logged.
TEST_F(DownloadTest, TemporaryThatCannotBeWrittenOrDeleted) {
    const std::string data = payload(3 * 1024 * 1024);
    // Written by the server's thread and read by the test afterwards, hence atomic.
    std::atomic<bool> frozen{false};
    server.server().Get("/file", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(data.size(), "application/octet-stream",
                                 [&](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset == 0) {
                                         // A first part of 512 KiB gives the client a reason to
                                         // create its file; chattr needs an existing one.
                                         sink.write(data.data(), 512 * 1024);
                                         return true;
                                     }
                                     if (!frozen) {
                                         std::this_thread::sleep_for(200ms); // the client has made its file
                                         // Stays false when chattr fails, for example for lack of
                                         // rights or support in the file system, and the test is
                                         // then skipped. Once set, a repeated call of the provider
                                         // does not freeze the file again.
                                         frozen = runProcess("chattr", {"+i", target.string()}).exitCode == 0;
                                     }
                                     sink.write(data.data() + offset, data.size() - offset);
                                     return true;
                                 });
    });
    server.start();
    // The destructor lifts the flag however the test is left, including by the skip. As a local of
    // the test it runs before the fixture's `dir` is destroyed, which could not remove an
    // immutable file.
    struct Unfreeze {
        std::filesystem::path file;
        ~Unfreeze() { runProcess("chattr", {"-i", file.string()}); }
    } unfreeze{target};

    const auto error = download(artifact("/file", data));
    if (!frozen)
        GTEST_SKIP() << "no immutable flag on this file system";
    EXPECT_EQ(error, "filesystem error: cannot write file: Operation not permitted [" + target.string() + "]");
    // The checks are written out here because expectFailureRecorded() demands that the target is
    // gone, and this one is still there.
    const auto lines = log();
    const auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("İndirme/doğrulama hatası (İmza uygulaması): " + error));
    EXPECT_TRUE(has("Bozuk dosya silinemedi: " + target.string() + " (Operation not permitted)"))
        << ::testing::PrintToString(lines);
    EXPECT_EQ(reporter.statuses().back(), "İndirme başarısız: İmza uygulaması");
    EXPECT_EQ(reporter.fileValues().back(), 0.0);
}

// A disk that fills up during the download (the last bytes find no room): the download fails naming the
// reason, and the partial file is gone, so the space is free again.
TEST_F(DownloadTest, DiskThatFillsUpEndsTheDownloadAndFreesTheSpace) {
    const TempDir disk;
    // Mounting needs privileges that a normal test run may lack, so a failure skips the test and
    // gives the system's reason.
    if (::mount("tmpfs", disk.path().c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << ")";
    // Declared after `disk`, so it is destroyed first and the mount is gone before the directory
    // below it is. MNT_DETACH takes the mount away even if something still uses it.
    struct Unmount {
        std::filesystem::path path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{disk.path()};
    // Moves the fixture's target onto the small disk; download() and expectFailureRecorded() both
    // read this member.
    target = disk / "imza.jar.part";
    // 65,636 bytes for a disk of 65,536, so the last 100 find no room.
    const std::string data = payload(64 * 1024 + 100);
    server.server().Get("/file", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(data, "application/octet-stream");
    });
    server.start();

    const auto error = download(artifact("/file", data));
    EXPECT_EQ(error, "filesystem error: cannot write file: No space left on device [" + target.string() + "]");
    expectFailureRecorded(error, "İmza uygulaması", true);
}

// The suffix is the process id, a dash and 1 to 8 lowercase hex digits, such as 4711-9f3c. The
// first part separates processes, the second separates two names made within one process.
TEST(UniqueTempSuffix, ProcessIdThenRandomHex) {
    TempDir dir;
    const auto a = uniqueTempSuffix();
    const auto b = uniqueTempSuffix();
    const std::string pid = std::to_string(::getpid()) + "-";
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(a.rfind(pid, 0), 0u);
    EXPECT_EQ(b.rfind(pid, 0), 0u);
    EXPECT_NE(a, b);
    for (const auto& s : {a, b}) {
        const auto hex = s.substr(pid.size());
        EXPECT_GE(hex.size(), 1u);
        EXPECT_LE(hex.size(), 8u);
        EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << s;
    }
}

} // namespace
