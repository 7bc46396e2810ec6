// Every request names the updater and its version, so a publisher's server logs tell which versions are in the
// field: what the in-process server receives, for a small document, a stream, and each hop of a redirect.
#include "core/platform.h"
#include "core/transfer/http_client.h"
#include "support/https_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace velaron;
using namespace velaron::testing;
using namespace std::chrono_literals;

namespace {

// Runs a local HTTPS server that notes the path and User-Agent of what it receives. The handlers
// run on the server's threads while the test reads from its own, so `seen` is touched only under
// the mutex.
class UserAgentTest : public ::testing::Test {
protected:
    void SetUp() override {
        LocalPki::shared().trust();
        const auto record = [this](const httplib::Request& req) {
            std::lock_guard lock(mutex);
            seen.push_back(req.path + " " + req.get_header_value("User-Agent"));
        };
        // Takes `record` by copy, since the local lambda is gone once SetUp returns and the
        // handlers run later.
        server.server().Get("/version.json", [record](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.set_content("{}", "application/json");
        });
        server.server().Get("/moved.json", [this, record](const httplib::Request& req, httplib::Response& res) {
            record(req);
            // Leads back to the same server, so the second hop is noted too.
            res.set_redirect(server.url("/version.json"));
        });
        server.start();
    }

    std::vector<std::string> requests() {
        std::lock_guard lock(mutex);
        return seen;
    }

    // Declared before the server, and so destroyed after it: the handlers use both the mutex and
    // the list.
    std::mutex mutex;
    std::vector<std::string> seen;
    HttpsServer server;
    HttpClient client;
};

// Spelled out here and not asked of the client, so a change in the header's form fails the test.
const std::string kAgent =
    std::string("Velaron-e-Imza-Guncelleyici/") + VELARON_PROJECT_VERSION + " (" + std::string(kPlatformKey) + ")";

} // namespace

TEST_F(UserAgentTest, EveryRequestAndEveryRedirectHopNamesTheUpdater) {
    EXPECT_EQ(client.get(server.url("/version.json"), 10s).status, 200);
    HttpClient::StreamHandler handler;
    handler.onHead = [](const ResponseHead&) {};
    handler.onChunk = [](const char*, std::size_t) {};
    // The caller's own header must not displace the agent. The empty handlers suffice because the
    // body is not judged.
    client.stream(server.url("/version.json"), handler, 10s, 10s, {"Range: bytes=0-"});
    EXPECT_EQ(client.get(server.url("/moved.json"), 10s).status, 200);
    // Three calls give four entries: /moved.json accounts for two, its own and the hop to
    // /version.json.
    EXPECT_EQ(requests(), (std::vector<std::string>{"/version.json " + kAgent, "/version.json " + kAgent,
                                                    "/moved.json " + kAgent, "/version.json " + kAgent}));
}
