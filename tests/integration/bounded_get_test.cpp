// get() reads at most its bound, against the in-process TLS server; and the signature fetch built on it.
#include "core/errors.h"
#include "core/release/release_signature.h"
#include "core/transfer/http_client.h"
#include "support/https_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace velaron;
using namespace velaron::testing;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kLimit = 64 * 1024;

class BoundedGetTest : public ::testing::Test {
protected:
    void SetUp() override { LocalPki::shared().trust(); }
    void TearDown() override { release = true; }

    // The error text of one get(), or "" with the body kept in `body`.
    std::string get(const std::string& path, std::size_t limit = kLimit) {
        try {
            body = client.get(server.url(path), 20s, limit).body;
            return "";
        } catch (const HttpBodyTooLarge& e) {
            return std::string("HttpBodyTooLarge: ") + e.what();
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    // Before the server: its handler threads use them until the server is gone.
    std::atomic<bool> release{false};
    std::atomic<std::size_t> sent{0};
    std::atomic<bool> providerEnded{false};
    HttpsServer server;
    HttpClient client;
    std::string body;
};

TEST_F(BoundedGetTest, EndlessBodyStopsNearTheLimit) {
    const std::string block = payload(16 * 1024);
    server.server().Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/json", [&](size_t, httplib::DataSink& sink) {
            // Without the bound this would run until the 20 s request limit.
            while (!release && sink.write(block.data(), block.size()))
                sent += block.size();
            providerEnded = true;
            return false;
        });
    });
    server.start();
    EXPECT_EQ(get("/endless"), "HttpBodyTooLarge: yanıt 65536 bayt sınırını aştı; aktarım durduruldu");
    // The connection is closed at once: the server's next writes fail. What it managed to send is the limit
    // plus what the two socket buffers hold, far below what 20 s of loopback would carry.
    for (int i = 0; i < 500 && !providerEnded; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(providerEnded);
    EXPECT_LT(sent.load(), 32u * 1024 * 1024);
}

TEST_F(BoundedGetTest, DeclaredLengthOverTheLimitStopsBeforeTheBody) {
    server.server().Get("/declared", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(100 * 1024 * 1024, "application/json", [&](size_t, size_t, httplib::DataSink&) {
            // No byte of the body is ever sent: only the head can have stopped the client.
            while (!release)
                std::this_thread::sleep_for(10ms);
            return false;
        });
    });
    server.start();
    EXPECT_EQ(get("/declared"), "HttpBodyTooLarge: yanıt çok büyük: sunucu 104857600 bayt bildirdi, en çok 65536 "
                                "bayt okunur; aktarım durduruldu");
}

TEST_F(BoundedGetTest, BodiesUpToTheLimitArriveWhole) {
    const std::string exact = payload(kLimit);
    server.server().Get(
        "/exact", [&](const httplib::Request&, httplib::Response& res) { res.set_content(exact, "application/json"); });
    server.server().Get("/exact-chunked", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/json", [&](size_t, httplib::DataSink& sink) {
            sink.write(exact.data(), exact.size());
            sink.done();
            return true;
        });
    });
    server.server().Get("/one-more", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(exact + "x", "application/json");
    });
    server.server().Get("/one-more-chunked", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/json", [&](size_t, httplib::DataSink& sink) {
            sink.write(exact.data(), exact.size());
            std::this_thread::sleep_for(100ms); // the extra byte comes as a chunk of its own
            sink.write("x", 1);
            sink.done();
            return true;
        });
    });
    server.start();
    struct {
        const char* path;
        std::string expected;
    } cases[] = {
        {"/exact", ""},
        {"/exact-chunked", ""},
        {"/one-more",
         "HttpBodyTooLarge: yanıt çok büyük: sunucu 65537 bayt bildirdi, en çok 65536 bayt okunur; aktarım "
         "durduruldu"},
        {"/one-more-chunked", "HttpBodyTooLarge: yanıt 65536 bayt sınırını aştı; aktarım durduruldu"},
    };
    for (const auto& c : cases) {
        body.clear();
        EXPECT_EQ(get(c.path), c.expected) << c.path;
        if (c.expected.empty()) {
            EXPECT_EQ(body, exact) << c.path;
        }
    }
    // The client is still usable after a refused body.
    EXPECT_EQ(get("/exact"), "");
}

// The status is checked before any size bound: a long error page is the server's answer, not a body too large.
TEST_F(BoundedGetTest, AnswerOtherThan200IsItsStatusWhateverItsLength) {
    const std::string page = payload(kLimit * 4);
    server.server().Get("/declared-503", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 503;
        res.set_content(page, "text/html");
    });
    server.server().Get("/chunked-404", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_chunked_content_provider("text/html", [&](size_t, httplib::DataSink& sink) {
            sink.write(page.data(), page.size());
            sink.done();
            return true;
        });
    });
    server.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "a/b"); });
    server.start();
    const struct {
        const char* path;
        long status;
    } cases[] = {{"/declared-503", 503}, {"/chunked-404", 404}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        HttpResponse response;
        ASSERT_NO_THROW(response = client.get(server.url(c.path), 20s, kLimit));
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, "");
    }
    // The connection given up on the error page leaves the client usable.
    EXPECT_EQ(get("/ok"), "");
    EXPECT_EQ(body, "ok");
}

TEST_F(BoundedGetTest, SignatureFetch) {
    const std::string signature = "untrusted comment: x\nRUQ\ntrusted comment: y\nQUFB\n";
    server.server().Get("/version.json.minisig", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(signature, "text/plain");
    });
    server.server().Get("/big/version.json.minisig", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(kMaxSignatureBodyBytes + 1, 'A'), "text/plain");
    });
    server.server().Get("/moved/version.json.minisig", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(server.url("/version.json.minisig"));
    });
    server.start();
    EXPECT_EQ(signatureUrl("https://a.example/imza/version.json"), "https://a.example/imza/version.json.minisig");
    struct {
        const char* manifestPath;
        std::string expected; // the fetched text, or the refusal
    } cases[] = {
        {"/version.json", signature},
        {"/moved/version.json", signature},
        {"/missing/version.json", "imza dosyası alınamadı: sunucu 404 yanıtı döndürdü"},
        {"/big/version.json", "imza dosyası alınamadı: yanıt çok büyük: sunucu 4097 bayt bildirdi, en çok 4096 bayt "
                              "okunur; aktarım durduruldu"},
    };
    for (const auto& c : cases) {
        std::string outcome;
        try {
            outcome = fetchSignature(client, server.url(c.manifestPath), 5s);
        } catch (const UpdaterException& e) {
            outcome = e.message();
        }
        EXPECT_EQ(outcome, c.expected) << c.manifestPath;
    }
}

} // namespace
