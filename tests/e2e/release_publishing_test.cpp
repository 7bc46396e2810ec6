// A folder of three real releases published one after the other with `--release`, and the mirrors that serve
// the last one proven (or not) with `--check-mirrors`, over two real nginx servers.
#include "core/digest.h"
#include "core/install/process.h"
#include "core/platform.h"
#include "core/release/manifest.h"
#include "core/release/minisign.h"
#include "core/release/release_freshness.h"
#include "support/demo_release.h"
#include "support/https_server.h"
#include "support/minisign_tool.h"
#include "support/nginx_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace velaron;
using namespace velaron::testing;
namespace fs = std::filesystem;

namespace {

// Publishes three releases, r1 to r3, into one served folder with the manifest generator and tests
// what comes out: the patches it chose, its refusal of a damaged history, and its report on
// mirrors. PublishedReleases does the staging and signing in its constructor, which is slow, so
// each test suite builds one and its tests share it through a static pointer. A test that spoils
// something therefore works on a copy of the folder or puts the served files back afterwards.
const std::string kOs(kPlatformKey);

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// nginx's workers run as another user: everything published must be readable by others.
void makeReadable(const fs::path& root) {
    // The iterator below does not visit the root itself. Folders also need the execute right,
    // without which nginx could not open anything inside them.
    fs::permissions(root, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(root))
        fs::permissions(entry.path(),
                        entry.is_directory() ? fs::perms::others_read | fs::perms::others_exec : fs::perms::others_read,
                        fs::perm_options::add);
}

// The demo signer with one more entry, as a later build of it.
void signerBuild(const fs::path& target, const std::string& note) {
    TempDir scratch;
    fs::copy_file(kDemoArtifacts / "signer-next.jar", scratch / "signer.jar");
    writeFile(scratch / "NOTES.txt", note);
    // zip runs inside the scratch folder so that the entry is named NOTES.txt without a path.
    // Another note gives a jar with other bytes but nearly the same content, which suits a patch.
    const auto zip = runProcess("sh", {"-c", "cd '" + scratch.path().string() + "' && zip -q signer.jar NOTES.txt"});
    ASSERT_EQ(zip.exitCode, 0) << zip.standardError;
    fs::copy_file(scratch / "signer.jar", target);
}

// Three releases in the served folder "releases/": r1 and r2 share the runtime; r2's driver has nothing in
// common with r1's, r3's differs from r2's in a few bytes.
struct PublishedReleases {
    NginxServer files;  // serves the release folder
    NginxServer mirror; // serves copies of version.json only
    TempDir keyDir;
    // Members are initialised in the order they are declared, so keyDir must stand before keys,
    // and files before releases.
    MinisignKeyPair keys = makeMinisignKeyPair(keyDir.path(), "release");
    fs::path releases = files.root() / "releases";
    // The generator's result for each release, by name. A failure ends the publishing, so the
    // releases after it have no entry.
    std::map<std::string, ProcessResult> outputs;

    // The name serves as folder, app id and part of the address. The runtime id differs for each
    // release even where the zip is the same, so r1 and r2 share a runtime under the ids 17-r1 and
    // 17-r2.
    std::vector<std::string> options(const std::string& name, const fs::path& folder) const {
        return {"--release",      folder.string(),
                "--current",      name,
                "--key",          keys.publicKeyText,
                "--os",           kOs,
                "--base-url",     files.url("/releases/" + name),
                "--app",          "app/signer.jar",
                "--app-id",       name,
                "--app-file",     "app/velaron-signer.jar",
                "--runtime",      "runtime.zip",
                "--runtime-id",   "17-" + name,
                "--runtime-exec", "jre/bin/java",
                "--driver",       "drivers/driver.so",
                "--driver-file",  "drivers/libpkcs11.so"};
    }
    // The folder may be a copy of the served one; the addresses in the manifest still name the
    // server. Without --sign in `extra` the release is left unsigned.
    ProcessResult publish(const std::string& name, const fs::path& folder, std::vector<std::string> extra = {}) const {
        auto args = options(name, folder);
        args.insert(args.end(), extra.begin(), extra.end());
        return runProcess(VELARON_MANIFEST_GENERATOR, args);
    }

    // The jar is passed as a function that writes to a given path, so a plain copy and a freshly
    // built jar fit the same step.
    void stage(const std::string& name, const fs::path& runtime, const std::function<void(const fs::path&)>& jar,
               const std::string& driver) const {
        const auto folder = releases / name;
        fs::create_directories(folder / "app");
        fs::create_directories(folder / "drivers");
        fs::copy_file(runtime, folder / "runtime.zip");
        jar(folder / "app/signer.jar");
        writeFile(folder / "drivers/driver.so", driver);
    }

    explicit PublishedReleases(bool newRuntime) {
        // The seeds differ, so r1's driver and this one are unrelated random bytes and a patch
        // between them saves nothing.
        const std::string driver2 = randomBytes(4096, 2);
        std::string driver3 = driver2;
        // Replaces 8 bytes with 8 others, so the size stays 4096 and a patch from r2's driver is
        // tiny.
        driver3.replace(100, 8, "changed!");
        const auto copy = [](const fs::path& from) { return [from](const fs::path& to) { fs::copy_file(from, to); }; };
        const std::vector<std::pair<std::string, std::function<void()>>> steps = {
            {"r1",
             [&] {
                 stage("r1", kDemoArtifacts / "runtime.zip", copy(kDemoArtifacts / "signer.jar"), randomBytes(4096, 1));
             }},
            {"r2",
             [&] { stage("r2", kDemoArtifacts / "runtime.zip", copy(kDemoArtifacts / "signer-next.jar"), driver2); }},
            {"r3",
             [&] {
                 stage(
                     "r3", kDemoArtifacts / (newRuntime ? "runtime-next.zip" : "runtime.zip"),
                     [](const fs::path& to) { signerBuild(to, "third build"); }, driver3);
             }},
        };
        // Each is staged only when the ones before it are published, as a publisher's folder grows.
        for (const auto& [name, stageRelease] : steps) {
            stageRelease();
            outputs[name] = publish(name, releases, {"--sign", keys.secretKeyFile.string()});
            // A constructor cannot use ASSERT, so the failure is only kept in outputs here and
            // reported by SetUp.
            if (outputs[name].exitCode != 0)
                break;
            // "published" counts whole seconds: the next release must come out later to be the newer one.
            const auto second = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
            // Waits until the clock shows another second: a release finished at 12:00:05.3 holds
            // the next one back until 12:00:06.
            while (std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) == second)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Done once at the end, when the manifests, signatures and patches of all three releases
        // exist.
        makeReadable(files.root());
    }

    // The raw JSON, for fields to be compared or edited as written; the parsed form comes from
    // VersionManifest.
    Json document(const std::string& name) const { return Json::parse(readFile(releases / name / "version.json")); }
};

class ReleaseFolderTest : public ::testing::Test {
protected:
    static void publishAll(bool newRuntime) {
        LocalPki::shared().trust();
        shared_ = new PublishedReleases(newRuntime);
    }
    // Clearing the pointer as well as deleting leaves no stale address for the next suite, which
    // builds its own folder.
    static void TearDownTestSuite() {
        delete shared_;
        shared_ = nullptr;
    }
    // A failed publication stops each test here with the generator's output, before its body could
    // read files that were not written.
    void SetUp() override {
        for (const auto& [name, result] : published().outputs)
            ASSERT_EQ(result.exitCode, 0) << name << ": " << result.standardError << result.standardOutput;
    }

    static PublishedReleases& published() { return *shared_; }

private:
    // One pointer for all derived suites is enough because they run one after the other, each
    // creating its folder at the start and deleting it at the end.
    static PublishedReleases* shared_;
};

PublishedReleases* ReleaseFolderTest::shared_ = nullptr;

// r3 brings a new runtime too: its patch is made, checked and used again.
class ReleasePublishingTest : public ReleaseFolderTest {
protected:
    static void SetUpTestSuite() { publishAll(true); }
};

// r3 keeps r2's runtime, so the folder is quick to publish for the tests of history and mirrors.
class PublishedFolderTest : public ReleaseFolderTest {
protected:
    static void SetUpTestSuite() { publishAll(false); }
};

TEST_F(ReleasePublishingTest, PatchesFromTheLastReleasesDropsTheOnesNotWorthItAndUsesThemAgain) {
    auto& p = published();
    const auto r1 = p.document("r1");
    const auto r2 = p.document("r2");
    const auto text = readFile(p.releases / "r3/version.json");
    // Signed with the release key and read by the updater's own reader.
    const auto keys = std::vector{parseMinisignPublicKey(p.keys.publicKeyText)};
    EXPECT_NO_THROW(verifyMinisign(text, readFile(p.releases / "r3/version.json.minisig"), keys));
    const auto release = VersionManifest::parse(text).releaseFor(kOs);
    EXPECT_EQ(release.app.url, p.files.url("/releases/r3/app/signer.jar"));
    EXPECT_EQ(release.app.sha256, sha256File(p.releases / "r3/app/signer.jar"));
    EXPECT_EQ(release.app.file, "app/velaron-signer.jar");

    // The jar from both earlier releases; the driver only from r2 (r1's has nothing in common with it); the
    // runtime once, as r1 and r2 share it.
    const auto& earlierApp = [&](const Json& doc) { return doc["platforms"][kOs]["app"]["sha256"].get<std::string>(); };
    // The newest source comes first: r2, then r1.
    ASSERT_EQ(release.app.patches.size(), 2u);
    EXPECT_EQ(release.app.patches[0].from, earlierApp(r2));
    EXPECT_EQ(release.app.patches[1].from, earlierApp(r1));
    ASSERT_TRUE(release.driver);
    ASSERT_EQ(release.driver->patches.size(), 1u);
    EXPECT_EQ(release.driver->patches[0].from, r2["platforms"][kOs]["driver"]["sha256"]);
    // The ids 17-r1 and 17-r2 differ but the tree's seal is the same, so one patch serves
    // computers on either release.
    ASSERT_EQ(release.runtime.patches.size(), 1u);
    EXPECT_EQ(release.runtime.patches[0].from, r2["platforms"][kOs]["runtime"]["seal"]);
    const auto& out = p.outputs.at("r3").standardOutput;
    // A patch file's name holds the first 12 characters of the digest it starts from, which tells
    // the dropped r1 patch from the r2 patch that was kept.
    const std::string dropped = "driver.so." +
                                r1["platforms"][kOs]["driver"]["sha256"].get<std::string>().substr(0, 12) +
                                ".zst yazılmadı: yama ";
    EXPECT_TRUE(contains(out, dropped)) << out;
    // A patch has to be smaller than 7/8 of the full file. For the 4096-byte driver the limit is
    // 3584 bytes, which a patch between unrelated random bytes does not get under.
    EXPECT_TRUE(contains(out, "7/8'inden küçük değil (r1 sürümünden)")) << out;
    EXPECT_TRUE(contains(out, "2 önceki sürüm doğrulandı: r2, r1.")) << out;

    // Every patch file stands where its address says, as listed; the file patches apply with zstd itself.
    struct Case {
        PatchArtifact patch;
        fs::path previous; // empty for the runtime
        fs::path next;
    } cases[] = {
        {release.app.patches[0], p.releases / "r2/app/signer.jar", p.releases / "r3/app/signer.jar"},
        {release.app.patches[1], p.releases / "r1/app/signer.jar", p.releases / "r3/app/signer.jar"},
        {release.driver->patches[0], p.releases / "r2/drivers/driver.so", p.releases / "r3/drivers/driver.so"},
        {release.runtime.patches[0], {}, {}},
    };
    for (const auto& c : cases) {
        // The part after the last slash is both the file's name in the release folder and the end
        // of its address, so one value checks both.
        const auto name = c.patch.url.substr(c.patch.url.rfind('/') + 1);
        EXPECT_EQ(c.patch.url, p.files.url("/releases/r3/" + name));
        const auto file = p.releases / "r3" / name;
        ASSERT_TRUE(fs::is_regular_file(file)) << name;
        EXPECT_EQ(c.patch.size, static_cast<std::int64_t>(fs::file_size(file))) << name;
        EXPECT_EQ(c.patch.sha256, sha256File(file)) << name;
        if (c.previous.empty())
            continue;
        TempDir scratch;
        // Applying the patch with the plain zstd tool, apart from the updater's code, shows that
        // it is an ordinary zstd patch and gives exactly the new file.
        const auto applied = runProcess("zstd", {"-q", "-d", "-f", "--patch-from=" + c.previous.string(), file.string(),
                                                 "-o", (scratch / "applied").string()});
        ASSERT_EQ(applied.exitCode, 0) << applied.standardError;
        EXPECT_EQ(sha256File(scratch / "applied"), sha256File(c.next)) << name;
    }
    EXPECT_LT(release.runtime.patches[0].size, release.runtime.size / 8);

    // r2 had only r1 before it: the jar's patch, and the driver's dropped.
    const auto second = VersionManifest::parse(readFile(p.releases / "r2/version.json")).releaseFor(kOs);
    EXPECT_EQ(second.app.patches.size(), 1u);
    EXPECT_TRUE(second.driver->patches.empty());
    // r2 carries the same runtime as r1, so there is nothing to patch.
    EXPECT_TRUE(second.runtime.patches.empty());

    // Published again: nothing made twice; a dry run writes nothing.
    const auto before = p.document("r3");
    const auto beforeText = readFile(p.releases / "r3/version.json");
    // The modification times are the evidence that a later publication did not write the patches
    // again. Four are expected: two for the jar, one for the driver and one for the runtime.
    std::map<fs::path, fs::file_time_type> patchTimes;
    for (const auto& entry : fs::directory_iterator(p.releases / "r3"))
        if (entry.path().extension() == ".zst")
            patchTimes[entry.path()] = fs::last_write_time(entry.path());
    ASSERT_EQ(patchTimes.size(), 4u);

    // The dry run prints the manifest it would write. The text on disk stays the same, so its
    // signature still fits and has to be there afterwards.
    const auto dry = p.publish("r3", p.releases, {"--dry-run"});
    ASSERT_EQ(dry.exitCode, 0) << dry.standardError;
    EXPECT_TRUE(contains(dry.standardOutput, "Yazılacak: " + (p.releases / "r3/version.json").string()))
        << dry.standardOutput;
    EXPECT_TRUE(contains(dry.standardOutput, "\"schemaVersion\": 1")) << dry.standardOutput;
    EXPECT_EQ(readFile(p.releases / "r3/version.json"), beforeText);
    EXPECT_TRUE(fs::exists(p.releases / "r3/version.json.minisig"));

    // Without --sign: the old signature does not fit the new text, so it goes, and the command is shown.
    const auto again = p.publish("r3", p.releases, {"--patch-from-last", "2"});
    ASSERT_EQ(again.exitCode, 0) << again.standardError;
    EXPECT_TRUE(contains(again.standardOutput, "yeniden kullanılıyor")) << again.standardOutput;
    EXPECT_FALSE(contains(again.standardOutput, " yapıldı (")) << again.standardOutput;
    EXPECT_TRUE(contains(again.standardOutput, "İmzalayın: minisign -Sm " + (p.releases / "r3/version.json").string()))
        << again.standardOutput;
    EXPECT_FALSE(fs::exists(p.releases / "r3/version.json.minisig"));
    for (const auto& [file, time] : patchTimes)
        EXPECT_EQ(fs::last_write_time(file), time) << file;
    const auto after = p.document("r3");
    // Only the platforms are compared: a new publication may carry new dates, but the files and
    // patches it lists must be the same.
    EXPECT_EQ(after["platforms"], before["platforms"]);
    // Nothing of the work is left in the release's folder.
    for (const auto& entry : fs::directory_iterator(p.releases / "r3"))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();

    // Only the newest release as a source: the jar's patch from r1 is not made.
    const auto fewer = p.publish("r3", p.releases, {"--patch-from-last", "1", "--sign", p.keys.secretKeyFile.string()});
    ASSERT_EQ(fewer.exitCode, 0) << fewer.standardError;
    const auto fewerRelease = VersionManifest::parse(readFile(p.releases / "r3/version.json")).releaseFor(kOs);
    EXPECT_EQ(fewerRelease.app.patches.size(), 1u);
    EXPECT_EQ(fewerRelease.runtime.patches.size(), 1u);
}

TEST_F(PublishedFolderTest, RefusesAFolderWhoseHistoryDoesNotVerify) {
    auto& p = published();
    // A valid key pair that is not the release's, for a signature that is well formed but made by
    // the wrong key.
    const auto otherKeys = makeMinisignKeyPair(p.keyDir.path(), "other");
    struct {
        const char* name;
        std::function<void(const fs::path&)> spoil;
        std::string error;
    } cases[] = {
        {"changed version.json",
         [](const fs::path& r) {
             auto text = readFile(r / "r1/version.json");
             // Same length and still valid JSON, so only the signature can reveal the change.
             text.replace(text.find("\"r1\""), 4, "\"r9\"");
             writeFile(r / "r1/version.json", text);
         },
         "HATA: Önceki sürüm \"r1\" doğrulanamadı: "},
        {"signed with another key", [&](const fs::path& r) { minisignSign(otherKeys, r / "r2/version.json"); },
         "HATA: Önceki sürüm \"r2\" doğrulanamadı: "},
        {"no signature", [](const fs::path& r) { fs::remove(r / "r1/version.json.minisig"); },
         "HATA: Önceki sürüm \"r1\" doğrulanamadı: version.json.minisig yok."},
        {"changed file", [](const fs::path& r) { writeFile(r / "r2/drivers/driver.so", randomBytes(4096, 7)); },
         "drivers/driver.so SHA-256 değeri version.json ile uyuşmuyor."},
        {"missing file", [](const fs::path& r) { fs::remove(r / "r1/app/signer.jar"); },
         "HATA: Önceki sürüm \"r1\" doğrulanamadı: " + kOs + ".app dosyası klasörde yok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        // Each row spoils its own copy, so the folder shared by the suite stays as published.
        for (const std::string name : {"r1", "r2", "r3"})
            fs::copy(p.releases / name, folder / name, fs::copy_options::recursive);
        // Removed so that finding it after the run would prove that the generator wrote it despite
        // the refusal.
        fs::remove(folder / "r3/version.json");
        c.spoil(folder.path());
        const auto result = p.publish("r3", folder.path());
        EXPECT_EQ(result.exitCode, 1);
        // The history is checked before anything is made or written.
        EXPECT_TRUE(contains(result.standardError, c.error)) << result.standardError;
        EXPECT_FALSE(fs::exists(folder / "r3/version.json"));
    }
}

// The mirror check: version.json at the release's folder on one server and as a full address on the other,
// the files on the first.
class MirrorCheckTest : public PublishedFolderTest {
protected:
    void SetUp() override {
        PublishedFolderTest::SetUp();
        serveOnMirror("r3");
    }

    // The release's document is always placed under r3/ on the mirror. Serving r2 there gives a
    // mirror that was not updated: correctly signed, but older than the other address.
    void serveOnMirror(const std::string& release) {
        auto& p = published();
        fs::create_directories(p.mirror.root() / "r3");
        for (const std::string name : {"version.json", "version.json.minisig"})
            fs::copy_file(p.releases / release / name, p.mirror.root() / "r3" / name,
                          fs::copy_options::overwrite_existing);
        makeReadable(p.mirror.root());
    }

    ProcessResult check(std::vector<std::string> extra = {}, std::vector<std::string> addresses = {}) {
        auto& p = published();
        // Address 0 is a release folder and address 1 the full path of a version.json, so both
        // forms are tried in every check. Addresses added by a test follow, the first of them as
        // number 2.
        std::vector<std::string> args = {"--check-mirrors", p.files.url("/releases/r3"),
                                         p.mirror.url("/r3/version.json")};
        args.insert(args.end(), addresses.begin(), addresses.end());
        args.insert(args.end(), {"--key", p.keys.publicKeyText});
        args.insert(args.end(), extra.begin(), extra.end());
        return runProcess(VELARON_MANIFEST_GENERATOR, args);
    }
    Json checkJson(std::vector<std::string> extra = {}, std::vector<std::string> addresses = {}) {
        extra.push_back("--json");
        const auto result = check(extra, addresses);
        // The exit code and the report's "ok" have to agree, whatever the test expects: 0 for
        // true, 1 for false.
        EXPECT_EQ(result.exitCode, Json::parse(result.standardOutput)["ok"].get<bool>() ? 0 : 1);
        return Json::parse(result.standardOutput);
    }

    // Replaces `file` of the served r3 for the rest of the test.
    void spoil(const fs::path& relative, const std::function<void(const fs::path&)>& change) {
        const auto file = published().releases / "r3" / relative;
        // The content is read before the change, so even a file that the change deletes can be
        // written back.
        saved_.emplace_back(file, readFile(file));
        change(file);
    }
    void TearDown() override {
        for (const auto& [file, content] : saved_) {
            // For a deleted file this creates a new one, which nginx can read only once the
            // permission below is added.
            writeFile(file, content);
            fs::permissions(file, fs::perms::others_read, fs::perm_options::add);
        }
        // Emptied so that a second call restores nothing; the test of differences calls TearDown
        // itself after each row.
        saved_.clear();
    }

    // Takes the first patch listed for the component, which must have at least one.
    std::string patchName(const std::string& component) {
        const auto patch = published().document("r3")["platforms"][kOs][component]["patches"][0]["url"];
        const auto url = patch.get<std::string>();
        return url.substr(url.rfind('/') + 1);
    }

private:
    std::vector<std::pair<fs::path, std::string>> saved_;
};

TEST_F(MirrorCheckTest, EveryAddressServesTheSameSignedDocumentAndEveryFile) {
    const auto& p = published();
    // The same result is required with and without --full, which also reads the files' content.
    for (const auto& extra : {std::vector<std::string>{}, std::vector<std::string>{"--full"}}) {
        const auto result = check(extra);
        EXPECT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
        const auto& out = result.standardOutput;
        EXPECT_TRUE(contains(out, "Bütün adresler aynı imzalı belgeyi sunuyor; bütün dosyalar uyuşuyor.")) << out;
        EXPECT_TRUE(contains(out, p.keys.keyId)) << out;
        EXPECT_TRUE(contains(out, p.document("r3")["expires"].get<std::string>())) << out;
    }
    const auto report = checkJson({"--full"});
    EXPECT_TRUE(report["ok"].get<bool>());
    ASSERT_EQ(report["addresses"].size(), 2u);
    for (const auto& address : report["addresses"]) {
        EXPECT_EQ(address["status"], "ok");
        EXPECT_EQ(address["keyId"], p.keys.keyId);
        EXPECT_EQ(address["published"], p.document("r3")["published"]);
        // 30 days, less the seconds since publishing: still 30 only within the second it was published.
        EXPECT_TRUE(address["daysLeft"] == 29 || address["daysLeft"] == 30) << address;
    }
    EXPECT_EQ(report["addresses"][0]["url"], p.files.url("/releases/r3/version.json"));
    // Three components and three patches (the jar's two, the driver's one), each once although both addresses
    // name them.
    EXPECT_EQ(report["files"].size(), 6u);
    for (const auto& file : report["files"])
        EXPECT_EQ(file["status"], "ok") << file;
}

TEST_F(MirrorCheckTest, NamesEachDifference) {
    auto& p = published();
    // Dates the document 40 days back with an end 10 days ago and signs it again with the release
    // key. Its signature is thus valid and only the expiry is left to report. It goes to the
    // mirror alone, so the first address stays good.
    const auto expiredDocument = [&] {
        auto doc = p.document("r3");
        const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        doc["published"] = formatRfc3339Utc(now - std::chrono::days(40));
        doc["expires"] = formatRfc3339Utc(now - std::chrono::days(10));
        const auto file = p.mirror.root() / "r3/version.json";
        writeFile(file, doc.dump(2, ' ', false) + "\n");
        minisignSign(p.keys, file);
        makeReadable(p.mirror.root());
    };
    struct {
        const char* name;
        std::function<void()> setUp;
        std::vector<std::string> extra;
        std::string file;   // the file whose status is named ("" for the addresses)
        int address;        // the address whose status is named
        std::string status; // as the JSON names it
        std::string text;   // in the text report's list of differences
    } cases[] = {
        {"older signed document", [&] { serveOnMirror("r2"); }, {}, "", 1, "older-document", ": eski belge"},
        {"changed jar",
         [&] { spoil("app/signer.jar", [](const fs::path& f) { writeFile(f, readFile(f) + "x"); }); },
         {},
         kOs + ".app",
         0,
         "changed",
         ": dosya farklı"},
        {"same size, other bytes (--full)",
         [&] {
             // One flipped bit leaves the size at 4096. The row before changes the jar's size,
             // which is noticed without --full; this change needs the digest, hence the option.
             spoil("drivers/driver.so", [](const fs::path& f) {
                 auto bytes = readFile(f);
                 bytes[0] = static_cast<char>(bytes[0] ^ 1);
                 writeFile(f, bytes);
             });
         },
         {"--full"},
         kOs + ".driver",
         0,
         "changed",
         "SHA-256 farklı"},
        {"missing patch",
         [&] { spoil(patchName("app"), [](const fs::path& f) { fs::remove(f); }); },
         {},
         kOs + ".app.patch",
         0,
         "missing",
         ": dosya yok"},
        {"expired document", expiredDocument, {}, "", 1, "expiry", ": süre sorunu"},
        {"not answering",
         [] {},
         {"https://127.0.0.1:" + std::to_string(unusedPort()) + "/imza"},
         "",
         2,
         "no-answer",
         ": yanıt yok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes a document that the previous row left on the mirror, such as r2's or the expired
        // one.
        serveOnMirror("r3");
        c.setUp();
        std::vector<std::string> options, addresses;
        // Entries beginning with "--" are options and the rest are further addresses, so one list
        // per row serves both.
        for (const auto& e : c.extra)
            (e.starts_with("--") ? options : addresses).push_back(e);
        const auto text = check(options, addresses);
        EXPECT_EQ(text.exitCode, 1) << text.standardOutput << text.standardError;
        EXPECT_TRUE(contains(text.standardOutput, c.text)) << text.standardOutput;
        // The same state is checked twice, as text and as JSON, so both forms of the report have
        // to name the difference.
        const auto report = checkJson(options, addresses);
        EXPECT_FALSE(report["ok"].get<bool>());
        if (c.file.empty()) {
            ASSERT_GT(report["addresses"].size(), static_cast<std::size_t>(c.address));
            // The check after this one picks another address with 1 - min(address, 1): address 1
            // gives 0, and so does the added address 2.
            EXPECT_EQ(report["addresses"][c.address]["status"], c.status) << report.dump(2);
            // The other addresses stay as they were.
            EXPECT_EQ(report["addresses"][1 - std::min(c.address, 1)]["status"], "ok") << report.dump(2);
        } else {
            // Names are matched by their beginning, so the app's prefix also covers its patches.
            // Entries that are ok are passed over; at least one has to differ, and each that does
            // must have the expected status.
            bool named = false;
            for (const auto& file : report["files"])
                if (file["name"].get<std::string>().starts_with(c.file) && file["status"] != "ok") {
                    EXPECT_EQ(file["status"], c.status) << file;
                    named = true;
                }
            EXPECT_TRUE(named) << report.dump(2);
        }
        // Puts the spoiled files back before the next row, since GoogleTest calls TearDown only
        // after the whole test. If an ASSERT ends the loop early, that later call does the
        // restoring.
        TearDown();
    }
}

} // namespace
