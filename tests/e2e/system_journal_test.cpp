// Every run's outcome in the system log: the real run against nginx, in a child process whose
// /run/systemd/journal is a socket of this test that reads the journal's native protocol as journald does.
#include "core/housekeeping/system_journal.h"
#include "e2e/run_fixture.h"
#include "support/journal_listener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>

using namespace velaron;
using namespace velaron::testing;

namespace {

namespace fs = std::filesystem;

// A window whose error dialog notes whether the run's entry had already reached the journal.
class DialogWatch final : public Screen {
public:
    // The watch keeps a reference, so the listener has to outlive the screen. Here it is a member
    // of the fixture, which outlives each run.
    explicit DialogWatch(const JournalListener& journal) : journal_(journal) {}
    void setProgress(double) override {}
    void runGlitch(const std::string&) override {}
    void setFileProgress(double) override {}
    void setLogPath(const std::string&) override {}
    void showErrorDialog(const std::string&) override { dialog = journal_.pending() ? kEntryFirst : kDialogFirst; }
    void exitProcess(int) override {}

    // The verdict leaves the child process as the plain int its callback returns. All three values
    // differ from the -1 that the test starts with, so a dialog value that was never filled in
    // cannot pass for one of them.
    static constexpr int kNoDialog = 0, kEntryFirst = 10, kDialogFirst = 11;
    int dialog = kNoDialog;

private:
    const JournalListener& journal_;
};

class SystemJournalTest : public UpdateRunTest {
protected:
    // The base set-up goes first, so the longer wait below is the value that stands when a run
    // starts.
    void SetUp() override {
        UpdateRunTest::SetUp();
        // Long enough for java to start and fail under load; the demo signer ends with 0 after 3 seconds.
        timings.finalWaitUpdate = std::chrono::seconds(6);
    }

    // One start of the updater with the journal listening: the entries it sent, and what its dialog saw.
    std::vector<JournalEntry> runReported(int& dialog) {
        std::string skip;
        const auto status = runWithJournalAt(
            journal.folder(),
            [this] {
                // The screen is made inside the callback and so lives in the child. The parent
                // cannot read its memory, which is why the verdict is handed back as the return
                // value.
                auto screen = std::make_shared<DialogWatch>(journal);
                runWith(screen);
                return screen->dialog;
            },
            skip);
        if (!status) {
            // The empty list returned here means "could not run", not "sent nothing". A caller has
            // to look at skipReason before it judges the entries, and its dialog variable is left
            // untouched.
            skipReason = skip;
            return {};
        }
        dialog = *status;
        return journal.entries();
    }

    void setUnreachable() { setAddresses({"https://127.0.0.1:" + std::to_string(unusedPort()) + "/version.json"}); }

    JournalListener journal;
    std::string skipReason;
};

// The rows are steps of one story in the same work folder, not independent cases. The failure
// needs an empty folder, the offline start needs the installation made by the second row, and the
// last row needs that 1.0.0 installation to fall back to. Reordering them breaks the expectations.
TEST_F(SystemJournalTest, EachRunSendsOneEntryWithItsOutcome) {
    const std::string address = nginx.url("/version.json");
    // The message keeps the line break after the colon, while the VELARON_ERROR expected below has
    // a space in its place, so the error field stays on one line.
    const std::string unreached = "Sürüm bilgisi hiçbir adresten alınamadı (1 adres denendi):\n";
    struct Row {
        const char* name;
        std::function<void()> prepare;
        int dialog;
        bool signerStarts;
        std::map<std::string, std::string> fields; // compared whole; "*" at the end: a prefix
    };
    // Declared ahead of the table because the last row's lambda fills it by reference. Its url
    // stays empty until that row is prepared, and the byte check at the end of the loop relies on
    // this.
    Published failing;
    // The expected strings are built here, before any prepare() runs, so they can hold only values
    // that are already known, such as the sizes of the three published files.
    const Row rows[] = {
        {"a new computer that reaches no server",
         [&] { setUnreachable(); },
         DialogWatch::kEntryFirst,
         false,
         {{"VELARON_OUTCOME", "failed"},
          {"PRIORITY", "3"},
          {"MESSAGE", "Error: Exception: " + unreached + "*"},
          {"VELARON_ERROR", "Sürüm bilgisi hiçbir adresten alınamadı (1 adres denendi): https://127.0.0.1:*"},
          {"VELARON_APP_ID", ""},
          {"VELARON_RUNTIME_ID", ""},
          {"VELARON_DRIVER_ID", ""},
          {"VELARON_ADDRESS", ""},
          {"VELARON_BYTES", "0"},
          {"VELARON_PATCHED", ""}}},
        {"the first installation",
         [&] {
             setAddresses({address});
             publishRelease();
         },
         DialogWatch::kNoDialog,
         true,
         {{"VELARON_OUTCOME", "updated"},
          {"PRIORITY", "6"},
          {"MESSAGE", "Güncelleme tamamlandı! Başlatılıyor..."},
          {"VELARON_ERROR", ""},
          {"VELARON_APP_ID", "1.0.0"},
          {"VELARON_RUNTIME_ID", "17"},
          {"VELARON_DRIVER_ID", "d1"},
          {"VELARON_ADDRESS", address},
          {"VELARON_BYTES", std::to_string(runtime.size + app.size + driver.size)},
          {"VELARON_PATCHED", ""}}},
        {"an offline start",
         [&] { setUnreachable(); },
         DialogWatch::kNoDialog,
         true,
         {{"VELARON_OUTCOME", "offline"},
          {"PRIORITY", "6"},
          {"MESSAGE", "Çevrimdışı başlatıldı. Güncelleme YAPILMADI."},
          {"VELARON_ERROR", ""},
          {"VELARON_APP_ID", "1.0.0"},
          {"VELARON_RUNTIME_ID", "17"},
          {"VELARON_DRIVER_ID", "d1"},
          {"VELARON_ADDRESS", ""},
          {"VELARON_BYTES", "0"},
          {"VELARON_PATCHED", ""}}},
        {"a new signer that does not start",
         [&] {
             // The offline row left an unreachable address behind, so the real one has to be set
             // again.
             setAddresses({address});
             failing = demo.publishFailingSigner("signer-2.0.0.jar", 3);
             Json platforms = Json::object();
             // release() describes whatever app holds at that moment. The failing jar is swapped
             // in just for that call and the first one restored afterwards, while the manifest
             // keeps the failing one under id 2.0.0.
             const Published first = app;
             app = failing;
             platforms[kPlatform] = release();
             platforms[kPlatform]["app"]["id"] = "2.0.0";
             app = first;
             publishManifest(platforms);
         },
         DialogWatch::kNoDialog,
         true,
         {{"VELARON_OUTCOME", "fell-back"},
          {"PRIORITY", "4"},
          {"MESSAGE", "Önceki sürüm başlatıldı. Güncelleme GERİ ALINDI."},
          {"VELARON_ERROR", ""},
          {"VELARON_APP_ID", "1.0.0"},
          {"VELARON_RUNTIME_ID", "17"},
          {"VELARON_DRIVER_ID", "d1"},
          {"VELARON_ADDRESS", address},
          {"VELARON_PATCHED", ""}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.prepare();
        int dialog = -1;
        const auto entries = runReported(dialog);
        // Checked before any expectation, since a run that could not take place would otherwise be
        // reported as a wrong dialog and a missing entry.
        if (!skipReason.empty())
            GTEST_SKIP() << skipReason;
        EXPECT_EQ(dialog, row.dialog);
        if (row.signerStarts) {
            EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
        }
        // Fatal on purpose: front() on an empty list is undefined.
        ASSERT_EQ(entries.size(), 1u);
        const auto& entry = entries.front();
        EXPECT_EQ(entry.at("SYSLOG_IDENTIFIER"), "velaron-e-imza-guncelleyici");
        // A wanted value "abc*" is cut to "abc" and compared as a prefix; one without the star
        // must match whole. The presence check is fatal because at() would throw on a missing key.
        for (const auto& [key, want] : row.fields) {
            ASSERT_TRUE(entry.contains(key)) << key;
            if (want.ends_with('*'))
                EXPECT_TRUE(entry.at(key).starts_with(want.substr(0, want.size() - 1))) << key << ": " << entry.at(key);
            else
                EXPECT_EQ(entry.at(key), want) << key;
        }
        // The duration varies, so only its form is checked. An empty string has no non-digit
        // either and would pass the second check, hence the separate test for emptiness.
        const std::string& duration = entry.at("VELARON_DURATION_MS");
        EXPECT_FALSE(duration.empty());
        EXPECT_EQ(duration.find_first_not_of("0123456789"), std::string::npos) << duration;
        // Only the new jar was downloaded.
        if (!failing.url.empty()) {
            // The size of the failing jar is known only after its row was prepared, so it could
            // not stand in that row's fields.
            EXPECT_EQ(entry.at("VELARON_BYTES"), std::to_string(failing.size));
        }
    }
}

} // namespace
