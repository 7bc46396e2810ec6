// A folder of releases taken through a key rotation, uploaded with one copy to two real nginx mirrors (the
// release folder itself to one, the --site folder to the other), and `--check-mirrors` proving on each what a
// computer at each key version would find there.
#include "core/install/process.h"
#include "core/release/manifest.h"
#include "support/https_server.h"
#include "support/minisign_tool.h"
#include "support/nginx_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace velaron;
using namespace velaron::testing;
namespace fs = std::filesystem;

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// ASSERT_EQ in a void helper returns only from this function: the test is marked as failed, but
// the caller goes on with its next step. Callers that depend on the command's outcome get no
// signal from here.
void run(const std::string& program, const std::vector<std::string>& args) {
    const auto result = runProcess(program, args);
    ASSERT_EQ(result.exitCode, 0) << program << ": " << result.standardError << result.standardOutput;
}

// The upload: one copy of one folder, readable by nginx's workers.
void upload(const fs::path& folder, const fs::path& mirrorFolder) {
    // cp merges into a folder that already exists, so without this removal a file added to a
    // mirror earlier, such as a newer statement, would outlive the next upload.
    fs::remove_all(mirrorFolder);
    fs::create_directories(mirrorFolder);
    // The trailing "/." copies the contents of the folder, so version.json lands directly in
    // mirrorFolder and not one level deeper.
    run("cp", {"-a", folder.string() + "/.", mirrorFolder.string()});
    // The change starts at the parent because a worker must also be able to enter the folder above
    // the copy. Capital X gives execute permission to directories and to files that already have
    // it, not to plain files.
    run("chmod", {"-R", "a+rX", mirrorFolder.parent_path().string()});
}

// Statement `version` naming `named`, signed by `previous` and by `named`.
void writeStatement(const fs::path& file, int version, const std::vector<const MinisignKeyPair*>& named,
                    const MinisignKeyPair& previous) {
    std::vector<std::string> args = {"--key-statement", "--keys-version", std::to_string(version)};
    for (const auto* key : named)
        args.insert(args.end(), {"--key", key->publicKeyText});
    args.insert(args.end(), {"--output", file.string()});
    run(VELARON_MANIFEST_GENERATOR, args);
    // Both signings write to the same name, file plus ".minisig", so the new key signs first and
    // its signature is moved aside before the previous key signs. For statement 2 naming k2,
    // release-keys-2.json.next.minisig comes from k2 and release-keys-2.json.minisig from k1. With
    // several named keys, only the first one signs.
    minisignSign(*named.front(), file);
    fs::rename(file.string() + ".minisig", file.string() + ".next.minisig");
    minisignSign(previous, file);
}

// Members are initialized in the order they are declared: work must stay above the key pairs and
// the paths, whose initializers use it.
struct RotatedMirrors {
    NginxServer a, b;
    TempDir work;
    MinisignKeyPair k1 = makeMinisignKeyPair(work.path(), "k1");
    MinisignKeyPair k2 = makeMinisignKeyPair(work.path(), "k2");
    MinisignKeyPair k3 = makeMinisignKeyPair(work.path(), "k3");
    fs::path releases = work / "releases";
    fs::path site = work / "site";
    // Result of the latest publish. The constructor has no return value, so a failure is kept here
    // for SetUp to assert on.
    ProcessResult last;

    // Builds the input files of one release. The runtime tree is unpacked outside releases, so
    // only its zip gets uploaded. The seeds keep contents apart: r1 uses 1 and 11, r2 uses 2 and
    // 12.
    void stage(const std::string& name, unsigned seed) {
        const auto folder = releases / name;
        fs::create_directories(folder);
        writeFile(work / ("tree-" + name) / "jre/bin/java", "java " + std::to_string(seed) + "\n");
        // The cd makes archive entries start at jre/, which is what --runtime-exec jre/bin/java
        // refers to.
        run("sh", {"-c", "cd '" + (work / ("tree-" + name)).string() + "' && zip -qry '" +
                             (folder / "runtime.zip").string() + "' jre"});
        writeFile(folder / "app/signer.jar", randomBytes(2048, seed));
        writeFile(folder / "drivers/driver.so", randomBytes(1024, seed + 10));
    }
    // The --key passed is k1 whoever signs, so r2, signed by k2, has to be linked to k1 through
    // release-keys-2.json. The base URL is mirror a's, so the document served by mirror b also
    // names addresses on a.
    ProcessResult publish(const std::string& name, const MinisignKeyPair& signer, std::vector<std::string> extra) {
        std::vector<std::string> args = {
            "--release",  releases.string(),      "--current",      name,
            "--key",      k1.publicKeyText,       "--os",           "linux",
            "--base-url", a.url("/imza/" + name), "--app",          "app/signer.jar",
            "--runtime",  "runtime.zip",          "--runtime-exec", "jre/bin/java",
            "--driver",   "drivers/driver.so",    "--sign",         signer.secretKeyFile.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return runProcess(VELARON_MANIFEST_GENERATOR, args);
    }

    RotatedMirrors() {
        stage("r1", 1);
        last = publish("r1", k1, {});
        // Going on would overwrite last with the result of r2 and hide this failure.
        if (last.exitCode != 0)
            return;
        nextSecond();
        // The statement sits beside the release folders, not inside one, and must exist before r2
        // is published with the new key.
        writeStatement(releases / "release-keys-2.json", 2, {&k2}, k1);
        nextSecond();
        stage("r2", 2);
        last = publish("r2", k2, {"--site", site.string()});
    }
    void uploadBoth() {
        upload(releases, a.root() / "imza");
        upload(site, b.root() / "imza");
    }
    // Passes mirror a as a folder and mirror b as the full document address, so both forms are
    // exercised. This order also fixes the report's indexes: addresses[0] is a, addresses[1] is b.
    // The exit code is left to the caller, since some tests expect 1.
    ProcessResult check(const std::vector<std::string>& keys, bool json) const {
        std::vector<std::string> args = {"--check-mirrors", a.url("/imza"), b.url("/imza/version.json")};
        for (const auto& key : keys)
            args.insert(args.end(), {"--key", key});
        if (json)
            args.push_back("--json");
        return runProcess(VELARON_MANIFEST_GENERATOR, args);
    }
};

class MirrorKeyStatementsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        LocalPki::shared().trust();
        shared = new RotatedMirrors;
    }
    static void TearDownTestSuite() { delete shared; }
    // The two releases are published once for the suite, while the mirrors are copied afresh
    // before each test. Tests must therefore change only the mirror copies or files outside
    // releases and site, or later tests would inherit the change.
    void SetUp() override {
        ASSERT_EQ(shared->last.exitCode, 0) << shared->last.standardError << shared->last.standardOutput;
        shared->uploadBoth();
    }
    static inline RotatedMirrors* shared = nullptr;
};

TEST_F(MirrorKeyStatementsTest, OneCopyOfTheReleaseFolderOrTheSiteServesTheWholeRelease) {
    auto& m = *shared;
    EXPECT_TRUE(contains(m.last.standardOutput, "Yüklenecek dizin: " + m.releases.string())) << m.last.standardOutput;
    EXPECT_TRUE(contains(m.last.standardOutput, "Yüklenecek dizin: " + m.site.string())) << m.last.standardOutput;
    // The site holds what the mirrors need, each file where the document names it, and nothing of the earlier
    // release.
    std::set<std::string> expected = {"version.json", "version.json.minisig", "release-keys-2.json",
                                      "release-keys-2.json.minisig", "release-keys-2.json.next.minisig"};
    const auto doc = Json::parse(readFile(m.site / "version.json"));
    const std::string prefix = m.a.url("/imza/");
    // Expected paths come from the document itself: mirror a's address followed by
    // /imza/r2/runtime.zip becomes r2/runtime.zip once the prefix is cut. A component without
    // patches adds only its own file.
    for (const char* component : {"app", "runtime", "driver"}) {
        const auto& entry = doc["platforms"]["linux"][component];
        expected.insert(entry["url"].get<std::string>().substr(prefix.size()));
        for (const auto& patch : entry.value("patches", Json::array()))
            expected.insert(patch["url"].get<std::string>().substr(prefix.size()));
    }
    EXPECT_TRUE(expected.contains("r2/runtime.zip"));
    // Comparing whole sets catches a leftover file as well as a missing one.
    EXPECT_EQ(filesBelow(m.site, m.site), expected);
    EXPECT_EQ(readFile(m.site / "version.json"), readFile(m.releases / "r2/version.json"));

    // Named with the keys the chain starts from, or with the old and the new key as the guide once said.
    for (const auto& keys : {std::vector{m.k1.publicKeyText}, std::vector{m.k1.publicKeyText, m.k2.publicKeyText}}) {
        const auto text = m.check(keys, false);
        EXPECT_EQ(text.exitCode, 0) << text.standardOutput << text.standardError;
        EXPECT_TRUE(
            contains(text.standardOutput, "Bütün adresler aynı imzalı belgeyi sunuyor; bütün dosyalar uyuşuyor."))
            << text.standardOutput;
        const auto report = Json::parse(m.check(keys, true).standardOutput);
        EXPECT_TRUE(report["ok"].get<bool>()) << report.dump(2);
        EXPECT_EQ(report["keysVersion"], 2);
        EXPECT_EQ(report["keyStatement"], "release-keys-2.json");
        for (const auto& address : report["addresses"]) {
            EXPECT_EQ(address["status"], "ok") << address;
            // Holds even when only k1 is given, because statement 2 leads from k1 to k2.
            EXPECT_EQ(address["keyId"], m.k2.keyId);
            EXPECT_EQ(address["keysVersion"], 2);
            // Fatal on purpose, as the next line indexes the first element.
            ASSERT_EQ(address["statements"].size(), 1u) << address;
            EXPECT_EQ(address["statements"][0]["status"], "ok");
        }
        EXPECT_EQ(report["addresses"][0]["statements"][0]["url"], m.a.url("/imza/release-keys-2.json"));
    }
}

TEST_F(MirrorKeyStatementsTest, NamesEveryStatementAComputerWouldMissAndADocumentItWouldRefuse) {
    auto& m = *shared;
    const auto onB = m.b.root() / "imza";
    // A rival statement 2, also signed by k1 but naming k2 and k3. It is kept outside releases and
    // site so that no ordinary upload carries it.
    const auto otherStatement2 = m.work / "other/release-keys-2.json";
    if (!fs::exists(otherStatement2)) {
        fs::create_directories(otherStatement2.parent_path());
        writeStatement(otherStatement2, 2, {&m.k2, &m.k3}, m.k1);
    }
    const struct {
        const char* name;
        std::function<void()> change; // of mirror b
        int address;                  // whose statement is named
        std::string statement;        // its name
        std::string statementStatus;  // as the JSON names it
        std::string documentStatus;   // of mirror b's document
        std::string text;             // in the text report's differences
    } cases[] = {
        {"statement missing",
         [&] {
             // With all three files gone nothing leads from k1 to k2, so the document signed by k2
             // is reported as "signature" too.
             for (const char* suffix : {"", ".minisig", ".next.minisig"})
                 fs::remove(onB / (std::string("release-keys-2.json") + suffix));
         },
         1, "release-keys-2.json", "missing", "signature",
         ": anahtar beyanı release-keys-2.json yok (sunucu release-keys-2.json sunmuyor)"},
        {"statement without its own signature", [&] { fs::remove(onB / "release-keys-2.json.next.minisig"); }, 1,
         "release-keys-2.json", "missing", "signature",
         ": anahtar beyanı release-keys-2.json yok (release-keys-2.json.next.minisig yok)"},
        {"another statement 2, validly signed",
         [&] {
             // Both signatures of the replacement are valid and it still names k2, so the document
             // stays "ok". Only comparison with mirror a reveals the difference.
             for (const char* suffix : {"", ".minisig", ".next.minisig"})
                 fs::copy_file(otherStatement2.string() + suffix, onB / (std::string("release-keys-2.json") + suffix),
                               fs::copy_options::overwrite_existing);
         },
         1, "release-keys-2.json", "changed", "ok",
         ": anahtar beyanı release-keys-2.json başka adreslerin sunduğundan farklı"},
        {"statement changed after signing",
         [&] { writeFile(onB / "release-keys-2.json", readFile(onB / "release-keys-2.json") + " "); }, 1,
         "release-keys-2.json", "refused", "signature", ": anahtar beyanı release-keys-2.json reddedildi ("},
        {"document signed by the retired key", [&] { minisignSign(m.k1, onB / "version.json"); }, 1,
         "release-keys-2.json", "ok", "retired-key",
         ": eski anahtar (belge " + m.k1.keyId +
             " anahtarıyla imzalı; en yeni anahtar sürümü 2 (release-keys-2.json) "
             "bu anahtarı içermiyor, güvenilen: " +
             m.k2.keyId + ")"},
        {"a newer statement on one mirror only", [&] { writeStatement(onB / "release-keys-3.json", 3, {&m.k3}, m.k2); },
         0, "release-keys-3.json", "missing", "retired-key",
         ": anahtar beyanı release-keys-3.json yok (sunucu release-keys-3.json sunmuyor)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from complete mirrors, so files removed by one case are back for the
        // next and changes don't add up.
        m.uploadBoth();
        c.change();
        // A change may write new files after the upload set its permissions. One that nginx's
        // workers couldn't read would produce a different failure from the one under test.
        run("chmod", {"-R", "a+rX", m.b.root().string()});
        const auto text = m.check({m.k1.publicKeyText}, false);
        EXPECT_EQ(text.exitCode, 1) << text.standardOutput << text.standardError;
        EXPECT_TRUE(contains(text.standardOutput, c.text)) << text.standardOutput;
        const auto json = m.check({m.k1.publicKeyText}, true);
        EXPECT_EQ(json.exitCode, 1);
        const auto report = Json::parse(json.standardOutput);
        EXPECT_FALSE(report["ok"].get<bool>());
        // Without this flag, a report that omits the statement would pass, since the loop would
        // compare nothing.
        bool named = false;
        for (const auto& statement : report["addresses"][c.address]["statements"])
            if (statement["name"] == c.statement) {
                EXPECT_EQ(statement["status"], c.statementStatus) << statement;
                named = true;
            }
        EXPECT_TRUE(named) << report.dump(2);
        // Index 1 is mirror b whatever c.address says. In the last case statement 3 exists only on
        // b, so it is missing at address 0, while b's document, signed by k2, becomes
        // "retired-key" because statement 3 names only k3.
        EXPECT_EQ(report["addresses"][1]["status"], c.documentStatus) << report.dump(2);
    }
}

} // namespace
