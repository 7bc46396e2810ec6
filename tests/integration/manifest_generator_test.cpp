// The publisher's generator, run as the real program; its output must be what the updater accepts.
#include "core/digest.h"
#include "core/install/process.h"
#include "core/release/manifest.h"
#include "core/release/release_freshness.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <optional>

using namespace velaron;
using namespace velaron::testing;

namespace {

// Runs the manifest generator as a child process on small files in a temporary folder, then judges
// it by its exit code, its standard error and the JSON file it leaves behind. generate() supplies
// the options common to the runs and a test appends its own, so one test can run the generator
// several times against the same output file and watch it being updated. Accepted output is read
// back with VersionManifest::parse and compared with digests and sizes taken from the input files.
// Refusals are compared with the Turkish message, and the output must then be absent or unchanged.
// The zip, zstd and jlink tools have to be installed on the machine.
class ManifestGeneratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These nine characters are counted on elsewhere: one test expects an app size of 9, and
        // the patch test writes the same text to another jar to get an equal digest. Change them
        // together.
        writeFile(dir / "signer.jar", "jar bytes");
        // Both executables are packed so that one archive serves the runs that name jre/bin/java
        // and the Windows run that names jre/bin/java.exe. They share the top folder jre, since
        // the generator refuses a runtime without a single top folder.
        makeZip("runtime.zip", {"jre/bin/java", "jre/bin/java.exe"});
        writeFile(dir / "driver.so", "driver");
    }

    // A zip archive made by the real zip tool, holding the given files (each with a line of content).
    void makeZip(const std::string& name, const std::vector<std::string>& files) {
        // Each archive gets its own source tree, runtime.zip being packed from runtime.zip.tree,
        // so files of one archive do not slip into another. The tree stays on disk, so a second
        // call with the same name would pack the earlier files too.
        const auto tree = dir / (name + ".tree");
        // The content depends only on the file's path. Two archives made from the same list
        // therefore unpack to the same tree, which the duplicate runtime row of the patch test
        // needs.
        for (const auto& file : files)
            writeFile(tree / file, file + "\n");
        // The cd makes zip store paths relative to the tree, as in jre/bin/java; without it the
        // entries would carry the temporary folder's path. The paths stand in single quotes, so
        // they must not contain one themselves.
        const auto result =
            runProcess("sh", {"-c", "cd '" + tree.string() + "' && zip -q -r '" + (dir / name).string() + "' ."});
        // A fatal assertion leaves only the function it stands in. When it fails during SetUp,
        // GoogleTest skips the test body, but a test that calls makeZip itself carries on after
        // the failure is recorded.
        ASSERT_EQ(result.exitCode, 0) << result.standardError;
    }

    // No --os is given here, so each caller must add it; the row that leaves it out expects exit
    // code 2.
    ProcessResult generate(std::vector<std::string> extra) {
        std::vector<std::string> args = {"--version-manifest",
                                         "--base-url",
                                         "https://dagitim.velaron.example/imza/",
                                         "--app",
                                         (dir / "signer.jar").string(),
                                         "--runtime",
                                         (dir / "runtime.zip").string(),
                                         "--runtime-exec",
                                         "jre/bin/java",
                                         "--output",
                                         output.string()};
        // The extra options go last because tests repeat options already in the list, such as
        // --runtime, --app or --base-url, and rely on the later value winning. With --runtime-exec
        // jre/bin/java.exe appended, the earlier jre/bin/java no longer counts.
        args.insert(args.end(), extra.begin(), extra.end());
        return runProcess(VELARON_MANIFEST_GENERATOR, args);
    }

    TempDir dir;
    // Members are initialised in the order they are declared, so this must stay below dir, whose
    // path it uses. The generator is the one to create the file: nothing exists here until a run
    // succeeds.
    std::filesystem::path output = dir / "version.json";
};

TEST_F(ManifestGeneratorTest, WritesWhatTheUpdaterAccepts) {
    const auto result =
        generate({"--os", "linux", "--app-id", "2.1.0", "--app-file", "app/signer.jar", "--runtime-id", "17.0.15",
                  "--driver", (dir / "driver.so").string(), "--driver-file", "drivers/driver.so"});
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    // The raw text is kept beside the parsed form because the last check is about layout, which
    // parsing would lose. That check calls rfind with position 0, which can match only at the very
    // start, so it tests a prefix and leaves the rest of the document open.
    const auto text = readFile(output);
    const auto manifest = VersionManifest::parse(text);
    const auto& release = manifest.releaseFor("linux");
    EXPECT_EQ(release.app.id, "2.1.0");
    // The address is the base URL followed by the jar's own file name. --app-file does not affect
    // it: app/signer.jar turns up only in the file field.
    EXPECT_EQ(release.app.url, "https://dagitim.velaron.example/imza/signer.jar");
    EXPECT_EQ(release.app.size, 9);
    EXPECT_EQ(release.app.sha256, sha256File(dir / "signer.jar"));
    EXPECT_EQ(release.app.file, "app/signer.jar");
    EXPECT_EQ(release.runtime.executable, "jre/bin/java");
    EXPECT_EQ(release.runtime.size, static_cast<std::int64_t>(std::filesystem::file_size(dir / "runtime.zip")));
    // Always there, so that a later release can patch this runtime (the end-to-end patch test shows a client
    // records the same seal).
    ASSERT_TRUE(release.runtime.seal);
    EXPECT_EQ(release.runtime.seal->size(), 64u);
    ASSERT_TRUE(release.driver);
    EXPECT_EQ(release.driver->file, "drivers/driver.so");
    // Two-blank indentation, schemaVersion first.
    EXPECT_EQ(text.rfind("{\n  \"schemaVersion\": 1,\n  \"platforms\": {\n    \"linux\": {\n      \"app\": {\n", 0), 0u)
        << text;
}

// The platforms are added as windows, macos, linux on purpose. Sorted keys would read linux,
// macos, windows, so the expected list fails if either the generator or the Json type reorders
// them.
TEST_F(ManifestGeneratorTest, UpdatesOnlyTheGivenPlatformAndKeepsTheOrder) {
    ASSERT_EQ(generate({"--os", "windows", "--runtime-exec", "jre/bin/java.exe"}).exitCode, 0);
    ASSERT_EQ(generate({"--os", "macos"}).exitCode, 0);
    ASSERT_EQ(generate({"--os", "linux"}).exitCode, 0);
    const auto before = Json::parse(readFile(output));

    // The jar changes before the macos run alone. Had the generator recomputed the other platforms
    // from the files it was given, their digests would change as well and the two whole-object
    // comparisons below would fail.
    writeFile(dir / "signer.jar", "a newer jar");
    ASSERT_EQ(generate({"--os", "macos", "--app-id", "3"}).exitCode, 0);
    const auto after = Json::parse(readFile(output));

    std::vector<std::string> keys;
    for (const auto& [key, value] : after["platforms"].items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"windows", "macos", "linux"}));
    EXPECT_EQ(after["platforms"]["windows"], before["platforms"]["windows"]);
    EXPECT_EQ(after["platforms"]["linux"], before["platforms"]["linux"]);
    EXPECT_EQ(after["platforms"]["macos"]["app"]["id"], "3");
    EXPECT_EQ(after["platforms"]["macos"]["app"]["sha256"], sha256File(dir / "signer.jar"));
}

// The rows share one temporary folder and no run before them succeeds, so the output must be
// missing after each row. A row that wrote it would make the rows after it fail too.
TEST_F(ManifestGeneratorTest, RefusesBadInputAndWritesNothing) {
    struct {
        const char* name;
        std::vector<std::string> args;
        // 1 is expected where a value is refused, 2 where the required option is missing.
        int exitCode;
        std::string error;
    } cases[] = {
        {"missing file",
         {"--os", "linux", "--app", (dir / "yok.jar").string()},
         1,
         "HATA: Dosya bulunamadı: " + (dir / "yok.jar").string() + "\n"},
        {"unsafe relative path",
         {"--os", "linux", "--app-file", "../disari.jar"},
         1,
         "HATA: Üretilen version.json güncelleyici tarafından reddedilir: platforms.linux.app.file üst dizine "
         "çıkan \"..\" segmenti içeremez (bulunan: \"../disari.jar\").\n"},
        {"absolute runtime path",
         {"--os", "linux", "--runtime-exec", "/usr/bin/java"},
         1,
         "HATA: Üretilen version.json güncelleyici tarafından reddedilir: platforms.linux.runtime.executable göreli "
         "bir yol olmalı; \"/\" veya \"\\\" ile başlayamaz (bulunan: \"/usr/bin/java\").\n"},
        {"plain http base",
         {"--os", "linux", "--base-url", "http://dagitim.velaron.example"},
         1,
         "HATA: --base-url bir https adresi olmalı (bulunan: \"http://dagitim.velaron.example\").\n"},
        {"no platform key", {}, 2, "HATA: --os seçeneği gerekli.\n"},
    };
    for (const auto& c : cases) {
        const auto result = generate(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name;
        // Only the beginning is compared, so a message may be followed by further text. If the
        // program prints less than expected, substr returns the shorter string and the comparison
        // still fails.
        EXPECT_EQ(result.standardError.substr(0, c.error.size()), c.error) << c.name;
        EXPECT_FALSE(std::filesystem::exists(output)) << c.name;
    }
}

TEST_F(ManifestGeneratorTest, WritesPublishedAndExpires) {
    using namespace std::chrono;
    // The document's times are compared as whole seconds, so the clock is cut down to match.
    // Unrounded, a start at 10.7 s would seem later than a document published in that same second
    // and stamped 10 s, and the lower bound would fail.
    const auto now = [] { return floor<seconds>(system_clock::now()); };

    const auto before = now();
    ASSERT_EQ(generate({"--os", "linux"}).exitCode, 0);
    const auto after = now();
    auto doc = Json::parse(readFile(output));
    const auto published = parseRfc3339Utc(doc["published"].get<std::string>());
    // An unreadable time gives an empty optional, so the test must stop here before the value is
    // dereferenced below.
    ASSERT_TRUE(published) << doc["published"];
    EXPECT_GE(*published, before);
    EXPECT_LE(*published, after);
    // Signing clients require an end: 30 days unless told otherwise.
    EXPECT_EQ(parseRfc3339Utc(doc["expires"].get<std::string>()), *published + days(30));
    EXPECT_EQ(VersionManifest::parse(readFile(output)).published, doc["published"].get<std::string>());

    // The bounds a signing client accepts, both ends.
    for (const int validDays : {1, 366}) {
        ASSERT_EQ(generate({"--os", "linux", "--expires-days", std::to_string(validDays)}).exitCode, 0);
        doc = Json::parse(readFile(output));
        const auto republished = parseRfc3339Utc(doc["published"].get<std::string>());
        ASSERT_TRUE(republished);
        // Equality is allowed because two runs can fall within the same second. A strict
        // comparison would fail on a fast machine.
        EXPECT_GE(*republished, *published);
        EXPECT_EQ(parseRfc3339Utc(doc["expires"].get<std::string>()), *republished + days(validDays));
        const auto checked = checkFreshness(doc["published"].get<std::string>(), doc["expires"].get<std::string>(),
                                            std::nullopt, *republished);
        EXPECT_EQ(checked, *republished);
    }
    // The times follow the platforms, after what older readers know.
    std::vector<std::string> keys;
    // items() walks the object in the order of the document, so this list shows where the
    // generator placed each key.
    for (const auto& [key, value] : doc.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"schemaVersion", "platforms", "published", "expires"}));
}

// The rows run in order on one output file and depend on it. The first creates the document, later
// ones overwrite the share, and the refused ones need an earlier document to prove that it was
// left alone. A refused row moved to the front would have no such document.
TEST_F(ManifestGeneratorTest, RolloutNamesTheShareOfComputersAndCanBeWidened) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string error;
        // Empty for the rows that must be refused; the loop uses this to choose between the two
        // sets of checks.
        std::optional<int> share; // as the updater reads it
    } cases[] = {
        {"a first share", {"--rollout", "5"}, 0, "", 5},
        {"widened", {"--rollout", "50"}, 0, "", 50},
        {"zero", {"--rollout", "0"}, 0, "", 0},
        {"every computer", {"--rollout", "100"}, 0, "", 100},
        {"without the option: every computer", {}, 0, "", 100},
        {"above a hundred",
         {"--rollout", "101"},
         1,
         "HATA: --rollout 0 ile 100 arasında bir yüzde olmalı (bulunan: \"101\").\n",
         std::nullopt},
        {"negative",
         {"--rollout", "-5"},
         1,
         "HATA: --rollout 0 ile 100 arasında bir yüzde olmalı (bulunan: \"-5\").\n",
         std::nullopt},
        {"with a percent sign",
         {"--rollout", "10%"},
         1,
         "HATA: --rollout 0 ile 100 arasında bir yüzde olmalı (bulunan: \"10%\").\n",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--os", "linux"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The first row finds no document yet, so the empty text stands in for it.
        const std::string before = std::filesystem::exists(output) ? readFile(output) : "";
        const auto result = generate(args);
        EXPECT_EQ(result.exitCode, c.exitCode);
        // The whole text is compared, so a successful run must print nothing to standard error.
        EXPECT_EQ(result.standardError, c.error);
        if (!c.share) {
            EXPECT_EQ(readFile(output), before); // left as it was
            continue;
        }
        const auto doc = Json::parse(readFile(output));
        // The key is written only when the option is given. The row without it comes after one
        // that stored 100, so the key must also disappear from an existing platform entry; the
        // parser then reads the missing key as 100.
        EXPECT_EQ(doc["platforms"]["linux"].contains("rollout"), !c.args.empty());
        EXPECT_EQ(VersionManifest::parse(readFile(output)).releaseFor("linux").rollout, *c.share);
    }
}

TEST_F(ManifestGeneratorTest, RefusesToPublishEarlierThanTheExistingDocument) {
    ASSERT_EQ(generate({"--os", "linux"}).exitCode, 0);
    auto doc = Json::parse(readFile(output));
    // The far future date makes any real clock look late, so the next run is refused whatever day
    // the test runs on.
    doc["published"] = "2999-01-01T00:00:00Z"; // written on a machine whose clock ran far ahead
    writeFile(output, doc.dump(2));
    const auto result = generate({"--os", "windows"});
    EXPECT_EQ(result.exitCode, 1);
    const std::string start = "HATA: Mevcut version.json daha sonraki bir zamanda yayımlanmış (\"published\": "
                              "2999-01-01T00:00:00Z, şimdi ";
    const std::string end = "); daha eski zamanlı bir belgeyi istemciler reddeder. Bilgisayarın saatini "
                            "denetleyin.\n";
    // The message holds the current time, which cannot be known beforehand, so it is checked in
    // three pieces. A time such as 2999-01-01T00:00:00Z takes 20 characters. The size is asserted
    // first because substr throws when its start lies past the end of the string.
    ASSERT_EQ(result.standardError.size(), start.size() + 20 + end.size()) << result.standardError;
    EXPECT_EQ(result.standardError.substr(0, start.size()), start);
    EXPECT_TRUE(parseRfc3339Utc(result.standardError.substr(start.size(), 20))) << result.standardError;
    EXPECT_EQ(result.standardError.substr(start.size() + 20), end);
    EXPECT_EQ(Json::parse(readFile(output)), doc); // left as it was
}

TEST_F(ManifestGeneratorTest, RefusesARuntimeNoClientCouldStart) {
    // The top folder is jre17 while generate() names jre/bin/java, so the default executable is
    // not in this archive although a file with the same ending is.
    makeZip("jre17.zip", {"jre17/bin/java", "jre17/lib/modules"});
    // Ten characters, the length the expected message reports.
    writeFile(dir / "not-a-zip.zip", "zip bytes!");
    const auto jre17 = (dir / "jre17.zip").string();
    // A link stored by zip -y that points out of the runtime: every client would refuse it before unpacking.
    std::filesystem::create_directories(dir / "linked/jre/bin");
    // The executable is present, so this archive can be refused only for its link and not for a
    // missing jre/bin/java.
    writeFile(dir / "linked/jre/bin/java", "java\n");
    std::filesystem::create_symlink("/etc/passwd", dir / "linked/jre/bin/passwd");
    const auto linked = (dir / "linked.zip").string();
    // With -y zip stores the link itself. Without it zip would follow the link and pack the
    // target's content as an ordinary file, and the row would have no link to refuse.
    ASSERT_EQ(
        runProcess("sh", {"-c", "cd '" + (dir / "linked").string() + "' && zip -qry '" + linked + "' jre"}).exitCode,
        0);
    struct {
        const char* name;
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {"executable under another top folder",
         {"--runtime", jre17},
         "HATA: --runtime-exec \"jre/bin/java\" çalışma ortamı arşivinde yok (" + jre17 +
             "). Arşivdeki benzer dosyalar: jre17/bin/java.\n"},
        {"a folder, not a file",
         {"--runtime", jre17, "--runtime-exec", "jre17/bin"},
         "HATA: --runtime-exec \"jre17/bin\" çalışma ortamı arşivinde bir dizin, dosya değil (" + jre17 + ").\n"},
        {"a link out of the runtime",
         {"--runtime", linked},
         "HATA: --runtime " + linked +
             " istemcilerce reddedilir: Çalışma ortamı arşivi reddedildi: \"jre/bin/passwd\" girdisi mutlak bir "
             "hedefe (\"/etc/passwd\") bağlanıyor. Arşivden hiçbir dosya açılmadı.\n"},
        {"not a zip",
         {"--runtime", (dir / "not-a-zip.zip").string()},
         "HATA: --runtime " + (dir / "not-a-zip.zip").string() + " bir zip arşivi değil: dosya çok kısa (10 bayt)\n"},
        {"expires-days not a number",
         {"--expires-days", "otuz"},
         "HATA: --expires-days 1 ile 366 arasında bir gün sayısı olmalı (bulunan: \"otuz\").\n"},
        {"expires-days zero",
         {"--expires-days", "0"},
         "HATA: --expires-days 1 ile 366 arasında bir gün sayısı olmalı (bulunan: \"0\").\n"},
        {"expires-days past what clients accept",
         {"--expires-days", "367"},
         "HATA: --expires-days 1 ile 366 arasında bir gün sayısı olmalı (bulunan: \"367\").\n"},
        {"expires-days with a unit",
         {"--expires-days", "30d"},
         "HATA: --expires-days 1 ile 366 arasında bir gün sayısı olmalı (bulunan: \"30d\").\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--os", "linux"};
        // The rows about --expires-days leave the runtime of SetUp in place, so the number is the
        // only thing wrong with them.
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = generate(args);
        EXPECT_EQ(result.exitCode, 1) << c.name;
        EXPECT_EQ(result.standardError, c.error) << c.name;
        EXPECT_FALSE(std::filesystem::exists(output)) << c.name;
    }
}

} // namespace

namespace {

TEST_F(ManifestGeneratorTest, WritesPatchesFromPreviousVersionsThatTheZstdToolApplies) {
    std::string previous;
    // 10007 is prime and does not divide 7919, so the 4000 numbers are all different and come in
    // scattered order: i = 1 gives 7919, i = 2 gives 15838 - 10007 = 5831. The largest product is
    // about 31.7 million, well within int.
    for (int i = 0; i < 4000; ++i)
        previous += "class " + std::to_string(i * 7919 % 10007) + " compiled\n";
    writeFile(dir / "old/signer.jar", previous);
    // Dropping the first 1000 bytes gives a second predecessor with its own digest. Both old jars
    // are called signer.jar, so only the digest part of the patch name keeps their patches apart.
    writeFile(dir / "older/signer.jar", previous.substr(1000));
    writeFile(dir / "signer.jar", previous + "one new class\n");
    writeFile(dir / "old-driver.so", "driver 1");
    const auto result = generate({"--os", "linux", "--app-previous", (dir / "old/signer.jar").string(),
                                  "--app-previous", (dir / "older/signer.jar").string(), "--driver",
                                  (dir / "driver.so").string(), "--driver-previous", (dir / "old-driver.so").string()});
    ASSERT_EQ(result.exitCode, 0) << result.standardError;

    // The parsed manifest is a temporary that ends with this statement, so the release is held by
    // value. A reference into it would dangle in the checks below.
    const auto release = VersionManifest::parse(readFile(output)).releaseFor("linux");
    // The table below indexes both lists, so wrong counts must end the test here. The patches are
    // expected in the order in which the previous files were given.
    ASSERT_EQ(release.app.patches.size(), 2u);
    ASSERT_EQ(release.driver->patches.size(), 1u);
    const struct {
        std::filesystem::path previous;
        PatchArtifact patch;
        std::filesystem::path next;
    } cases[] = {
        {dir / "old/signer.jar", release.app.patches[0], dir / "signer.jar"},
        {dir / "older/signer.jar", release.app.patches[1], dir / "signer.jar"},
        {dir / "old-driver.so", release.driver->patches[0], dir / "driver.so"},
    };
    for (const auto& c : cases) {
        // The patch is named after the new file, the first 12 digits of the old file's digest and
        // .zst, giving the form signer.jar.<12 digits>.zst.
        const std::string name = c.next.filename().string() + "." + sha256File(c.previous).substr(0, 12) + ".zst";
        SCOPED_TRACE(name);
        EXPECT_EQ(c.patch.from, sha256File(c.previous));
        EXPECT_EQ(c.patch.url, "https://dagitim.velaron.example/imza/" + name);
        // Beside version.json, described exactly, and zstd's own format: the tool applies it.
        const auto patchFile = dir / name;
        ASSERT_TRUE(std::filesystem::is_regular_file(patchFile));
        EXPECT_EQ(c.patch.size, static_cast<std::int64_t>(std::filesystem::file_size(patchFile)));
        EXPECT_EQ(c.patch.sha256, sha256File(patchFile));
        // The rows all write to the same target, so -f is needed to let zstd replace the result of
        // the row before.
        const auto applied = runProcess("zstd", {"-q", "-d", "-f", "--patch-from=" + c.previous.string(),
                                                 patchFile.string(), "-o", (dir / "applied").string()});
        ASSERT_EQ(applied.exitCode, 0) << applied.standardError;
        EXPECT_EQ(readFile(dir / "applied"), readFile(c.next));
    }
    // The new jar has about 80,000 bytes, so the patch must stay below roughly 8,000. This shows
    // that it draws on the old jar, of which the new one is a copy with one line added.
    EXPECT_LT(release.app.patches[0].size, release.app.size / 10);
}

TEST_F(ManifestGeneratorTest, RefusesPatchesItCannotMake) {
    writeFile(dir / "same.jar", "jar bytes"); // the content of the new jar
    std::filesystem::copy_file(dir / "runtime.zip", dir / "same.zip");
    makeZip("older.zip", {"jre/bin/java"});
    // Packed separately from the same file list as older.zip, so it unpacks to the same tree under
    // another name. Both lack java.exe, which runtime.zip has, so neither equals the new runtime.
    makeZip("older-copy.zip", {"jre/bin/java"});
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {"previous missing",
         {"--app-previous", (dir / "gone.jar").string()},
         "HATA: --app-previous dosyası bulunamadı: " + (dir / "gone.jar").string() + "\n"},
        {"previous equal to the new file",
         {"--app-previous", (dir / "same.jar").string()},
         "HATA: --app-previous " + (dir / "same.jar").string() + " yeni dosyayla aynı; yamaya gerek yok.\n"},
        {"driver patch without a driver", {"--driver-previous", (dir / "same.jar").string()}, ""},
        {"previous runtime missing",
         {"--runtime-previous", (dir / "gone.zip").string()},
         "HATA: --runtime-previous dosyası bulunamadı: " + (dir / "gone.zip").string() + "\n"},
        {"previous runtime that unpacks to the new tree",
         {"--runtime-previous", (dir / "same.zip").string()},
         "HATA: --runtime-previous " + (dir / "same.zip").string() +
             " yeni çalışma ortamıyla aynı; yamaya gerek yok.\n"},
        {"the same previous runtime twice",
         {"--runtime-previous", (dir / "older.zip").string(), "--runtime-previous", (dir / "older-copy.zip").string()},
         "HATA: --runtime-previous " + (dir / "older-copy.zip").string() + " aynı önceki sürüm ikinci kez verildi.\n"},
    };
    for (const auto& c : cases) {
        auto args = c.args;
        // The rows are const, so the options go into a copy. --os is added so that its absence
        // cannot be the reason for the refusal.
        args.insert(args.begin(), {"--os", "linux"});
        const auto result = generate(args);
        EXPECT_NE(result.exitCode, 0) << c.name;
        // An empty error marks the row whose message is checked only by its beginning; the others
        // must match to the last character.
        if (!c.error.empty())
            EXPECT_EQ(result.standardError, c.error) << c.name;
        else
            EXPECT_TRUE(result.standardError.starts_with("HATA: --driver-previous için --driver gerekli.\n")) << c.name;
        EXPECT_FALSE(std::filesystem::exists(output)) << c.name;
    }
}

} // namespace

namespace {

// The JDK the build makes its runtimes with.
std::filesystem::path jlinkTool() {
    // Takes the first entry with 17 in its name that also has bin/jlink, for example
    // java-17-openjdk-amd64. The iteration order is unspecified, so with several matches any of
    // them may be chosen. If the folder itself is missing, the iterator throws.
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/jvm"))
        if (entry.path().filename().string().find("17") != std::string::npos &&
            std::filesystem::exists(entry.path() / "bin/jlink"))
            return entry.path() / "bin/jlink";
    // Reached when no entry matched; the caller asserts on the empty path before it tries to run
    // it.
    return {};
}

TEST_F(ManifestGeneratorTest, RefusesARuntimeTheSignerCouldNotStartFrom) {
    // A runtime made by jlink with java.base alone: it unpacks and starts, but the signer's launch options name
    // a module it does not have.
    const auto jlink = jlinkTool();
    ASSERT_FALSE(jlink.empty()) << "no OpenJDK 17 jlink under /usr/lib/jvm";
    const auto base = dir / "base";
    // jlink refuses an output folder that already exists, so base/jre is only named here and not
    // created beforehand.
    const auto made = runProcess(jlink.string(), {"--add-modules", "java.base", "--strip-debug", "--no-header-files",
                                                  "--no-man-pages", "--output", (base / "jre").string()});
    ASSERT_EQ(made.exitCode, 0) << made.standardError;
    const auto baseZip = (dir / "base.zip").string();
    // Packed from the folder above jre, so the entries begin with jre/ and fit the default
    // --runtime-exec. The missing module is then what stops this archive.
    ASSERT_EQ(runProcess("sh", {"-c", "cd '" + base.string() + "' && zip -qry '" + baseZip + "' jre"}).exitCode, 0);
    // The same runtime zipped from inside its folder: no top folder for the executable's path to begin with.
    const auto flatZip = (dir / "flat.zip").string();
    ASSERT_EQ(runProcess("sh", {"-c", "cd '" + (base / "jre").string() + "' && zip -qry '" + flatZip + "' ."}).exitCode,
              0);
    // The flat archive lacks the module as well, yet its row expects the message about the top
    // folder, so the layout must be reported first. That row names bin/java because jre/bin/java
    // does not exist in the archive.
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {"without jdk.crypto.cryptoki",
         {"--runtime", baseZip},
         "HATA: --runtime " + baseZip +
             " çalışma ortamında jdk.crypto.cryptoki modülü yok (release dosyasının MODULES satırı); imzalayıcı bu "
             "modülün seçenekleriyle başlatılır ve kart okuyucuya ulaşamaz. Çalışma ortamını jlink ile --add-modules "
             "jdk.crypto.cryptoki ekleyerek yeniden yapın.\n"},
        {"zipped without its top folder",
         {"--runtime", flatZip, "--runtime-exec", "bin/java"},
         "HATA: --runtime " + flatZip +
             " tek bir üst dizin içermiyor (arşivin kökünde: bin, conf, legal, lib, release); çalışma ortamı bütünüyle "
             "bir dizinde olmalı ve --runtime-exec o dizinle başlamalı. Dizinin bir üstünden sıkıştırın: zip -qry "
             "runtime.zip jre (macOS'ta ditto -c -k --keepParent jre runtime.zip).\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--os", "linux"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = generate(args);
        EXPECT_EQ(result.exitCode, 1) << c.name;
        EXPECT_EQ(result.standardError, c.error) << c.name;
        EXPECT_FALSE(std::filesystem::exists(output)) << c.name;
    }
}

} // namespace
