// A new signer build or runtime reaches an installed computer as a patch made by the publisher's generator, over
// the real nginx; a patch that fails on the way ends in the full download in the same run.
#include "e2e/run_fixture.h"
#include "support/test_support.h"

#include "core/install/process.h"
#include "core/state/runtime_seal.h"
#include "support/killing_screen.h"

#include <gtest/gtest.h>

#include <functional>

using namespace velaron;
using namespace velaron::testing;

namespace {

// Installs the demo release, then lets the publisher's generator write a manifest that offers a
// patch, and checks that the next run reaches the new build through it or, if it fails, through
// the full file. generate is the common step: it runs the tool on the files nginx serves, points
// the settings at the result and returns the release as the updater's own parser reads it. The
// tests then compare the requested paths, the log and the installed tree. The previous file given
// to the generator has to be the one installed before, or the patch would not fit.
class PatchUpdateTest : public UpdateRunTest {
protected:
    // version.json at /files/ written by the generator from the files served there (the app and runtime given
    // by name, with their ids), plus `extra` options; the settings point at it. Returns this platform's release.
    PlatformRelease generate(const std::string& app, const std::string& appId, const std::string& runtimeFile,
                             const std::string& runtimeId, const std::vector<std::string>& extra) {
        const auto files = nginx.root() / "files";
        std::vector<std::string> args = {"--version-manifest",
                                         "--os",
                                         kPlatform,
                                         "--base-url",
                                         nginx.url("/files"),
                                         "--app",
                                         (files / app).string(),
                                         "--app-id",
                                         appId,
                                         "--app-file",
                                         "app/velaron-signer.jar",
                                         "--runtime",
                                         (files / runtimeFile).string(),
                                         "--runtime-id",
                                         runtimeId,
                                         "--runtime-exec",
                                         "jre/bin/java",
                                         "--output",
                                         (files / "version.json").string()};
        // The options a test adds, here the previous file to patch from, follow the common ones.
        args.insert(args.end(), extra.begin(), extra.end());
        const auto result = runProcess(VELARON_MANIFEST_GENERATOR, args);
        // EXPECT and not ASSERT, because ASSERT cannot leave a function that returns a value. The
        // generator's own error text goes into the message.
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        // nginx must be able to read what the generator just wrote; the permission is added and
        // the others are kept.
        for (const auto& e : std::filesystem::directory_iterator(files))
            std::filesystem::permissions(e.path(), std::filesystem::perms::others_read,
                                         std::filesystem::perm_options::add);
        setAddresses({nginx.url("/files/version.json")});
        return VersionManifest::parse(readFile(files / "version.json")).releaseFor(kPlatformKey);
    }

    // The demo's second signer build (one class more), patched against the installed first build.
    void publishSecondBuildWithPatch() {
        // Served under a new name, so a request for /files/signer2.jar can only mean the full
        // download of the second build.
        publishFile(kArtifacts / "signer-next.jar", "signer2.jar");
        const auto release = generate("signer2.jar", "1.1.0", "runtime.zip", "17",
                                      {"--app-previous", (kArtifacts / "signer.jar").string()});
        // The next line reads patches[0], so a release without a patch has to stop here.
        ASSERT_EQ(release.app.patches.size(), 1u);
        // Only the file name is taken from the address; with /files/ before it, it has the form in
        // which nginx lists requested paths.
        patchPath = "/files/" + std::filesystem::path(release.app.patches[0].url).filename().string();
        newJarDigest = release.app.sha256;
    }

    // The next runtime (one module more) published with the generator, patched against the installed one; the
    // signer stays the installed build.
    RuntimeArtifact publishNextRuntimeWithPatch() {
        // The manifest names the same signer jar and id as before, so the runtime is the only
        // component that changes.
        publishFile(kArtifacts / "runtime-next.zip", "runtime-next.zip");
        return generate("signer.jar", *demo.ids.app, "runtime-next.zip", "17.1",
                        {"--runtime-previous", (kArtifacts / "runtime.zip").string()})
            .runtime;
    }

    std::vector<std::string> askedSince(std::size_t before) {
        const auto paths = nginx.requestedPaths();
        return std::vector<std::string>(paths.begin() + static_cast<std::ptrdiff_t>(before), paths.end());
    }

    std::string patchPath;
    std::string newJarDigest;
};

TEST_F(PatchUpdateTest, TheNextRuntimeArrivesAsAPatchAndIsTheTreeItsSealNames) {
    publishRelease(false);
    ASSERT_EQ(run()->values("exit"), std::vector<double>{0});
    ASSERT_EQ(waitForSigner().substr(0, 3), "ok\n");
    // The seal recorded by the client at installation, to be compared with the one the generator
    // computed from the zip.
    const auto installedSeal = InstalledState::load(work).runtime->seal;
    ASSERT_TRUE(installedSeal);

    const auto next = publishNextRuntimeWithPatch();
    ASSERT_EQ(next.patches.size(), 1u);
    ASSERT_TRUE(next.seal);
    // The publisher's tool and the client agree on what the installed tree is.
    EXPECT_EQ(next.patches[0].from, *installedSeal);
    // The patch must be under a tenth of the full zip: for 1,000,000 bytes, 99,999 would pass and
    // 100,000 would not.
    EXPECT_LT(next.patches[0].size * 10, next.size);

    const auto before = nginx.requestedPaths().size();
    const auto screen = run();
    EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
    EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
    const auto asked = askedSince(before);
    EXPECT_FALSE(contains(asked, "/files/runtime-next.zip"));
    EXPECT_TRUE(contains(asked, "/files/" + std::filesystem::path(next.patches[0].url).filename().string()));
    expectInOrder(runLog(),
                  {"Yama indiriliyor: Velaron çalışma ortamı (*", "Velaron çalışma ortamı yaması uygulanıyor...",
                   "Yama uygulandı ve doğrulandı: jre (mühür " + *next.seal + ")",
                   "runtime kuruldu: " + (work / "jre/bin/java").string()});
    const auto state = InstalledState::load(work);
    ASSERT_TRUE(state.runtime);
    EXPECT_EQ(state.runtime->seal, next.seal);
    EXPECT_EQ(state.runtime->id, std::optional<std::string>("17.1"));
    // The check gives a value only when the tree differs from the seal, so an empty result is the
    // good one. It reads the tree on disk, where the lines above read only the record.
    EXPECT_FALSE(checkRuntimeSeal(work, "jre", *next.seal));
    EXPECT_NE(readFile(work / "jre/release").find("java.logging"), std::string::npos);
    for (const auto& e : std::filesystem::directory_iterator(work))
        EXPECT_FALSE(e.path().filename().string().ends_with(".part")) << e.path();
}

// A kill -9 while the patch is applied leaves the installed runtime as it was: the next start without a server
// starts it, and the next start with one installs the new runtime.
TEST_F(PatchUpdateTest, AKillDuringThePatchLeavesTheInstalledRuntimeWhole) {
    publishRelease(false);
    ASSERT_EQ(run()->values("exit"), std::vector<double>{0});
    ASSERT_EQ(waitForSigner().substr(0, 3), "ok\n");
    const std::string installedBefore = installedJson();
    const auto next = publishNextRuntimeWithPatch();

    // The kill has to hit a child process, or it would end the test itself. The text given to the
    // screen is the line at which it strikes, so the patch has been downloaded but not yet put in
    // place.
    killedChild([&] { runWith(std::make_shared<KillingScreen>("Velaron çalışma ortamı yaması uygulanıyor...")); });
    // What the child held in memory ended with it, so its log lines are read back from the file.
    logLines = logMessages(work / "updater.log");

    const auto patchedUrl = nginx.url("/files/version.json");
    // Nothing listens on this port, so the start has to manage with what is installed.
    setAddresses({"https://127.0.0.1:" + std::to_string(unusedPort()) + "/version.json"});
    const auto offline = run();
    EXPECT_EQ(offline->values("exit"), std::vector<double>{0});
    EXPECT_TRUE(contains(offline->texts("glitch"), "Çevrimdışı başlatıldı. Güncelleme YAPILMADI."));
    EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
    EXPECT_EQ(installedJson(), installedBefore);
    // The offline start also has to clear what the killed run left: partial downloads and the
    // folder in which the new runtime was being built.
    for (const auto& e : std::filesystem::directory_iterator(work)) {
        const auto name = e.path().filename().string();
        EXPECT_FALSE(name.ends_with(".part") || name.starts_with("runtime-staging.")) << name;
    }

    setAddresses({patchedUrl});
    const auto online = run();
    EXPECT_EQ(online->values("exit"), std::vector<double>{0});
    EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
    // The patch is made against the installed tree, so its success is a second proof that the kill
    // did not touch that tree.
    EXPECT_TRUE(contains(runLog(), "Yama uygulandı ve doğrulandı: jre (mühür " + *next.seal + ")"));
    EXPECT_EQ(InstalledState::load(work).runtime->seal, next.seal);
}

TEST_F(PatchUpdateTest, ThePatchOrTheFullDownloadInstallsTheNewBuild) {
    const struct {
        const char* name;
        std::function<void()> spoil; // what happens to the patch on the server
        bool patched;
    } cases[] = {
        {"patch applied", [] {}, true},
        {"patch damaged on the mirror",
         [this] {
             const auto file = nginx.root() / patchPath.substr(1);
             std::string bytes = readFile(file);
             // Inverting one byte keeps the file's size, so only a check of the content can notice
             // the damage.
             bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0xff);
             writeFile(file, bytes);
         },
         false},
        {"patch missing on the mirror", [this] { std::filesystem::remove(nginx.root() / patchPath.substr(1)); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(work);
        // A row may leave a damaged or missing patch and the second build behind. Each one
        // therefore starts with an empty served folder and no installation.
        std::filesystem::remove_all(nginx.root() / "files");
        std::filesystem::create_directories(nginx.root() / "files");
        publishFile(kArtifacts / "runtime.zip", "runtime.zip");
        publishFile(kArtifacts / "signer.jar", "signer.jar");
        // The previous row left the settings at /files/version.json, which has just been deleted.
        setAddresses({nginx.url("/version.json")});
        publishRelease(false);
        ASSERT_EQ(run()->values("exit"), std::vector<double>{0});
        ASSERT_EQ(waitForSigner().substr(0, 3), "ok\n");

        publishSecondBuildWithPatch();
        // Must follow the publishing step: the functions read patchPath when called, and it is set
        // there.
        c.spoil();
        const auto before = nginx.requestedPaths().size();
        const auto screen = run();
        EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
        EXPECT_EQ(waitForSigner().substr(0, 3), "ok\n");
        EXPECT_EQ(sha256File(work / "app/velaron-signer.jar"), newJarDigest);
        const auto asked = askedSince(before);
        const bool fullDownload = contains(asked, "/files/signer2.jar");
        // The full jar is fetched exactly when the patch did not apply, while the patch itself is
        // asked for in every row.
        EXPECT_EQ(fullDownload, !c.patched);
        EXPECT_TRUE(contains(asked, patchPath));
        EXPECT_EQ(contains(runLog(), "Yama uygulandı ve doğrulandı: app/velaron-signer.jar (" + newJarDigest + ")"),
                  c.patched);
        for (const auto& e : std::filesystem::directory_iterator(work))
            EXPECT_FALSE(e.path().filename().string().ends_with(".part")) << e.path();
    }
}

} // namespace
