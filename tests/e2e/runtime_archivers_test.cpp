// The demo's jlink runtime zipped by each archiver publishers use, served by nginx, installed, sealed and started
// online and then offline by a signer that starts a child process (the JDK does that through lib/jspawnhelper).
#include "e2e/run_fixture.h"
#include "support/test_support.h"

#include "core/install/process.h"
#include "core/state/runtime_seal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

using namespace velaron;
using namespace velaron::testing;
namespace fs = std::filesystem;

namespace {

// Python's zipfile over the tree below the current folder: `links` "stored"/"deflated" keeps links as link entries,
// "none" (a Windows zipper) writes no Unix modes (create_system 0, DOS attributes only) and follows links.
const char* const kPythonZipper = R"(import os, sys, zipfile
out, links = sys.argv[1], sys.argv[2]
method = zipfile.ZIP_STORED if links == 'stored' else zipfile.ZIP_DEFLATED
with zipfile.ZipFile(out, 'w') as z:
    for folder, dirs, files in os.walk('jre'):
        dirs.sort()
        for name in sorted(dirs) + sorted(files):
            path = os.path.join(folder, name)
            if links == 'none':
                info = zipfile.ZipInfo.from_file(path)
                info.create_system = 0
                info.external_attr = 0x10 if os.path.isdir(path) else 0x20
                data = b'' if os.path.isdir(path) else open(path, 'rb').read()
                z.writestr(info, data, compress_type=method)
            elif os.path.islink(path):
                info = zipfile.ZipInfo(path)
                info.create_system = 3
                info.external_attr = 0o120777 << 16
                z.writestr(info, os.readlink(path), compress_type=method)
            elif os.path.isdir(path):
                z.write(path)
            else:
                z.write(path, compress_type=method)
)";

class RuntimeArchiversTest : public UpdateRunTest {
protected:
    void SetUp() override {
        UpdateRunTest::SetUp();
        // The demo signer then starts `java -version` as a child process and says how that went.
        ::setenv("VELARON_DEMO_CHILD", "1", 1);
    }
    void TearDown() override {
        UpdateRunTest::TearDown();
        ::unsetenv("VELARON_DEMO_CHILD");
    }

    // The demo runtime's tree, as unzip puts it in place (links as links).
    const fs::path& tree() {
        if (!fs::exists(trees / "jre")) {
            const auto unzip =
                runProcess("unzip", {"-q", (kArtifacts / "runtime.zip").string(), "-d", trees.path().string()});
            EXPECT_EQ(unzip.exitCode, 0) << unzip.standardError;
        }
        return trees.path();
    }

    // Zips the tree with `command` (run by the shell in the tree's folder, writing "$OUT").
    fs::path zipped(const std::string& name, const std::string& command) {
        const auto out = scratch / (name + ".zip");
        const auto made =
            runProcess("sh", {"-c", "cd '" + tree().string() + "' && OUT='" + out.string() + "' && " + command});
        EXPECT_EQ(made.exitCode, 0) << command << "\n" << made.standardError;
        return out;
    }

    // The signer's marker after a start: its module check and its child process.
    void expectSignerAndChild() {
        const auto marker = waitForSigner();
        EXPECT_EQ(marker.substr(0, 3), "ok\n") << marker;
        EXPECT_NE(marker.find("\nchild=exit 0\n"), std::string::npos) << marker;
    }

    TempDir trees;
    TempDir scratch;
};

TEST_F(RuntimeArchiversTest, EveryArchiverGivesARuntimeThatInstallsSealsAndStartsOnlineAndOffline) {
    const std::string python = "python3 -c \"$ZIPPER\" \"$OUT\" ";
    ::setenv("ZIPPER", kPythonZipper, 1);
    const struct {
        const char* name;
        std::string command;
        bool keepsLinks;
        const char* sealLike; // the row whose seal this one's is; nullptr: its own
    } cases[] = {
        {"zip -ry", "zip -qry \"$OUT\" jre", true, nullptr},
        {"zip -r (links followed)", "zip -qr \"$OUT\" jre", false, nullptr},
        {"7z a -tzip -snl", "7z a -tzip -snl -bd -bso0 \"$OUT\" jre", true, "zip -ry"},
        {"7z a -tzip", "7z a -tzip -bd -bso0 \"$OUT\" jre", true, "zip -ry"},
        {"bsdtar -a -cf", "bsdtar -a -cf \"$OUT\" jre", true, "zip -ry"},
        {"python zipfile, stored links", python + "stored", true, "zip -ry"},
        {"python zipfile, deflated links", python + "deflated", true, "zip -ry"},
        {"python zipfile, no modes (create_system 0)", python + "none", false, nullptr},
    };
    std::map<std::string, std::string> seals;
    const std::string reachable = nginx.url("/version.json");
    const std::string down = "https://127.0.0.1:" + std::to_string(unusedPort()) + "/version.json";
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(work);
        runtime = publishFile(zipped("runtime" + std::to_string(n), c.command), "runtime" + std::to_string(n) + ".zip");
        ++n;
        publishRelease(false);
        setAddresses({reachable});

        const auto online = run();
        EXPECT_EQ(online->values("exit"), std::vector<double>{0});
        EXPECT_TRUE(online->texts("dialog").empty()) << ::testing::PrintToString(online->texts("dialog"));
        expectSignerAndChild();
        const auto state = InstalledState::load(work);
        ASSERT_TRUE(state.runtime && state.runtime->seal);
        EXPECT_FALSE(checkRuntimeSeal(work, "jre", *state.runtime->seal));
        seals[c.name] = *state.runtime->seal;
        if (c.sealLike)
            EXPECT_EQ(*state.runtime->seal, seals[c.sealLike]);
        EXPECT_EQ(fs::is_symlink(work / "jre/legal/jdk.crypto.cryptoki/LICENSE"), c.keepsLinks);

        // The next start finds no server: the sealed runtime starts as it is.
        setAddresses({down});
        const auto offline = run();
        EXPECT_EQ(offline->values("exit"), std::vector<double>{0});
        EXPECT_TRUE(contains(offline->texts("glitch"), "Çevrimdışı başlatıldı. Güncelleme YAPILMADI."));
        expectSignerAndChild();
    }
    ::unsetenv("ZIPPER");
}

// A runtime whose links are deflated patches from the installed one whose links are stored: the generator makes the
// stream of both with the client's reader, and the client applies it.
TEST_F(RuntimeArchiversTest, ARuntimeWithDeflatedLinksArrivesAsAPatchFromOneWithStoredLinks) {
    ::setenv("ZIPPER", kPythonZipper, 1);
    publishRelease(false);
    ASSERT_EQ(run()->values("exit"), std::vector<double>{0});
    expectSignerAndChild();
    const auto installedSeal = InstalledState::load(work).runtime->seal;
    ASSERT_TRUE(installedSeal);

    const auto files = nginx.root() / "files";
    const auto generate = [&](const fs::path& next, const std::string& id) {
        return runProcess(VELARON_MANIFEST_GENERATOR, {"--version-manifest",
                                                       "--os",
                                                       kPlatform,
                                                       "--base-url",
                                                       nginx.url("/files"),
                                                       "--app",
                                                       (files / "signer.jar").string(),
                                                       "--app-id",
                                                       *demo.ids.app,
                                                       "--app-file",
                                                       "app/velaron-signer.jar",
                                                       "--runtime",
                                                       next.string(),
                                                       "--runtime-id",
                                                       id,
                                                       "--runtime-exec",
                                                       "jre/bin/java",
                                                       "--runtime-previous",
                                                       (kArtifacts / "runtime.zip").string(),
                                                       "--output",
                                                       (files / "version.json").string()});
    };
    // The same tree with its links deflated is the same runtime: nothing to patch.
    const auto same = generate(zipped("same", "python3 -c \"$ZIPPER\" \"$OUT\" deflated"), "17");
    EXPECT_EQ(same.exitCode, 1);
    EXPECT_NE(same.standardError.find(" yeni çalışma ortamıyla aynı; yamaya gerek yok."), std::string::npos)
        << same.standardError;

    // The next runtime (one module more), its links deflated.
    TempDir nextTree;
    ASSERT_EQ(runProcess("unzip", {"-q", (kArtifacts / "runtime-next.zip").string(), "-d", nextTree.path().string()})
                  .exitCode,
              0);
    const auto next = scratch / "runtime-next.zip";
    const auto made = runProcess("sh", {"-c", "cd '" + nextTree.path().string() + "' && python3 -c \"$ZIPPER\" '" +
                                                  next.string() + "' deflated"});
    ASSERT_EQ(made.exitCode, 0) << made.standardError;
    fs::copy_file(next, files / "runtime-next.zip");
    const auto generated = generate(files / "runtime-next.zip", "17.1");
    ASSERT_EQ(generated.exitCode, 0) << generated.standardError;
    for (const auto& e : fs::directory_iterator(files))
        fs::permissions(e.path(), fs::perms::others_read, fs::perm_options::add);
    const auto release = VersionManifest::parse(readFile(files / "version.json")).releaseFor(kPlatformKey);
    ASSERT_EQ(release.runtime.patches.size(), 1u);
    EXPECT_EQ(release.runtime.patches[0].from, *installedSeal);
    setAddresses({nginx.url("/files/version.json")});

    const auto screen = run();
    EXPECT_EQ(screen->values("exit"), std::vector<double>{0});
    expectSignerAndChild();
    EXPECT_TRUE(contains(runLog(), "Yama uygulandı ve doğrulandı: jre (mühür " + *release.runtime.seal + ")"));
    EXPECT_EQ(InstalledState::load(work).runtime->seal, release.runtime.seal);
    EXPECT_TRUE(fs::is_symlink(work / "jre/legal/jdk.crypto.cryptoki/LICENSE"));
    EXPECT_NE(readFile(work / "jre/release").find("java.logging"), std::string::npos);
    ::unsetenv("ZIPPER");
}

} // namespace
