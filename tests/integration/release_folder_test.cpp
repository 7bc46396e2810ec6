// `--release` run as the real program on a folder of releases, with keys made by the real minisign tool: the key
// chain taken through two rotations, signatures the computers would refuse, paths, links, the minisign it runs,
// and every mode's --help.
#include "core/install/process.h"
#include "core/release/minisign.h"
#include "support/minisign_tool.h"
#include "support/program.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <unistd.h>

using namespace velaron;
using namespace velaron::testing;
namespace fs = std::filesystem;

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Every file below `root` with its content, to prove that a refusal wrote nothing.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    // Directories are recorded as "/" so that an empty folder left behind also shows as a
    // difference. The link test comes first because is_regular_file() follows links: a link to a
    // file would otherwise be recorded by its target's bytes, and turning a file into a link to
    // equal content would go unseen.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        files[entry.path().lexically_relative(root).string()] =
            entry.is_symlink() ? "-> " + fs::read_symlink(entry.path()).string()
                               : (entry.is_regular_file() ? readFile(entry.path()) : "/");
    return files;
}

class ReleaseFolderTest : public ::testing::Test {
protected:
    // The three pairs are made once and shared by the tests of the suite, which only read them.
    // Names count from 1 and the vector from 0: "key1" is keys[0], "key3" is keys[2].
    static void SetUpTestSuite() {
        keyDir = new TempDir;
        for (int i = 1; i <= 3; ++i)
            keys.push_back(makeMinisignKeyPair(keyDir->path(), "key" + std::to_string(i)));
    }
    static void TearDownTestSuite() {
        keys.clear();
        delete keyDir;
    }

    // A release's files as a publisher puts them in its folder: a runtime zipped with its top folder, a jar, a
    // driver; `seed` makes each release's own.
    void stage(const std::string& name, unsigned seed) {
        // The source tree lies beside `releases`, not in it, so the unpacked runtime is not among
        // the release's files.
        const auto folder = releases / name;
        fs::create_directories(folder);
        const auto tree = dir / ("tree-" + name);
        writeFile(tree / "jre/bin/java", "java " + std::to_string(seed) + "\n");
        // zip runs from inside the tree so that entry names start at "jre/", which is what
        // --runtime-exec jre/bin/java in options() expects. A failed ASSERT here leaves only
        // stage(), not the test that called it.
        const auto zip = runProcess(
            "sh", {"-c", "cd '" + tree.string() + "' && zip -qry '" + (folder / "runtime.zip").string() + "' jre"});
        ASSERT_EQ(zip.exitCode, 0) << zip.standardError;
        writeFile(folder / "app/signer.jar", randomBytes(2048, seed));
        // The shift by 100 gives the driver another seed than the jar, so the two do not share
        // their random bytes within a release.
        writeFile(folder / "drivers/driver.so", randomBytes(1024, seed + 100));
    }

    // Tests edit this list by position: the release root is at index 1, and "--key" with its value
    // at 4 and 5. A new option belongs after those, or the rotation cases must be adjusted. The
    // key is always the first one, whichever key signs.
    std::vector<std::string> options(const std::string& name, const std::vector<std::string>& extra) const {
        std::vector<std::string> args = {"--release",      releases.string(),
                                         "--current",      name,
                                         "--key",          keys[0].publicKeyText,
                                         "--os",           "linux",
                                         "--base-url",     "https://dagitim.velaron.example/imza/" + name,
                                         "--app",          "app/signer.jar",
                                         "--runtime",      "runtime.zip",
                                         "--runtime-exec", "jre/bin/java",
                                         "--driver",       "drivers/driver.so"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    ProcessResult publish(const std::string& name, const std::vector<std::string>& extra = {}) const {
        return runProcess(VELARON_MANIFEST_GENERATOR, options(name, extra));
    }
    // `key` counts from 1 as the key names do: signedWith(2) gives the secret file of keys[1].
    std::vector<std::string> signedWith(int key) const { return {"--sign", keys[key - 1].secretKeyFile.string()}; }

    // Statement `version` naming key `version`, signed by the key before it and by its own, as the guide says.
    void rotate(int version) {
        const auto file = releases / ("release-keys-" + std::to_string(version) + ".json");
        const auto written = runProcess(VELARON_MANIFEST_GENERATOR,
                                        {"--key-statement", "--keys-version", std::to_string(version), "--key",
                                         keys[version - 1].publicKeyText, "--output", file.string()});
        ASSERT_EQ(written.exitCode, 0) << written.standardError;
        if (version > 2) { // the set it replaces is named, so the publisher knows which key signs first
            EXPECT_TRUE(contains(written.standardOutput, "Sürüm " + std::to_string(version - 1) + " anahtarları (" +
                                                             "release-keys-" + std::to_string(version - 1) +
                                                             ".json): " + keys[version - 2].keyId + "."))
                << written.standardOutput;
        }
        minisignSign(keys[version - 1], file);
        fs::rename(file.string() + ".minisig", file.string() + ".next.minisig");
        minisignSign(keys[version - 2], file);
    }

    // Checks in this process, through the library, with a list of exactly one key. It thus shows
    // which key signed the document, not merely that some known key did. `key` counts from 1.
    void verifiesWith(const fs::path& document, int key) const {
        EXPECT_NO_THROW(verifyMinisign(readFile(document), readFile(document.string() + ".minisig"),
                                       {parseMinisignPublicKey(keys[key - 1].publicKeyText)}))
            << document;
    }

    static inline TempDir* keyDir = nullptr;
    static inline std::vector<MinisignKeyPair> keys;
    TempDir dir;
    // Initialised from `dir`, so it has to stay declared after it: members are built in the order
    // of their declaration.
    fs::path releases = dir / "releases";
};

TEST_F(ReleaseFolderTest, RotationFromKeyOneToThreeVerifiesEachReleaseWithTheKeysOfItsTime) {
    stage("r1", 1);
    const auto first = publish("r1", signedWith(1));
    ASSERT_EQ(first.exitCode, 0) << first.standardError;
    // Which keys are accepted for a release depends on whether it was published before or after a
    // statement, so release and statement are kept apart in time.
    nextSecond();
    rotate(2);
    nextSecond();
    stage("r2", 2);
    // --key names the keys the chain starts from; r1 is proven with them, r2 is signed with the key of statement 2.
    const auto second = publish("r2", signedWith(2));
    ASSERT_EQ(second.exitCode, 0) << second.standardError;
    EXPECT_TRUE(contains(second.standardOutput,
                         "Anahtar zinciri: " + keys[1].keyId + " (anahtar sürümü 2, release-keys-2.json).\n"))
        << second.standardOutput;
    EXPECT_TRUE(contains(second.standardOutput, "1 önceki sürüm doğrulandı: r1.")) << second.standardOutput;
    nextSecond();
    rotate(3);
    nextSecond();
    stage("r3", 3);
    const auto third = publish("r3", signedWith(3));
    ASSERT_EQ(third.exitCode, 0) << third.standardError;
    // Earlier releases are listed newest first. Both pass although neither carries the key in
    // force now: r1 is held against key 1 and r2 against key 2.
    EXPECT_TRUE(contains(third.standardOutput, "2 önceki sürüm doğrulandı: r2, r1.")) << third.standardOutput;
    verifiesWith(releases / "r1/version.json", 1);
    verifiesWith(releases / "r2/version.json", 2);
    verifiesWith(releases / "r3/version.json", 3);
    // One folder to upload: the newest document and its signature beside the statements.
    EXPECT_EQ(readFile(releases / "version.json"), readFile(releases / "r3/version.json"));
    verifiesWith(releases / "version.json", 3);

    // Puts a space before the "keysVersion" name. The JSON still means the same, but its bytes
    // differ from the signed ones, so a refusal can only come from the signature check and not
    // from parsing.
    const auto damageStatement = [](const fs::path& folder) {
        auto text = readFile(folder / "release-keys-2.json");
        text.replace(text.find("\"keysVersion\""), 1, " \"");
        writeFile(folder / "release-keys-2.json", text);
    };
    const struct {
        const char* name;
        // Applied to the case's own copy of the folder. It does nothing where the mistake lies in
        // the key given on the command line.
        std::function<void(const fs::path&)> change;
        // Either the signing key or another starting key. Key 3 as the start fails at statement 2
        // already, because that one is signed by keys 1 and 2 only.
        std::vector<std::string> extra;
        // Compared as the beginning of standard error, so a text may stop before details that the
        // case does not fix.
        std::string error;
    } cases[] = {
        {"signed with the first key, dropped two statements ago", [](const fs::path&) {}, signedWith(1),
         "HATA: İmza anahtarı " + keys[0].keyId +
             " en yeni anahtar beyanında (release-keys-3.json, anahtar sürümü 3) yok; o beyanı alan bilgisayarlar bu "
             "imzayı reddeder. Beyanın anahtarlarından biriyle imzalayın: " +
             keys[2].keyId + ". Hiçbir dosya yazılmadı.\n"},
        {"signed with the key statement 3 dropped", [](const fs::path&) {}, signedWith(2),
         "HATA: İmza anahtarı " + keys[1].keyId + " en yeni anahtar beyanında (release-keys-3.json"},
        {"today's key named as the start of the chain",
         [](const fs::path&) {},
         {"--key", keys[2].publicKeyText},
         "HATA: Anahtar beyanı release-keys-2.json doğrulanamadı: "},
        {"a statement changed after it was signed", damageStatement, signedWith(3),
         "HATA: Anahtar beyanı release-keys-2.json doğrulanamadı: "},
        {"a statement without its own signature",
         [](const fs::path& folder) { fs::remove(folder / "release-keys-3.json.next.minisig"); }, signedWith(3),
         "HATA: Anahtar beyanı release-keys-3.json doğrulanamadı: imza dosyası release-keys-3.json.next.minisig yok."},
        {"an earlier release signed with a key trusted only later",
         [&](const fs::path& folder) { minisignSign(keys[1], folder / "r1/version.json"); }, signedWith(3),
         "HATA: Önceki sürüm \"r1\" doğrulanamadı: imzalayan anahtar " + keys[1].keyId +
             " yayımlandığı zaman güvenilen anahtarlar arasında değil; o zamanki anahtarlar: " + keys[0].keyId +
             " (anahtar sürümü 1, --key).\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir copy;
        const auto folder = copy / "releases";
        // Each case starts from the intact three releases, so the damage done by one cannot cause
        // the refusal expected in the next.
        fs::copy(releases, folder, fs::copy_options::recursive);
        c.change(folder);
        // Taken after the case's own change, so a difference found later was made by the program.
        const auto before = snapshot(folder);
        auto args = options("r3", c.extra);
        args[1] = folder.string();
        // options() put the first key at 4 and 5, while the case's key stands at the end. If both
        // stayed, the chain could still start from key 1, which signed statement 2.
        if (c.extra.size() == 2 && c.extra[0] == "--key") // in place of the first key, not beside it
            args.erase(args.begin() + 4, args.begin() + 6);
        const auto result = runProcess(VELARON_MANIFEST_GENERATOR, args);
        EXPECT_EQ(result.exitCode, 1) << result.standardOutput;
        EXPECT_TRUE(result.standardError.starts_with(c.error)) << result.standardError;
        // Refused before anything was written: the folder is as it was, signature and all.
        EXPECT_EQ(snapshot(folder), before);
    }
}

TEST_F(ReleaseFolderTest, TakesComponentPathsInsideTheReleaseFolderOnly) {
    stage("r1", 1);
    // Absolute and normalised because the expected message for an outside path quotes the folder
    // in this form.
    const auto folder = fs::absolute(releases / "r1").lexically_normal();
    const struct {
        const char* name;
        std::string app;
        // A path outside the folder ends with 2, as a wrong argument, where the refusals in the
        // other tests end with 1.
        int exitCode;
        // The last case comes back to the very jar that is accepted elsewhere, yet is refused: a
        // relative path may not climb out of the release folder even if it returns. The absolute
        // one with ".." passes because it stays inside.
        std::string error;
    } cases[] = {
        {"relative", "app/signer.jar", 0, ""},
        {"absolute, inside", (folder / "app/signer.jar").string(), 0, ""},
        {"absolute, spelled with ..", (folder / "app/../app/signer.jar").string(), 0, ""},
        {"absolute, outside", (dir / "signer.jar").string(), 2,
         "HATA: --app \"" + (dir / "signer.jar").string() + "\" " + folder.string() + " dizininin içinde olmalı.\n"},
        {"relative, leaving it", "../r1/app/signer.jar", 2,
         "HATA: --app \"../r1/app/signer.jar\" r1 dizininin içinde olmalı.\n"},
    };
    // The outside jar exists, so it is refused for its place and not for being absent.
    writeFile(dir / "signer.jar", "outside");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A dry run prints the document instead of writing it, which is where the URL is looked
        // for below, and the cases can share one staged release.
        auto args = options("r1", {"--dry-run"});
        // Replaces the value that follows "--app", wherever options() has placed it.
        args[std::find(args.begin(), args.end(), "--app") - args.begin() + 1] = c.app;
        const auto result = runProcess(VELARON_MANIFEST_GENERATOR, args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.standardError;
        if (c.exitCode == 0) // published at its place in the release folder, whichever way it was named
            EXPECT_TRUE(
                contains(result.standardOutput, "\"url\": \"https://dagitim.velaron.example/imza/r1/app/signer.jar\""))
                << result.standardOutput;
        else
            EXPECT_TRUE(result.standardError.starts_with(c.error)) << result.standardError;
    }
}

TEST_F(ReleaseFolderTest, RefusesComponentFilesThatAreLinks) {
    // The link targets are real and readable, so the refusal cannot be put down to a dangling
    // link.
    writeFile(dir / "elsewhere/app/signer.jar", randomBytes(2048, 9));
    const struct {
        const char* name;
        std::function<void(const fs::path&)> link;
    } cases[] = {
        {"a linked jar",
         [&](const fs::path& r) {
             fs::remove(r / "app/signer.jar");
             fs::create_symlink(dir / "elsewhere/app/signer.jar", r / "app/signer.jar");
         }},
        {"a jar below a linked folder",
         [&](const fs::path& r) {
             // Here signer.jar itself is a regular file and only its parent is a link: looking at
             // the last part of the path alone would let it through.
             fs::remove_all(r / "app");
             fs::create_directory_symlink(dir / "elsewhere/app", r / "app");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Also clears the link left by the case before. Otherwise stage() would write the new jar
        // through it into "elsewhere".
        fs::remove_all(releases);
        stage("r1", 1);
        c.link(releases / "r1");
        const auto result = publish("r1", signedWith(1));
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.standardError, "HATA: --app \"app/signer.jar\" bir bağlantı ya da bağlantı olan bir dizinin "
                                        "altında; r1 sürümünün dosyaları o dizinde gerçek dosyalar olmalı.\n");
        EXPECT_FALSE(fs::exists(releases / "r1/version.json"));
    }
    // An earlier release's file below a linked folder is not the file that was published there.
    fs::remove_all(releases);
    stage("r1", 1);
    ASSERT_EQ(publish("r1", signedWith(1)).exitCode, 0);
    // The jar's bytes stay the same and can still be read through the link, so comparing content
    // would not notice the move. The file is expected to be reported as missing.
    fs::rename(releases / "r1/app", dir / "moved-app");
    fs::create_directory_symlink(dir / "moved-app", releases / "r1/app");
    nextSecond();
    stage("r2", 2);
    const auto result = publish("r2", signedWith(1));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(
        result.standardError.starts_with("HATA: Önceki sürüm \"r1\" doğrulanamadı: linux.app dosyası klasörde yok"))
        << result.standardError;
}

// Restores the test's working folder.
struct WorkingFolder {
    // `saved` is initialised before the body changes the folder, so it holds the old one. The
    // destructor goes back there on an early return too, before the fixture removes its temporary
    // folder.
    explicit WorkingFolder(const fs::path& folder) : saved(fs::current_path()) { fs::current_path(folder); }
    ~WorkingFolder() { fs::current_path(saved); }
    fs::path saved;
};

TEST_F(ReleaseFolderTest, RunsMinisignFromAbsolutePathEntriesOnly) {
    // A minisign planted where an empty or relative PATH entry points would see the key's path and password.
    const auto work = dir / "work";
    const auto marker = dir / "planted-ran";
    // The first is reached through "" or ".", the second through "tools", each resolved against
    // the working folder.
    for (const auto& place : {work / "minisign", work / "tools/minisign"}) {
        writeFile(place, "#!/bin/sh\necho \"$@\" > '" + marker.string() + "'\n");
        // Without the execute permission a PATH search would pass over the files, and the missing
        // marker would prove nothing.
        fs::permissions(place, fs::perms::owner_all);
    }
    // The child process inherits this folder, which makes the relative entries below point at the
    // planted scripts.
    const WorkingFolder inWork(work);
    // An empty entry, as in a leading ":" or a "::", means the current folder by POSIX rules. The
    // absolute entries leave the real minisign to be found.
    for (const std::string path : {":/usr/bin:/bin", "/usr/bin::/bin", ".:/usr/bin:/bin", "tools:/usr/bin:/bin"}) {
        SCOPED_TRACE(path);
        fs::remove(marker);
        fs::remove_all(releases);
        stage("r1", 1);
        // Called directly because publish() has no way to pass an environment. Only the child gets
        // this PATH.
        const auto result = runProgram(VELARON_MANIFEST_GENERATOR, options("r1", signedWith(1)),
                                       std::chrono::seconds(60), {{"PATH", path}});
        // Signing has to succeed as well: the unusable entries are skipped and the search goes on,
        // rather than the whole PATH being refused.
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        EXPECT_FALSE(fs::exists(marker));
        verifiesWith(releases / "r1/version.json", 1);
    }
}

TEST_F(ReleaseFolderTest, EveryModeAnswersHelpWithItsOptions) {
    const struct {
        // --release takes its folder as a value, so its case gives one before asking for help. A
        // bare --help answers with the usage of --version-manifest.
        std::vector<std::string> args;
        std::string usage;
        std::vector<std::string> options;
    } cases[] = {
        {{"--help"}, "Kullanım: velaron-manifest --version-manifest ", {"--os", "--app-previous", "--output"}},
        {{"--version-manifest", "--help"},
         "Kullanım: velaron-manifest --version-manifest ",
         {"--base-url", "--runtime-exec", "--rollout", "--expires-days"}},
        {{"--release", "r", "--help"},
         "Kullanım: velaron-manifest --release ",
         {"--current", "--keys-version", "--patch-from-last", "--sign", "--site", "--dry-run"}},
        {{"--key-statement", "--help"}, "Kullanım: velaron-manifest --key-statement ", {"--keys-version", "--output"}},
        {{"--check-mirrors", "--help"},
         "Kullanım: velaron-manifest --check-mirrors ",
         {"--key", "--keys-version", "--full", "--json"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const auto result = runProcess(VELARON_MANIFEST_GENERATOR, c.args);
        EXPECT_EQ(result.exitCode, 0);
        // The usage goes to standard error even though it was asked for and the exit code is 0.
        EXPECT_TRUE(result.standardError.starts_with(c.usage)) << result.standardError;
        for (const auto& option : c.options)
            EXPECT_TRUE(contains(result.standardError, option)) << option;
    }
}

} // namespace
