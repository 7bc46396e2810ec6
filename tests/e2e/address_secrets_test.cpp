// Update-server passwords and address tokens stay out of everything the run writes or shows: the real run against
// nginx (an update through a redirect, a failure, a fall-back), in a child process whose journal is this test's
// socket, with a window that keeps every text it was given. A server-chosen id with a line end stays on its line.
#include "e2e/run_fixture.h"
#include "support/journal_listener.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

using namespace velaron;
using namespace velaron::testing;

namespace {

namespace fs = std::filesystem;

const std::string kUser = "fleetuser";
const std::string kPassword = "S3cr3tPw";
const std::string kToken = "T0kenVal";
const std::string kForgedId = "1.0.0\nVELARON_OUTCOME=forged";

// "https://127.0.0.1:1/x" as an administrator or publisher with a protected server writes it.
std::string withSecrets(const std::string& url) {
    return "https://" + kUser + ":" + kPassword + "@" + url.substr(std::string("https://").size()) + "?token=" + kToken;
}

// A window that appends every text it is given to a file: the run happens in a child process.
class TextKeeper final : public Screen {
public:
    explicit TextKeeper(fs::path folder) : folder_(std::move(folder)) {}
    void setProgress(double) override {}
    void runGlitch(const std::string& text) override { keep("status.txt", text); }
    void setFileProgress(double) override {}
    void setLogPath(const std::string&) override {}
    void showErrorDialog(const std::string& text) override { keep("dialog.txt", text); }
    void exitProcess(int) override {}

private:
    void keep(const char* name, const std::string& text) {
        std::ofstream(folder_ / name, std::ios::app) << text << "\n";
    }
    fs::path folder_;
};

class AddressSecretsTest : public UpdateRunTest {
protected:
    void SetUp() override {
        UpdateRunTest::SetUp();
        // Long enough for java to start and fail under load; the demo signer ends with 0 after 3 seconds.
        timings.finalWaitUpdate = std::chrono::seconds(6);
        // A server that sends the run on to nginx, with the token in the new address.
        redirector.server().Get("/version.json", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(withSecrets(nginx.url("/version.json")));
        });
        redirector.start();
        fs::create_directories(texts);
    }

    // One start in a child process with the journal listening; the entries it sent.
    std::vector<JournalEntry> runReported() {
        for (const char* name : {"status.txt", "dialog.txt"})
            fs::remove(texts / name);
        std::string skip;
        const auto status = runWithJournalAt(
            journal.folder(),
            [this] {
                runWith(std::make_shared<TextKeeper>(texts));
                return 0;
            },
            skip);
        if (!status)
            skipReason = skip;
        return status ? journal.entries() : std::vector<JournalEntry>{};
    }

    std::string kept(const char* name) const {
        std::error_code ec;
        return fs::exists(texts / name, ec) ? readFile(texts / name) : "";
    }

    // The release with every download address carrying the secrets.
    Json protectedRelease() const {
        Json platforms = Json::object();
        platforms[kPlatform] = release();
        for (const char* component : {"runtime", "app", "driver"}) {
            auto& url = platforms[kPlatform][component]["url"];
            url = withSecrets(url.get<std::string>());
        }
        return platforms;
    }

    HttpsServer redirector;
    JournalListener journal;
    fs::path texts = home / "texts";
    std::string skipReason;
};

const std::string kAgent =
    std::string("Velaron-e-Imza-Guncelleyici/") + VELARON_PROJECT_VERSION + " (" + std::string(kPlatformKey) + ")";

} // namespace

TEST_F(AddressSecretsTest, NoPasswordOrTokenReachesTheLogTheJournalOrTheWindow) {
    const std::string downHost = "https://127.0.0.1:" + std::to_string(unusedPort());
    const std::string unreachable = withSecrets(downHost + "/version.json");
    const std::string unreachableShown = downHost + "/version.json?token=***";
    const std::string nginxShown = "https://127.0.0.1:" + std::to_string(nginx.port());
    const std::string redirectorShown = "https://127.0.0.1:" + std::to_string(redirector.port());
    Published failing;
    struct Row {
        const char* name;
        std::function<void()> prepare;
        std::string outcome;
        bool signerStarts;
        std::vector<std::string> logLines; // in this order, "*" at the end: a prefix
        std::string address;               // VELARON_ADDRESS
    };
    const Row rows[] = {
        {"a failure: no server answers",
         [&] {
             setAddresses({unreachable, withSecrets(nginx.url("/missing.json"))});
         },
         "failed",
         false,
         {"Manifest denemesi 1/2: " + unreachableShown,
          "Manifest denemesi 1/2 BAŞARISIZ: " + unreachableShown + " -> *",
          "Manifest denemesi 2/2: " + nginxShown + "/missing.json?token=***",
          "HATA: Exception: Sürüm bilgisi hiçbir adresten alınamadı (2 adres denendi):\n*"},
         ""},
        {"an update through a redirect, with a server-chosen id holding a line end",
         [&] {
             setAddresses({unreachable, withSecrets(redirector.url("/version.json"))});
             Json platforms = protectedRelease();
             platforms[kPlatform]["app"]["id"] = kForgedId;
             publishManifest(platforms);
         },
         "updated",
         true,
         {"Manifest denemesi 2/2: " + redirectorShown + "/version.json?token=***",
          "Manifest ALINDI: " + redirectorShown + "/version.json?token=***",
          "Manifest (" + redirectorShown + "/version.json?token=***) — app: 1.0.0\\nVELARON_OUTCOME=forged *"},
         redirectorShown + "/version.json?token=***"},
        {"a fall-back: the new signer does not start",
         [&] {
             failing = demo.publishFailingSigner("signer-2.0.0.jar", 3);
             Json platforms = protectedRelease();
             platforms[kPlatform]["app"] = artifact("2.0.0", failing, "file", "signer.jar");
             platforms[kPlatform]["app"]["url"] = withSecrets(failing.url);
             publishManifest(platforms);
         },
         "fell-back",
         true,
         {"Manifest ALINDI: " + redirectorShown + "/version.json?token=***",
          "Önceki sürüm başlatıldı. Güncelleme GERİ ALINDI."},
         redirectorShown + "/version.json?token=***"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.prepare();
        const auto entries = runReported();
        if (!skipReason.empty())
            GTEST_SKIP() << skipReason;
        if (row.signerStarts) {
            EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
        }
        logLines = logMessages(work / "updater.log");
        expectInOrder(runLog(), row.logLines);

        const std::string log = readFile(work / "updater.log");
        const std::string shown = kept("status.txt") + kept("dialog.txt");
        ASSERT_EQ(entries.size(), 1u);
        std::string journalText;
        for (const auto& [key, value] : entries.front())
            journalText += key + "=" + value + "\n";
        for (const auto& [where, text] :
             std::map<std::string, std::string>{{"updater.log", log}, {"journal", journalText}, {"window", shown}}) {
            for (const auto& secret : {kPassword, kToken, kUser + ":"})
                EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << where << ":\n" << text;
        }
        EXPECT_EQ(entries.front().at("VELARON_OUTCOME"), row.outcome);
        EXPECT_EQ(entries.front().at("VELARON_ADDRESS"), row.address);
        if (row.outcome == "failed") {
            EXPECT_TRUE(kept("dialog.txt")
                            .starts_with("Exception: Sürüm bilgisi hiçbir adresten alınamadı (2 adres denendi):\n" +
                                         unreachableShown + " -> "))
                << kept("dialog.txt");
        } else {
            EXPECT_EQ(kept("dialog.txt"), "");
        }
        // The id a server chose stays inside its line and its field.
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);)
            EXPECT_FALSE(line.starts_with("VELARON_OUTCOME=forged")) << line;
        EXPECT_EQ(entries.front().at("VELARON_APP_ID"),
                  row.outcome == "failed" ? "" : "1.0.0\\nVELARON_OUTCOME=forged");
    }
    // Every request of the runs named the updater.
    const auto agents = nginx.requestUserAgents();
    ASSERT_FALSE(agents.empty());
    for (const auto& agent : agents)
        EXPECT_EQ(agent, kAgent);
}
