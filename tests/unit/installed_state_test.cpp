/*
 * Exercises the record of installed components kept as installed.json in the work folder, from
 * JSON text to the file on disk and back. Reading is tolerant: load turns a missing or damaged
 * file into an empty state and drops single records it cannot use. Writing is strict in save,
 * which throws, and persistInstalledState turns that failure into a log line. The load table and
 * the round trip compare states through the describe overloads, which flatten a state into one
 * line of text.
 */
#include "core/state/installed_state.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace velaron {
namespace {

using namespace testing;

const std::string kShaA(64, 'a');
const std::string kShaB = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Fills the SHA_A / SHA_B placeholders so the cases stay readable.
std::string withDigests(std::string text) {
    // The search restarts at the beginning after each replacement. That ends because the digests
    // are lowercase hex and so never contain a token. A token is replaced wherever it stands:
    // "SHA_Aa" becomes 64 times a plus one more, a digest of 65 characters.
    for (const auto& [token, value] : {std::pair{std::string("SHA_A"), kShaA}, std::pair{std::string("SHA_B"), kShaB}})
        for (auto at = text.find(token); at != std::string::npos; at = text.find(token))
            text.replace(at, token.size(), value);
    return text;
}

std::string describeId(const std::optional<std::string>& id) {
    return id ? "\"" + *id + "\"" : "none";
}

// The caller passes the path because the records name it differently: file for the app and the
// driver, executable for the runtime. The seal is left to the InstalledRuntimeSeal test, which
// compares it directly.
template <typename Record>
std::string describe(const std::optional<Record>& record, const std::string& path) {
    if (!record)
        return "none";
    return "{id=" + describeId(record->id) + " path=" + path + " sha256=" + record->sha256 + "}";
}

// A readable, complete picture of a state, so a failure shows every field.
std::string describe(const InstalledState& s) {
    // The path argument is evaluated before describe can look at the record, so the check for an
    // absent record has to stand here as well. The empty text is then unused, since the result is
    // "none".
    return "app=" + describe(s.app, s.app ? s.app->file : "") +
           " runtime=" + describe(s.runtime, s.runtime ? s.runtime->executable : "") +
           " driver=" + describe(s.driver, s.driver ? s.driver->file : "");
}

// A fault in the file as a whole gives an empty state, even when one record in it is good: the row
// with the broken byte in app loses its valid runtime too. A fault in one record drops just that
// record, as with the 63-digit digest, where the runtime survives. An id that is not text costs
// only the id.
TEST(InstalledStateLoad, TolerantReading) {
    const std::string validApp = R"("app": {"id": "2.0", "file": "lib/app.jar", "sha256": "SHA_A"})";
    const std::string validRuntime = R"("runtime": {"id": "17", "executable": "jre/bin/java", "sha256": "SHA_B"})";
    const InstalledApp app{"2.0", "lib/app.jar", kShaA};
    const InstalledRuntime runtime{"17", "jre/bin/java", kShaB, std::nullopt};
    // The good document that several rows change: cut in half it is no longer JSON, and followed
    // by 1 MiB of blanks it would still parse but is refused for its size.
    const std::string complete = withDigests("{\"schemaVersion\": 1, " + validApp + ", " + validRuntime + "}");

    // An integer schemaVersion other than 1 empties the state, as 2 and -1 show. A value that is
    // not a JSON integer, such as 2.0, "1" or null, is passed over and the records are read.
    // Digests are trimmed and lowered before they must be 64 hex digits. Paths are trimmed, get
    // forward slashes and must not be blank, but an absolute path or one with .. is kept.
    const struct {
        const char* name;
        // No value means that no file is written; an empty text means an empty file.
        std::optional<std::string> content;
        InstalledState expected;
    } cases[] = {
        {"no file", std::nullopt, {}},
        {"array", "[]", {}},
        {"null", "null", {}},
        {"empty text", "", {}},
        {"malformed", "{\"app\": ", {}},
        {"truncated", complete.substr(0, complete.size() / 2), {}},
        {"not UTF-8",
         withDigests("{" + validRuntime + ", \"app\": {\"file\": \"lib/\xFF.jar\", \"sha256\": \"SHA_A\"}}"),
         {}},
        {"huge", complete + std::string(1 << 20, ' '), {}},
        {"schemaVersion 2", withDigests("{\"schemaVersion\": 2, " + validApp + "}"), {}},
        {"schemaVersion -1", withDigests("{\"schemaVersion\": -1, " + validApp + "}"), {}},
        {"schemaVersion 1", complete, {app, runtime, std::nullopt}},
        {"schemaVersion 1.0 is read", withDigests("{\"schemaVersion\": 1.0, " + validApp + "}"), {app, {}, {}}},
        {"schemaVersion 2.0 is read", withDigests("{\"schemaVersion\": 2.0, " + validApp + "}"), {app, {}, {}}},
        {"schemaVersion text is read", withDigests("{\"schemaVersion\": \"1\", " + validApp + "}"), {app, {}, {}}},
        {"schemaVersion null is read", withDigests("{\"schemaVersion\": null, " + validApp + "}"), {app, {}, {}}},
        {"schemaVersion absent is read", withDigests("{" + validApp + "}"), {app, {}, {}}},
        {"other keys ignored", withDigests("{\"x\": [1], " + validApp + ", \"y\": {}}"), {app, {}, {}}},
        {"short digest drops only that record",
         withDigests(R"({"app": {"file": "lib/app.jar", "sha256": ")" + kShaA.substr(1) + "\"}, " + validRuntime + "}"),
         {std::nullopt, runtime, std::nullopt}},
        {"long digest", withDigests(R"({"app": {"file": "a.jar", "sha256": "SHA_Aa"}})"), {}},
        {"digest not hex", R"({"app": {"file": "a.jar", "sha256": ")" + std::string(63, 'a') + "g\"}}", {}},
        {"digest a number", R"({"app": {"file": "a.jar", "sha256": 1}})", {}},
        {"digest absent", R"({"app": {"file": "a.jar"}})", {}},
        {"digest in capitals with blanks",
         R"({"driver": {"file": "d.so", "sha256": "  )" + std::string(64, 'C') + R"( \t"}})",
         {{}, {}, InstalledDriver{std::nullopt, "d.so", std::string(64, 'c')}}},
        {"id a number",
         withDigests(R"({"app": {"id": 5, "file": "a.jar", "sha256": "SHA_A"}})"),
         {InstalledApp{std::nullopt, "a.jar", kShaA}, {}, {}}},
        {"id empty text",
         withDigests(R"({"app": {"id": "", "file": "a.jar", "sha256": "SHA_A"}})"),
         {InstalledApp{"", "a.jar", kShaA}, {}, {}}},
        {"id not trimmed",
         withDigests(R"({"app": {"id": " v1 ", "file": "a.jar", "sha256": "SHA_A"}})"),
         {InstalledApp{" v1 ", "a.jar", kShaA}, {}, {}}},
        {"backslashes become slashes",
         withDigests(R"({"app": {"file": "lib\\app.jar", "sha256": "SHA_A"}})"),
         {InstalledApp{std::nullopt, "lib/app.jar", kShaA}, {}, {}}},
        {"path trimmed",
         withDigests(R"({"app": {"file": " \tlib/app.jar\n", "sha256": "SHA_A"}})"),
         {InstalledApp{std::nullopt, "lib/app.jar", kShaA}, {}, {}}},
        {"path not checked further",
         withDigests(R"({"app": {"file": "/opt/../x.jar", "sha256": "SHA_A"},)"
                     R"( "driver": {"file": "C:\\d.dll", "sha256": "SHA_B"}})"),
         {InstalledApp{std::nullopt, "/opt/../x.jar", kShaA}, {}, InstalledDriver{std::nullopt, "C:/d.dll", kShaB}}},
        {"path blank", withDigests(R"({"app": {"file": "  ", "sha256": "SHA_A"}})"), {}},
        {"path a number", withDigests(R"({"app": {"file": 7, "sha256": "SHA_A"}})"), {}},
        {"runtime needs executable, not file",
         withDigests(R"({"runtime": {"file": "jre/bin/java", "sha256": "SHA_A"}})"),
         {}},
        {"record not an object", withDigests(R"({"app": ["a.jar", "SHA_A"], "driver": "d.so"})"), {}},
        {"non-ASCII kept",
         withDigests(R"({"app": {"id": "sürüm İ", "file": "uygulama/imza ş.jar", "sha256": "SHA_A"}})"),
         {InstalledApp{"sürüm İ", "uygulama/imza ş.jar", kShaA}, {}, {}}},
    };
    for (const auto& c : cases) {
        TempDir work;
        if (c.content)
            writeFile(work / "installed.json", *c.content);
        EXPECT_EQ(describe(InstalledState::load(work.path())), describe(c.expected)) << c.name;
    }
}

TEST(InstalledStateLoad, NameHeldByAnotherKindOfEntryIsEmpty) {
    TempDir directory;
    std::filesystem::create_directory(directory / "installed.json");
    EXPECT_TRUE(InstalledState::load(directory.path()).empty());

    TempDir fifo; // must not wait for a writer
    // Opening a FIFO for reading normally blocks until another process opens it for writing. None
    // does here, so a load that waited would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((fifo / "installed.json").c_str(), 0600), 0);
    EXPECT_TRUE(InstalledState::load(fifo.path()).empty());
}

TEST(InstalledRecords, AbsentKeyIsNone) {
    EXPECT_FALSE(InstalledApp::tryParse(nullptr));
    EXPECT_FALSE(InstalledRuntime::tryParse(nullptr));
    EXPECT_FALSE(InstalledDriver::tryParse(nullptr));
}

TEST(InstalledStateText, ExactLayout) {
    const struct {
        const char* name;
        InstalledState state;
        std::string expected;
    } cases[] = {
        {"empty", {}, "{\n  \"schemaVersion\": 1\n}"},
        {"runtime and app without id",
         {InstalledApp{std::nullopt, "lib/app.jar", kShaA},
          InstalledRuntime{std::nullopt, "jre/bin/java", kShaB, std::nullopt},
          {}},
         "{\n"
         "  \"schemaVersion\": 1,\n"
         "  \"app\": {\n"
         "    \"file\": \"lib/app.jar\",\n"
         "    \"sha256\": \"" +
             kShaA +
             "\"\n"
             "  },\n"
             "  \"runtime\": {\n"
             "    \"executable\": \"jre/bin/java\",\n"
             "    \"sha256\": \"" +
             kShaB +
             "\"\n"
             "  }\n"
             "}"},
        {"all three with ids, escapes and non-ASCII",
         {InstalledApp{"İmza \"2.0\"", "uygulama/imza ş.jar", kShaA},
          InstalledRuntime{"", "jre\\bin/java", kShaB, std::nullopt}, InstalledDriver{"k\t\x01", "sürücü.so", kShaA}},
         "{\n"
         "  \"schemaVersion\": 1,\n"
         "  \"app\": {\n"
         "    \"id\": \"İmza \\\"2.0\\\"\",\n"
         "    \"file\": \"uygulama/imza ş.jar\",\n"
         "    \"sha256\": \"" +
             kShaA +
             "\"\n"
             "  },\n"
             "  \"runtime\": {\n"
             "    \"id\": \"\",\n"
             "    \"executable\": \"jre\\\\bin/java\",\n"
             "    \"sha256\": \"" +
             kShaB +
             "\"\n"
             "  },\n"
             "  \"driver\": {\n"
             "    \"id\": \"k\\t\\u0001\",\n"
             "    \"file\": \"sürücü.so\",\n"
             "    \"sha256\": \"" +
             kShaA +
             "\"\n"
             "  }\n"
             "}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.state.toJsonText(), c.expected) << c.name;
        TempDir work;
        c.state.save(work.path());
        EXPECT_EQ(readFile(work / "installed.json"), c.expected) << c.name;
    }
}

std::vector<std::string> entryNames(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives entries in no fixed order, so the names are sorted before they
    // are compared with a list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(InstalledStateSave, ReplacesOldFileAndLeavesNoTemporary) {
    TempDir work;
    // The old content is longer than the new text, so leftovers of it would show if the file were
    // overwritten in place without being cut.
    writeFile(work / "installed.json", std::string(4096, 'x'));
    const InstalledState state{InstalledApp{"1", "a.jar", kShaA}, {}, {}};
    state.save(work.path());
    EXPECT_EQ(readFile(work / "installed.json"), state.toJsonText());
    EXPECT_EQ(entryNames(work.path()), std::vector<std::string>{"installed.json"});
}

// The three artifacts cover the cases of the id: a text with non-ASCII letters, none at all
// because the runtime's is never set, and an empty one, which has to come back as empty and not as
// missing.
TEST(InstalledStateSave, RoundTripOfRecordsMadeFromArtifacts) {
    AppArtifact app;
    app.id = "İmza 3.1";
    app.file = "uygulama/imza.jar";
    app.sha256 = kShaA;
    RuntimeArtifact runtime;
    runtime.executable = "jre/bin/java";
    runtime.sha256 = kShaB;
    DriverArtifact driver;
    driver.id = "";
    driver.file = "surucu/libkart.so";
    driver.sha256 = kShaB;

    const InstalledState written{InstalledApp::from(app), InstalledRuntime::from(runtime),
                                 InstalledDriver::from(driver)};
    // The records are checked against literal text first. Comparing just before and after the
    // round trip would not notice a value that from had already lost.
    EXPECT_EQ(describe(written), "app={id=\"İmza 3.1\" path=uygulama/imza.jar sha256=" + kShaA +
                                     "} runtime={id=none path=jre/bin/java sha256=" + kShaB +
                                     "} driver={id=\"\" path=surucu/libkart.so sha256=" + kShaB + "}");
    TempDir work;
    written.save(work.path());
    EXPECT_EQ(describe(InstalledState::load(work.path())), describe(written));
}

TEST(PersistInstalledState, LogsWhereItWrote) {
    TempDir work;
    RecordingReporter reporter;
    const InstalledState state{{}, InstalledRuntime{"17", "jre/bin/java", kShaB, std::nullopt}, {}};
    persistInstalledState(work.path(), state, reporter);
    EXPECT_EQ(reporter.lines(),
              std::vector<std::string>{"installed.json yazıldı: " + (work / "installed.json").string()});
    EXPECT_EQ(readFile(work / "installed.json"), state.toJsonText());
}

// The failure is reported and the call returns normally, so the caller goes on without a new
// record on disk. The first case fails when the finished file is to take its name, the second
// earlier, when the temporary file is created in a folder that does not exist.
TEST(PersistInstalledState, FailedWriteIsLoggedAndSwallowed) {
    const struct {
        const char* name;
        bool nameIsDirectory;
        std::string workSubfolder; // empty: the folder itself
        std::string error;
    } cases[] = {
        {"installed.json is a directory", true, "", "filesystem error: cannot replace: Is a directory"},
        {"work directory missing", false, "yok",
         "filesystem error: cannot create temporary file: No such file or "
         "directory"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (c.nameIsDirectory)
            std::filesystem::create_directory(dir / "installed.json");
        const auto work = c.workSubfolder.empty() ? dir.path() : dir / c.workSubfolder;
        RecordingReporter reporter;
        EXPECT_NO_THROW(
            persistInstalledState(work, InstalledState{InstalledApp{"1", "a.jar", kShaA}, {}, {}}, reporter))
            << c.name;
        EXPECT_EQ(reporter.lines(), std::vector<std::string>{"installed.json yazılamadı: " + c.error + " [" +
                                                             (work / "installed.json").string() + "]"})
            << c.name;
        // This lists the outer folder because in the second case the work folder does not exist
        // and could not be iterated. In the first case both are the same folder.
        for (const auto& name : entryNames(dir.path()))
            EXPECT_FALSE(name.ends_with(".part")) << c.name << ": " << name;
    }
}

// The exception that persistInstalledState swallows comes out of save itself. Even an empty state
// is written as a file, so the missing folder is enough to make it fail.
TEST(InstalledStateSave, ThrowsFileSystemError) {
    TempDir dir;
    EXPECT_THROW(InstalledState{}.save(dir / "yok"), std::filesystem::filesystem_error);
}

// Backslashes become slashes and the rest is kept as written. The operator/ of std::filesystem
// would drop the work folder when the right side is absolute, whereas here "/abs/x" stays below
// it. Parts such as . and .. are left in place, and an empty path gives the folder with a slash at
// the end.
TEST(ResolveWorkPath, JoinsWithoutNormalising) {
    const std::filesystem::path work = "/var/velaron";
    const struct {
        const char* relative;
        std::string expected;
    } cases[] = {
        {"jre\\bin\\java", "/var/velaron/jre/bin/java"},
        {"lib/app.jar", "/var/velaron/lib/app.jar"},
        {"/abs/x", "/var/velaron//abs/x"},
        {"../x\\.\\y", "/var/velaron/../x/./y"},
        {"", "/var/velaron/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolveWorkPath(work, c.relative), c.expected) << c.relative;
}

} // namespace
} // namespace velaron

namespace velaron {
namespace {

// The runtime's seal follows its digest; a record from before seals, or with a seal that cannot be read, is kept
// without one (the update decision then treats the runtime as due).
TEST(InstalledRuntimeSeal, WrittenAfterTheDigestAndReadBack) {
    // A seal has the form of a SHA-256 digest, 64 hex digits. This test needs no more than that
    // form, so the digest of any text will do.
    const std::string seal = testing::sha256Hex("seal");
    const InstalledState sealed{{}, InstalledRuntime{"17", "jre/bin/java", kShaB, seal}, {}};
    EXPECT_EQ(sealed.toJsonText(), "{\n"
                                   "  \"schemaVersion\": 1,\n"
                                   "  \"runtime\": {\n"
                                   "    \"id\": \"17\",\n"
                                   "    \"executable\": \"jre/bin/java\",\n"
                                   "    \"sha256\": \"" +
                                       kShaB +
                                       "\",\n"
                                       "    \"seal\": \"" +
                                       seal +
                                       "\"\n"
                                       "  }\n"
                                       "}");

    std::string upper = seal;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    // A seal is trimmed and lowered like a digest, but one that fails is treated more mildly: a
    // 63-digit seal gives a runtime without a seal, while a 63-digit digest costs the app its
    // whole record in the load table.
    const struct {
        const char* name;
        std::string sealMember; // "" leaves the key out
        std::optional<std::string> expected;
    } cases[] = {
        {"absent", "", std::nullopt},
        {"as written", ", \"seal\": \"" + seal + "\"", seal},
        {"capitals and blanks", ", \"seal\": \"  " + upper + " \"", seal},
        {"63 digits", ", \"seal\": \"" + seal.substr(1) + "\"", std::nullopt},
        {"a number", ", \"seal\": 5", std::nullopt},
        {"null", ", \"seal\": null", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        testing::writeFile(work / "installed.json", "{\"runtime\": {\"executable\": \"jre/bin/java\", \"sha256\": \"" +
                                                        kShaB + "\"" + c.sealMember + "}}");
        const auto state = InstalledState::load(work.path());
        ASSERT_TRUE(state.runtime);
        EXPECT_EQ(state.runtime->sha256, kShaB);
        EXPECT_EQ(state.runtime->seal, c.expected);
    }
}

} // namespace
} // namespace velaron
