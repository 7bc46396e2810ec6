// Release keys move forward through key statements served by nginx beside version.json, signed with keys made by
// the real minisign tool; what a refused statement leaves is the set trusted before it.
#include "core/errors.h"
#include "core/own_files.h"
#include "core/platform.h"
#include "core/release/kept_key_statement.h"
#include "core/release/key_chain.h"
#include "core/release/release_keys.h"
#include "core/transfer/http_client.h"
#include "support/https_server.h"
#include "support/minisign_tool.h"
#include "support/nginx_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>

using namespace velaron;
using namespace velaron::testing;
using namespace std::chrono_literals;

namespace {

const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Offsets may be negative: -60s gives a time one minute ago. The time is floored to whole seconds
// before it is formatted, so the text carries no fraction.
std::string rfc3339(std::chrono::system_clock::duration offset) {
    return formatRfc3339Utc(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() + offset));
}

// Public: the table's rows publish through it.
class KeyChainTest : public ::testing::Test {
public:
    // Runs once for the suite, so the tests share these five pairs instead of running the tool
    // again for each test. They are found by short name in the static map.
    static void SetUpTestSuite() {
        keyDir = new TempDir;
        for (const char* name : {"a", "b", "c", "d", "stranger"})
            keys[name] = makeMinisignKeyPair(keyDir->path(), name);
    }
    static void TearDownTestSuite() { delete keyDir; }

    // The local PKI has to be trusted before the first request to nginx. The work directory must
    // exist because startingTrust passes it on as workDir and keptVersion reads the kept statement
    // from it.
    void SetUp() override {
        LocalPki::shared().trust();
        std::filesystem::create_directories(work.path());
    }

    // The fixed publication time lets the log test quote it word for word. An unknown name throws
    // from keys.at instead of producing a statement with a missing key. The text ends with the
    // closing brace, which the oversized row relies on when it inserts padding.
    static std::string statementText(std::int64_t version, const std::vector<std::string>& names) {
        Json list = Json::array();
        for (const auto& name : names)
            list.push_back(keys.at(name).publicKeyText);
        return Json{{"keysVersion", version}, {"published", "2026-12-01T09:00:00Z"}, {"keys", list}}.dump(2);
    }

    // Serves `text` as `folder`/release-keys-<version>.json with ".minisig" by `previous` and ".next.minisig" by
    // `own` (empty: that signature is not published).
    void publishStatement(std::int64_t version, const std::string& text, const std::string& previous,
                          const std::string& own, const std::string& folder = "") {
        const auto file = nginx.root() / folder / keyStatementName(version);
        writeFile(file, text);
        // The tool writes its signature beside the file as ".minisig", whichever key signs. The
        // own signature is therefore made first and renamed to ".next.minisig"; in the other order
        // it would overwrite the one by `previous`.
        const std::string sig = file.string() + ".minisig";
        if (!own.empty()) {
            minisignSign(keys.at(own), file);
            std::filesystem::rename(sig, file.string() + ".next.minisig");
        }
        if (!previous.empty())
            minisignSign(keys.at(previous), file);
    }
    // The statement lists `next` alone, so accepting it also drops `previous` from the trusted
    // set.
    void rotate(std::int64_t version, const std::string& previous, const std::string& next,
                const std::string& folder = "") {
        publishStatement(version, statementText(version, {next}), previous, next, folder);
    }

    // A valid version.json signed by `signer`, served as `folder`/version.json.
    void publishRelease(const std::string& signer, const std::string& folder = "") {
        // The two artifacts differ only in the field that holds their path: "file" for the app and
        // "executable" for the runtime.
        const auto artifact = [](const char* pathKey, const char* path) {
            return Json{{"url", "https://updates.example.com/x"}, {"size", 10}, {"sha256", kDigest}, {pathKey, path}};
        };
        const Json entry{{"app", artifact("file", "signer.jar")}, {"runtime", artifact("executable", "jre/bin/java")}};
        // The times are relative to now, so the release lies inside its validity window whenever
        // the test runs: published a minute ago, expiring in a day. The platform key is the one of
        // the running build, so the entry matches the client under test.
        const Json doc{{"schemaVersion", 1},
                       {"published", rfc3339(-60s)},
                       {"expires", rfc3339(24h)},
                       {"platforms", Json{{std::string(kPlatformKey), entry}}}};
        const auto file = nginx.root() / folder / "version.json";
        writeFile(file, doc.dump(2));
        // Signing comes after writing because the signature covers the bytes on disk. A later
        // change to version.json needs a new signature.
        minisignSign(keys.at(signer), file);
    }

    // Builds the state a run starts from. The log callback captures the fixture and appends to
    // `lines`, so several trusts in one test share one log, and a trust must not outlive its
    // fixture.
    ReleaseTrust startingTrust(const std::vector<std::string>& names, std::int64_t version = 1) {
        ReleaseTrust trust;
        for (const auto& name : names)
            trust.keys.push_back(parseMinisignPublicKey(keys.at(name).publicKeyText));
        trust.keysVersion = version;
        trust.workDir = work.path();
        trust.log = [this](const std::string& line) { lines.push_back(line); };
        trust.now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        return trust;
    }

    // "accepted (<key id>)" or the reason the address failed with.
    std::string fetch(ReleaseTrust& trust, const std::string& folder = "") {
        // `trust` is taken by reference and keeps what the walk accepted even when the release
        // itself is refused, which the tests check after a failed fetch. `folder` needs its
        // trailing slash, as in "mirror/", because it is joined directly to the file name.
        HttpClient client;
        try {
            const auto fetched = fetchManifest(client, nginx.url("/" + folder + "version.json"), timings, trust);
            return "accepted (" + fetched.signingKey + ")";
        } catch (const UpdaterException& e) {
            return e.message();
        }
    }

    // Joins the ids with ", " in the order given, so that the result can be compared with
    // keyIdsText. For {"b", "c"} it gives b's id, a comma and a space, then c's id.
    static std::string ids(const std::vector<std::string>& names) {
        std::string out;
        for (const auto& name : names)
            out += (out.empty() ? "" : ", ") + keys.at(name).keyId;
        return out;
    }

    // The log callback reports a failure, so a kept file that makes the reader log anything fails
    // the test instead of passing as absent. With nothing kept the result is nullopt.
    std::optional<std::int64_t> keptVersion() {
        const auto kept = readKeptKeyStatement(work.path(), [](const std::string& l) { ADD_FAILURE() << l; });
        return kept ? std::optional<std::int64_t>(kept->version) : std::nullopt;
    }

    static inline TempDir* keyDir = nullptr;
    static inline std::map<std::string, MinisignKeyPair> keys;
    // A new server, work directory and log come with each test, while the key pairs above are
    // static and shared.
    NginxServer nginx;
    TempDir work;
    TransferTimings timings;
    // Grows with every fetch and is cleared by hand where a test compares the whole log.
    std::vector<std::string> lines;
};

// Each row publishes its statements and a release, starts from a given set and version, then
// checks the outcome text, the version, the trusted keys and what was kept on disk.
TEST_F(KeyChainTest, StatementsAreAcceptedOnlyWithBothSignaturesAndTheNextVersion) {
    const std::string statement2 = "anahtar beyanı release-keys-2.json kabul edilmedi: ";
    // Ends inside an open parenthesis; each row adds the key id and the closing one.
    const std::string untrusted = "imza güvenilen bir anahtarla atılmamış (anahtar kimliği: ";
    const struct {
        const char* name;
        std::int64_t startVersion;
        std::vector<std::string> startKeys;
        // Stored as a function because publishing must wait until the loop has emptied the web
        // root for that row.
        std::function<void(KeyChainTest&)> publish; // statements; version.json is signed by `signer`
        std::string signer;
        std::string outcome; // a trailing '*' compares the start only
        std::int64_t version;
        std::vector<std::string> trusted;
    } cases[] = {
        {"rotation 1 to 2",
         1,
         {"a"},
         [](auto& t) { t.rotate(2, "a", "b"); },
         "b",
         "accepted (" + ids({"b"}) + ")",
         2,
         {"b"}},
        {"a client at 1 walks 2 and 3 in one run",
         1,
         {"a"},
         [](auto& t) {
             // Statement 3 is signed by "b", which becomes trusted only through statement 2, so
             // the walk succeeds only in order.
             t.rotate(2, "a", "b");
             t.rotate(3, "b", "c");
         },
         "c",
         "accepted (" + ids({"c"}) + ")",
         3,
         {"c"}},
        {"a release signed by a trusted key walks nothing",
         1,
         {"a"},
         [](auto& t) {
             // This statement is valid and would be accepted if it were asked for. Version 1 at
             // the end shows that the walk starts only when the release's key is not trusted.
             t.publishStatement(2, statementText(2, {"a", "b"}), "a", "b");
         },
         "a",
         "accepted (" + ids({"a"}) + ")",
         1,
         {"a"}},
        {"signed only by the old key",
         1,
         {"a"},
         [](auto& t) { t.publishStatement(2, statementText(2, {"b"}), "a", ""); },
         "b",
         statement2 + "imza dosyası release-keys-2.json.next.minisig alınamadı: sunucu 404 yanıtı döndürdü",
         1,
         {"a"}},
        {"both signatures by the old key",
         1,
         {"a"},
         [](auto& t) { t.publishStatement(2, statementText(2, {"b"}), "a", "a"); },
         "b",
         statement2 + "beyandaki anahtarların imzası (.next.minisig): " + untrusted + keys.at("a").keyId + ")",
         1,
         {"a"}},
        {"signed only by the new key",
         1,
         {"a"},
         [](auto& t) { t.publishStatement(2, statementText(2, {"b"}), "b", "b"); },
         "b",
         statement2 + "önceki anahtarların imzası (.minisig): " + untrusted + keys.at("b").keyId + ")",
         1,
         {"a"}},
        {"signed by an untrusted key",
         1,
         {"a"},
         [](auto& t) { t.publishStatement(2, statementText(2, {"stranger"}), "stranger", "stranger"); },
         "stranger",
         statement2 + "önceki anahtarların imzası (.minisig): " + untrusted + keys.at("stranger").keyId + ")",
         1,
         {"a"}},
        {"an older statement served under the next name",
         2,
         {"b"},
         [](auto& t) {
             // Both signatures are good: "b" is trusted and "c" is in the list. Only the version
             // inside the text, 2 under the name for 3, gets it refused.
             t.publishStatement(3, statementText(2, {"b", "c"}), "b", "c");
         },
         "c",
         "anahtar beyanı release-keys-3.json kabul edilmedi: anahtar beyanı geçersiz: sürümü 2, beklenen 3",
         2,
         {"b"}},
        {"a statement of the current version again",
         3,
         {"c"},
         [](auto& t) {
             // The same mismatch with the version already held: the text says 3, the file name
             // says 4, and a statement must carry exactly the next number.
             t.publishStatement(4, statementText(3, {"c", "d"}), "c", "d");
         },
         "d",
         "anahtar beyanı release-keys-4.json kabul edilmedi: anahtar beyanı geçersiz: sürümü 3, beklenen 4",
         3,
         {"c"}},
        {"oversized",
         1,
         {"a"},
         [](auto& t) {
             // The spaces go in just before the closing brace, so the text is still valid JSON,
             // and it is signed after padding, so the signatures match too. Size is the only
             // reason left to refuse it.
             std::string text = statementText(2, {"b"});
             text.insert(text.size() - 1, std::string(kMaxKeyStatementBytes, ' '));
             t.publishStatement(2, text, "a", "b");
         },
         "b",
         statement2 + "yanıt çok büyük: sunucu " +
             std::to_string(statementText(2, {"b"}).size() + kMaxKeyStatementBytes) +
             " bayt bildirdi, en çok 65536 bayt okunur; aktarım durduruldu",
         1,
         {"a"}},
        {"malformed",
         1,
         {"a"},
         [](auto& t) { t.publishStatement(2, "{\"keysVersion\": 2, \"keys\": [", "a", "a"); },
         "b",
         statement2 + "anahtar beyanı geçersiz: JSON değil (*",
         1,
         {"a"}},
        {"a garbage key",
         1,
         {"a"},
         [](auto& t) {
             // "RWQ" and 53 more characters make 56, the length of a minisign public key in base64
             // (42 bytes). Nobody has the secret half, so "a" has to make both signatures.
             t.publishStatement(2,
                                "{\"keysVersion\": 2, \"published\": \"2026-12-01T09:00:00Z\", \"keys\": [\"RWQ" +
                                    std::string(53, 'x') + "\"]}",
                                "a", "a");
         },
         // Well-formed, but nobody holds it: it cannot sign its own statement, so it never locks a fleet out.
         "b",
         statement2 + "beyandaki anahtarların imzası (.next.minisig): " + untrusted + keys.at("a").keyId + ")",
         1,
         {"a"}},
        {"no statement: the release is judged by the set it has",
         1,
         {"a"},
         [](auto&) {},
         "b",
         untrusted + keys.at("b").keyId + ")",
         1,
         {"a"}},
    };
    // The rows share one fixture, so each starts from an empty web root and work directory. A
    // statement left by an earlier row would be found by the last one, which expects none, and a
    // kept file would upset the check on keptVersion.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(nginx.root());
        std::filesystem::create_directories(nginx.root());
        std::filesystem::remove_all(work.path());
        std::filesystem::create_directories(work.path());
        c.publish(*this);
        publishRelease(c.signer);
        // A fresh trust for each row, since fetch changes the one it is given.
        auto trust = startingTrust(c.startKeys, c.startVersion);
        const auto outcome = fetch(trust);
        // Used by the malformed row, whose message goes on with the JSON parser's own wording.
        if (c.outcome.ends_with('*'))
            EXPECT_TRUE(outcome.starts_with(c.outcome.substr(0, c.outcome.size() - 1))) << outcome;
        else
            EXPECT_EQ(outcome, c.outcome);
        // Checked for refused rows as well: a refusal must leave both the version and the keys as
        // they were.
        EXPECT_EQ(trust.keysVersion, c.version);
        EXPECT_EQ(keyIdsText(trust.keys), ids(c.trusted));
        // Only an accepted statement is kept, and only the newest.
        EXPECT_EQ(keptVersion(), c.version > c.startVersion ? std::optional<std::int64_t>(c.version) : std::nullopt);
    }
}

// The release is signed by "d", which no statement lists at first, so the walk goes on through 2
// and 3 until 4 is not found.
TEST_F(KeyChainTest, EachStepIsOneLogLine) {
    rotate(2, "a", "b");
    rotate(3, "b", "c");
    publishRelease("d");
    auto trust = startingTrust({"a"});
    EXPECT_EQ(fetch(trust), "imza güvenilen bir anahtarla atılmamış (anahtar kimliği: " + keys.at("d").keyId + ")");
    const auto url = [&](int n) { return nginx.url("/release-keys-" + std::to_string(n) + ".json"); };
    // Names `own` both as the signer and as the whole trusted set, which holds only for statements
    // made by rotate, with a single key.
    const auto accepted = [&](int n, const std::string& previous, const std::string& own) {
        return "Anahtar beyanı " + std::to_string(n) + " KABUL EDİLDİ: " + url(n) + " (önceki anahtar " +
               keys.at(previous).keyId + " ve beyandaki anahtar " + keys.at(own).keyId +
               " ile imzalı, yayımlanma 2026-12-01T09:00:00Z); güvenilen anahtarlar: " + keys.at(own).keyId;
    };
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Sürüm imzasının anahtarı " + keys.at("d").keyId +
                             " güvenilenler arasında yok (anahtar sürümü 1); anahtar beyanları aranıyor.",
                         accepted(2, "a", "b"),
                         accepted(3, "b", "c"),
                         "Anahtar beyanı 4 yok: " + url(4) + " (anahtar sürümü 3 olarak kalıyor).",
                     }));

    // The same trust is used again, now at version 3 with "c", so the second fetch asks for
    // statement 4 straight away. Its own signature by "d" is good; the one by "stranger" is what
    // fails.
    lines.clear();
    publishStatement(4, statementText(4, {"d"}), "stranger", "d");
    EXPECT_EQ(fetch(trust), "anahtar beyanı release-keys-4.json kabul edilmedi: önceki anahtarların imzası (.minisig): "
                            "imza güvenilen bir anahtarla atılmamış (anahtar kimliği: " +
                                keys.at("stranger").keyId + ")");
    // The reason in the refusal line is the text fetch returned, followed by the version that
    // stays in force.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Sürüm imzasının anahtarı " + keys.at("d").keyId +
                             " güvenilenler arasında yok (anahtar sürümü 3); anahtar beyanları aranıyor.",
                         "Anahtar beyanı 4 REDDEDİLDİ: " + url(4) +
                             " \u2014 önceki anahtarların imzası (.minisig): imza güvenilen bir anahtarla atılmamış "
                             "(anahtar kimliği: " +
                             keys.at("stranger").keyId + ") (anahtar sürümü 3 olarak kalıyor).",
                     }));
}

// After a rotation the dropped keys sign nothing: not on a mirror that serves only the older statements, not in
// a later run that starts from the kept statement.
TEST_F(KeyChainTest, KeysDroppedFromTheChainStayDropped) {
    rotate(2, "a", "b", "main/");
    rotate(3, "b", "c", "main/");
    publishRelease("c", "main/");
    auto trust = startingTrust({"a"});
    // Asserted, not just expected, because everything below starts from version 3 being trusted
    // and kept.
    ASSERT_EQ(fetch(trust, "main/"), "accepted (" + keys.at("c").keyId + ")");
    ASSERT_EQ(keptVersion(), 3);

    // A mirror left behind: the first statement only, and a release signed by the first key.
    rotate(2, "a", "b", "mirror/");
    // The trust is at 3, so it asks this mirror for statement 4 and gets none. Statement 2 is
    // there and properly signed, but it cannot bring "a" back.
    publishRelease("a", "mirror/");
    const std::string refused = "imza güvenilen bir anahtarla atılmamış (anahtar kimliği: " + keys.at("a").keyId + ")";
    EXPECT_EQ(fetch(trust, "mirror/"), refused);
    EXPECT_EQ(trust.keysVersion, 3);
    EXPECT_EQ(keyIdsText(trust.keys), keys.at("c").keyId);
    EXPECT_EQ(lines.back(), "Anahtar beyanı 4 yok: " + nginx.url("/mirror/release-keys-4.json") +
                                " (anahtar sürümü 3 olarak kalıyor).");

    // The next start: the package still trusts the first key, the kept statement outranks it.
    ReleaseKeys configured;
    // Only keys and sources are set; the version keeps its default, and the kept version 3 must
    // win over it.
    configured.keys = {parseMinisignPublicKey(keys.at("a").publicKeyText)};
    configured.sources = {"ayarlar.json \"releaseKeys\""};
    lines.clear();
    startFromKeptStatement(configured, work.path(), [this](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(configured.version, 3);
    EXPECT_EQ(keyIdsText(configured.keys), keys.at("c").keyId);
    EXPECT_EQ(lines, std::vector<std::string>{"Saklanan anahtar beyanı kullanılıyor (sürüm 3): " +
                                              (work / "release-keys-trusted.json").string()});
    // Starts from the same keys and version that startFromKeptStatement just produced, as a later
    // run would.
    auto next = startingTrust({"c"}, 3);
    EXPECT_EQ(fetch(next, "mirror/"), refused);
    EXPECT_EQ(keptVersion(), 3);

    // A package that declares a newer set than the kept one starts from it; an older one does not go back.
    for (const std::int64_t declared : {std::int64_t{2}, std::int64_t{3}, std::int64_t{5}}) {
        // With 2 and 3 the kept set wins, so a tie goes to the kept statement and "d" is replaced
        // by "c". With 5 the package keeps its own "d" and its version.
        SCOPED_TRACE(declared);
        ReleaseKeys package;
        package.keys = {parseMinisignPublicKey(keys.at("d").publicKeyText)};
        package.version = declared;
        startFromKeptStatement(package, work.path(), [](const std::string&) {});
        EXPECT_EQ(package.version, std::max<std::int64_t>(declared, 3));
        EXPECT_EQ(keyIdsText(package.keys), keys.at(declared > 3 ? "d" : "c").keyId);
    }
}

// A run accepts at most 16 statements, over every address; the rest waits for the next run.
TEST_F(KeyChainTest, ARunWalksAtMostSixteenStatements) {
    // These keys get a directory of their own, which must last as long as the test signs with
    // them.
    TempDir chainKeys;
    std::vector<MinisignKeyPair> chain = {keys.at("a")};
    for (int version = 2; version <= 18; ++version) {
        chain.push_back(makeMinisignKeyPair(chainKeys.path(), "k" + std::to_string(version)));
        // Registered in the shared map because statementText, publishStatement and startingTrust
        // look keys up by name.
        keys["k" + std::to_string(version)] = chain.back();
        // Each statement is signed by the key before it and by its own: version 5 by k4 and k5.
        // Version 2 is the exception, with "a" as its predecessor. That makes 17 statements, 2 to
        // 18, one more than a run accepts.
        publishStatement(version, statementText(version, {"k" + std::to_string(version)}),
                         version == 2 ? "a" : "k" + std::to_string(version - 1), "k" + std::to_string(version));
    }
    publishRelease("k18");
    auto trust = startingTrust({"a"});
    // Starting at 1, sixteen accepted statements lead to 17. The release needs k18, which only
    // statement 18 introduces, so it is refused although the chain is sound.
    EXPECT_EQ(fetch(trust), "imza güvenilen bir anahtarla atılmamış (anahtar kimliği: " + chain.back().keyId + ")");
    EXPECT_EQ(trust.keysVersion, 17);
    EXPECT_EQ(lines.back(),
              "Bir çalışmada en çok 16 anahtar beyanı kabul edilir; sınıra ulaşıldı (anahtar sürümü 17).");
    EXPECT_EQ(keptVersion(), 17);

    // The next run goes on from the kept statement.
    auto next = startingTrust({"k17"}, 17);
    // One more step, from 17 to 18, is enough here, so the limit counts from the start of each run
    // and not from version 1.
    EXPECT_EQ(fetch(next), "accepted (" + chain.back().keyId + ")");
    EXPECT_EQ(keptVersion(), 18);
}

} // namespace
