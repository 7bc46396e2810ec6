// A file component brought up to date by a patch against the installed file, and every way that can fail
// ending in the full download with nothing of the attempt left.
#include "core/digest.h"
#include "core/format_size.h"
#include "core/install/file_patch.h"
#include "core/transfer/http_client.h"

#include "support/served_files.h"
#include "support/test_support.h"
#include "support/zstd_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace velaron {
namespace {

using namespace testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A test makes a patch from `previous` to `next`, has `release` serve and describe it, and hands
// the result to `patchInstalledFile`. The return value tells whether the patch gave the new file
// or the caller must fetch it whole.
class FilePatchTest : public WorkFolderTest {
public: // the table's steps reach the fixture through a reference
    void SetUp() override { pki.trust(); }

    // `zstd --patch-from=from` of `to`, as a publisher makes it.
    std::string patch(const std::string& from, const std::string& to) {
        // The inputs go to `scratch` and not to the work folder, so they can't show up among the
        // leftovers. Each call overwrites the previous files, which is fine because the patch is
        // returned as bytes.
        writeFile(scratch / "from", from);
        writeFile(scratch / "to", to);
        return zstdToolPatch(scratch / "from", scratch / "to", scratch / "p");
    }

    // The new jar as the release describes it, with one patch served as "p.zst" that claims `from`.
    ReleaseArtifact release(const std::string& from, const std::string& servedPatch,
                            std::optional<std::string> declaredPatch = std::nullopt) {
        // `servedPatch` is what the server sends, `declaredPatch` what the release promises. Left
        // out, the two agree and the patch passes its own size and digest check, even if its
        // content is damaged.
        served.serve("p.zst", servedPatch);
        const std::string declared = declaredPatch.value_or(servedPatch);
        ReleaseArtifact a;
        a.component = Component::App;
        a.url = served.url("signer.jar");
        a.size = static_cast<std::int64_t>(next.size());
        a.sha256 = sha256Hex(next);
        a.patches.push_back(
            {from, served.url("p.zst"), static_cast<std::int64_t>(declared.size()), sha256Hex(declared)});
        return a;
    }

    // Anything in the work folder besides the installed jar counts, at any depth and folders
    // included, so a forgotten temporary directory is noticed too.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(work.path()))
            if (e.path().filename() != "signer.jar")
                names.push_back(e.path().filename().string());
        return names;
    }

    const LocalPki& pki = LocalPki::shared();
    TempDir scratch;
    ServedFiles served;
    HttpClient client;
    TransferTimings timings = quickTimings(2000ms, {10ms, 10ms, 10ms});
    const std::string previous = randomBytes(200'000, 1);
    // Inserts 2,000 new bytes at offset 150,000, giving 202,000 bytes in which the last 50,000 are
    // shifted. It reads `previous`, so it must be declared after it.
    const std::string next = previous.substr(0, 150'000) + randomBytes(2'000, 2) + previous.substr(150'000);
};

TEST_F(FilePatchTest, PatchAgainstTheInstalledFileGivesTheVerifiedNewFile) {
    writeFile(work / "signer.jar", previous);
    const std::string p = patch(previous, next);
    const auto artifact = release(sha256Hex(previous), p);

    ASSERT_TRUE(patchInstalledFile(client, artifact, "signer.jar", work / "signer.jar", work / "signer.jar.new.part",
                                   work.path(), 0.62, timings, reporter));
    EXPECT_EQ(readFile(work / "signer.jar.new.part"), next);
    EXPECT_EQ(readFile(work / "signer.jar"), previous); // the caller swaps it in
    EXPECT_EQ(reporter.statuses().front(),
              "Yama indiriliyor: signer.jar (" + formatSize(static_cast<std::int64_t>(p.size())) + ")");
    EXPECT_EQ(reporter.progressOf(reporter.statuses().front()), 0.62);
    EXPECT_EQ(log().back(), "Yama uygulandı ve doğrulandı: signer.jar (" + sha256Hex(next) + ")");
    EXPECT_EQ(served.requests.load(), 1); // the patch only, never the whole file
    EXPECT_EQ(leftovers(), std::vector<std::string>{"signer.jar.new.part"});
}

TEST_F(FilePatchTest, APatchTransferThatBreaksIsResumedWhereItStopped) {
    writeFile(work / "signer.jar", previous);
    const std::string p = patch(previous, next);
    const auto artifact = release(sha256Hex(previous), p);
    // Breaks one answer halfway, so the transfer takes exactly two requests: the broken one and
    // the one that fetches the rest.
    served.cutNextAnswer("p.zst", p.size() / 2);

    ASSERT_TRUE(patchInstalledFile(client, artifact, "signer.jar", work / "signer.jar", work / "signer.jar.new.part",
                                   work.path(), 0.62, timings, reporter));
    EXPECT_EQ(readFile(work / "signer.jar.new.part"), next);
    EXPECT_EQ(served.requests.load(), 2);
    const auto lines = log();
    // Looks for a word stem together with the byte offset. The offset is what proves that the
    // second request continued from the middle instead of starting over.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& line) {
                                return line.find("sürdürül") != std::string::npos &&
                                       line.find(std::to_string(p.size() / 2)) != std::string::npos;
                            }))
        << "no line about resuming from byte " << p.size() / 2;
}

TEST_F(FilePatchTest, EveryFailureEndsInTheFullDownloadWithNothingLeft) {
    const std::string good = patch(previous, next);
    std::string flipped = good;
    // Inverts all bits of the middle byte. The table uses the result in two ways: described by its
    // own digest it reaches the patch decoder and fails there, described as `good` it is turned
    // down right after the download.
    flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0xff);
    // A well-formed patch to this 200,001-byte text stays below the signed 202,000 bytes, so it
    // gets past the size limit and fails on the finished result.
    const std::string otherResult = previous + "x";
    const std::string fallback = ". Tam dosya indiriliyor.";
    const std::string prefix = "Yama kullanılamadı (İmza uygulaması): ";
    const struct {
        const char* name;
        std::string installed;
        // A function and not a ready artifact, because building one also puts its patch on the
        // server as "p.zst". Building all of them in advance would leave just the last patch
        // served.
        std::function<ReleaseArtifact(FilePatchTest&)> artifact;
        std::string reasonStart; // of the line's reason
        // 0 means that no patch matched the installed file and nothing was fetched; 1 means that
        // the failed attempt was not repeated.
        int requests;
    } cases[] = {
        {"installed file of another version", "another version",
         [&](FilePatchTest& t) { return t.release(sha256Hex(previous), good); },
         "kurulu sürüme (" + sha256Hex("another version") + ") uyan yama yok", 0},
        {"corrupt patch", previous, [&](FilePatchTest& t) { return t.release(sha256Hex(previous), flipped); },
         "yama bozuk (", 1},
        {"truncated patch", previous,
         [&](FilePatchTest& t) { return t.release(sha256Hex(previous), good.substr(0, good.size() - 40)); },
         "yama eksik", 1},
        {"patch whose result is another file", previous,
         [&](FilePatchTest& t) { return t.release(sha256Hex(previous), t.patch(previous, otherResult)); },
         "yama sonucu ", 1},
        // A few KiB that would expand to 64 MiB: the writing stops at the signed size, not once it is done.
        {"patch that expands past the signed size", previous,
         [&](FilePatchTest& t) {
             return t.release(sha256Hex(previous), t.patch(previous, std::string(64 << 20, 'z')));
         },
         "yama sonucu beklenen " + std::to_string(next.size()) + " baytı aşıyor", 1},
        {"patch that differs from its description", previous,
         [&](FilePatchTest& t) { return t.release(sha256Hex(previous), flipped, good); },
         "İmza uygulaması SHA-256 uyuşmazlığı.", 1},
        {"patch missing on the server", previous,
         [&](FilePatchTest& t) {
             auto a = t.release(sha256Hex(previous), good);
             // The patch is still served under its usual name, but the release points to an
             // address that has no file, which gives the 404.
             a.patches[0].url = t.served.url("gone.zst");
             return a;
         },
         "İmza uygulaması indirilemedi: sunucu 404 yanıtı döndürdü (", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a folder that holds nothing but its own installed file, so
        // leftovers can be blamed on that case.
        fs::remove_all(work.path());
        fs::create_directories(work.path());
        writeFile(work / "signer.jar", c.installed);
        served.requests = 0;
        const auto logged = log().size();
        const auto artifact = c.artifact(*this);

        EXPECT_FALSE(patchInstalledFile(client, artifact, "signer.jar", work / "signer.jar",
                                        work / "signer.jar.new.part", work.path(), 0.62, timings, reporter));
        const auto lines = log();
        // The log keeps growing over the cases. Without a new line, `back()` would show an earlier
        // case's message, or be called on an empty list in the first case.
        ASSERT_GT(lines.size(), logged);
        const std::string& last = lines.back();
        EXPECT_EQ(last.substr(0, prefix.size() + c.reasonStart.size()), prefix + c.reasonStart) << last;
        EXPECT_TRUE(last.ends_with(fallback)) << last;
        EXPECT_EQ(served.requests.load(), c.requests);
        // gtest evaluates the streamed text only when the check fails, so `front()` is not called
        // on an empty list.
        EXPECT_TRUE(leftovers().empty()) << leftovers().front();
        EXPECT_EQ(readFile(work / "signer.jar"), c.installed);
    }
}

TEST_F(FilePatchTest, NoPatchesOrNothingInstalledMeansTheFullDownloadWithoutALine) {
    ReleaseArtifact plain = release(sha256Hex(previous), patch(previous, next));
    // The jar is installed and would have matched, so the empty patch list is the one thing that
    // rules out patching.
    plain.patches.clear();
    writeFile(work / "signer.jar", previous);
    EXPECT_FALSE(patchInstalledFile(client, plain, "signer.jar", work / "signer.jar", work / "r.part", work.path(),
                                    0.62, timings, reporter));
    // The reverse case: a usable patch is offered, but `other.jar` does not exist in the work
    // folder.
    const auto withPatch = release(sha256Hex(previous), patch(previous, next));
    EXPECT_FALSE(patchInstalledFile(client, withPatch, "other.jar", work / "other.jar", work / "r.part", work.path(),
                                    0.62, timings, reporter));
    // Having nothing to patch is an ordinary situation and not a failure, so unlike the cases
    // above it must leave neither a log line nor a request.
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(served.requests.load(), 0);
}

} // namespace
} // namespace velaron
