// Runtime archives as publishers' archivers make them and as an attacker crafts them, read by the updater's reader and
// by the generator, which shares it: links bounded by the top folder whatever their case, deflated links checked
// like the rest of the archive, macOS metadata left out, archives without modes made runnable where a jlink runtime
// must be.
#include "core/errors.h"
#include "core/install/install_runtime.h"
#include "core/install/runtime_archive.h"
#include "core/release/manifest.h"
#include "core/state/runtime_seal.h"
#include "core/transfer/http_client.h"
#include "support/handmade_zip.h"
#include "support/served_files.h"
#include "support/test_support.h"

#include "core/install/process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>

using namespace velaron;
using namespace velaron::testing;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

const std::string kJava = "#!/bin/sh\necho java\n";

std::string refusal(const std::string& name, const std::string& reason) {
    return "Çalışma ortamı arşivi reddedildi: \"" + name + "\" girdisi " + reason + ". Arşivden hiçbir dosya açılmadı.";
}

HandmadeZipEntry link(std::string name, std::string target) {
    return {std::move(name), std::move(target), S_IFLNK | 0777};
}

// A deflated link whose body and headers are given as they are to be stored.
HandmadeZipEntry deflatedLink(std::string name, std::string target, std::string body, std::int64_t declared = -1,
                              std::int64_t crc = -1) {
    HandmadeZipEntry e{std::move(name), std::move(target), S_IFLNK | 0777};
    e.method = 8;
    e.body = std::move(body);
    e.declaredSize = declared;
    e.declaredCrc = crc;
    return e;
}

// What the updater's reader makes of `zip` (planned and written as an installation does): "" once it is written.
std::string updaterReads(const fs::path& zip) {
    TempDir into;
    try {
        const auto plan = planRuntimeArchive(zip, "jre");
        writeRuntimeArchive(zip, plan, into.path());
        return "";
    } catch (const UpdaterException& e) {
        EXPECT_TRUE(fs::is_empty(into.path())) << zip;
        return e.message();
    }
}

// The generator run on `zip` as the runtime of a release.
ProcessResult generatorReads(const fs::path& zip, const TempDir& scratch) {
    writeFile(scratch / "signer.jar", "jar");
    return runProcess(VELARON_MANIFEST_GENERATOR,
                      {"--version-manifest", "--os", "linux", "--base-url", "https://example.org/r", "--app",
                       (scratch / "signer.jar").string(), "--runtime", zip.string(), "--runtime-exec", "jre/bin/java",
                       "--output", (scratch / "version.json").string()});
}

// Links that would lead out of the tree, by the lexical path, through the top folder itself, or on a case-insensitive
// volume, and deflated links whose body does not hold what the headers say: each refused by both readers, naming
// the entry, and neither crashes.
TEST(RuntimeArchiveForms, HostileLinksAreRefusedByTheUpdaterAndTheGenerator) {
    const HandmadeZipEntry folder{"jre/", "", S_IFDIR | 0755};
    const HandmadeZipEntry java{"jre/bin/java", kJava, S_IFREG | 0755};
    const std::string target = "../bin/java";
    const std::string bigTarget(5000, 'a');
    const struct {
        const char* name;
        std::vector<HandmadeZipEntry> entries;
        std::string error;
    } cases[] = {
        {"the top folder a link into itself",
         {link("jre", "bin"), java},
         refusal("jre", "çalışma ortamının üst dizini olması gerekirken bir sembolik bağlantı")},
        {"the top folder a link out of the tree",
         {link("jre", "../bin/java"), java},
         refusal("jre", "çalışma ortamının üst dizini olması gerekirken bir sembolik bağlantı")},
        {"the top folder a file",
         {{"jre", "x", S_IFREG | 0644}, java},
         refusal("jre", "çalışma ortamının üst dizini olması gerekirken bir dosya")},
        {"only \"..\" to above the top folder",
         {folder, java, link("jre/lib/up", "../..")},
         refusal("jre/lib/up", "çalışma ortamı dizini \"jre\" dışına (\"../..\") bağlanıyor")},
        {"\"..\" from the top folder",
         {folder, java, link("jre/up", "..")},
         refusal("jre/up", "çalışma ortamı dizini \"jre\" dışına (\"..\") bağlanıyor")},
        {"above the top folder and back in",
         {folder, java, link("jre/lib/x", "../../jre/bin/java")},
         refusal("jre/lib/x", "çalışma ortamı dizini \"jre\" dışına (\"../../jre/bin/java\") bağlanıyor")},
        {"through a link spelt in another case",
         {folder, java, link("jre/a/d8/A", "../../.."), link("jre/a/d8/L", "a/../../../etc/passwd")},
         refusal("jre/a/d8/A", "çalışma ortamı dizini \"jre\" dışına (\"../../..\") bağlanıyor")},
        {"through a link to the top spelt in another case",
         {folder, java, link("jre/a/d8/A", "../.."), link("jre/a/d8/L", "a/../../../etc/passwd")},
         refusal("jre/a/d8/L", "başka bir bağlantının (\"jre/a/d8/A\") içinden bağlanıyor")},
        {"beside a folder of another case",
         {folder, java, {"jre/a/d8/A/", "", S_IFDIR | 0755}, link("jre/a/d8/L", "a/../../../../etc/passwd")},
         refusal("jre/a/d8/L", "çalışma ortamı dizini \"jre\" dışına (\"a/../../../../etc/passwd\") bağlanıyor")},
        {"a deflated body that does not inflate",
         {folder, java, deflatedLink("jre/lib/java", target, std::string(8, '\xff'))},
         refusal("jre/lib/java", "açılamayan (bozuk deflate verisi) sıkıştırılmış bir bağlantı hedefi taşıyor")},
        {"a deflated body cut short",
         {folder, java, deflatedLink("jre/lib/java", target, rawDeflate(target).substr(0, 4))},
         refusal("jre/lib/java", "açılamayan (bozuk deflate verisi) sıkıştırılmış bir bağlantı hedefi taşıyor")},
        {"a deflated body past 4 KiB",
         {folder, java, deflatedLink("jre/lib/java", bigTarget, rawDeflate(bigTarget), 11)},
         refusal("jre/lib/java", "açılınca 4 KiB'ı aşan sıkıştırılmış bir bağlantı hedefi taşıyor")},
        {"a deflated body longer than declared",
         {folder, java, deflatedLink("jre/lib/java", target, rawDeflate(target), 10)},
         refusal("jre/lib/java", "bildirdiği boyutlara (merkezi dizin ve yerel başlık) uymayan sıkıştırılmış bir "
                                 "bağlantı hedefi taşıyor")},
        {"a deflated body with bytes after its end",
         {folder, java, deflatedLink("jre/lib/java", target, rawDeflate(target) + "junk")},
         refusal("jre/lib/java", "bildirdiği boyutlara (merkezi dizin ve yerel başlık) uymayan sıkıştırılmış bir "
                                 "bağlantı hedefi taşıyor")},
        {"a deflated body against another CRC-32",
         {folder, java, deflatedLink("jre/lib/java", target, rawDeflate(target), -1, zipCrc32(target) ^ 1)},
         refusal("jre/lib/java", "CRC-32 değerine uymayan sıkıştırılmış bir bağlantı hedefi taşıyor")},
        {"a deflated link out of the tree",
         {folder, java, deflatedLink("jre/lib/java", "../../../etc", rawDeflate("../../../etc"))},
         refusal("jre/lib/java", "çalışma ortamı dizini \"jre\" dışına (\"../../../etc\") bağlanıyor")},
        {"a deflated absolute link",
         {folder, java, deflatedLink("jre/lib/java", "/bin/sh", rawDeflate("/bin/sh"))},
         refusal("jre/lib/java", "mutlak bir hedefe (\"/bin/sh\") bağlanıyor")},
    };
    TempDir scratch;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto zip = scratch / "runtime.zip";
        writeFile(zip, handmadeZip(c.entries));
        EXPECT_EQ(updaterReads(zip), c.error);
        const auto generated = generatorReads(zip, scratch);
        EXPECT_EQ(generated.exitCode, 1) << generated.standardError;
        // A top folder that is no folder the generator already refuses as an archive without one.
        const std::string rootRefusal = "HATA: --runtime " + zip.string() +
                                        " tek bir üst dizin içermiyor (arşivin "
                                        "kökünde: jre); ";
        if (c.entries.front().name == "jre")
            EXPECT_TRUE(generated.standardError.starts_with(rootRefusal)) << generated.standardError;
        else
            EXPECT_EQ(generated.standardError,
                      "HATA: --runtime " + zip.string() + " istemcilerce reddedilir: " + c.error + "\n");
        EXPECT_FALSE(fs::exists(scratch / "version.json"));
    }
}

// The same links deflated and stored are the same tree: same seal, same link targets.
TEST(RuntimeArchiveForms, ADeflatedLinkIsTheStoredOne) {
    const std::string target = "../bin/java";
    const auto tree = [&](HandmadeZipEntry link) {
        return handmadeZip({{"jre/", "", S_IFDIR | 0755}, {"jre/bin/java", kJava, S_IFREG | 0755}, std::move(link)});
    };
    TempDir scratch;
    std::vector<std::string> seals;
    for (const auto& zip :
         {tree(link("jre/lib/java", target)), tree(deflatedLink("jre/lib/java", target, rawDeflate(target)))}) {
        writeFile(scratch / "runtime.zip", zip);
        TempDir into;
        const auto plan = planRuntimeArchive(scratch / "runtime.zip", "jre");
        const auto sealed = writeRuntimeArchive(scratch / "runtime.zip", plan, into.path());
        EXPECT_EQ(fs::read_symlink(into / "jre/lib/java"), target);
        seals.push_back(sealOf(sealText(sealed)));
    }
    EXPECT_EQ(seals[0], seals[1]);
}

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

class ArchiveInstallTest : public ::testing::Test {
protected:
    void SetUp() override { LocalPki::shared().trust(); }

    // Installs `zip` as the runtime; returns the error, "" when it is installed.
    std::string install(const std::string& zip) {
        files.serve("runtime.zip", zip);
        RuntimeArtifact a;
        a.component = Component::Runtime;
        a.url = files.url("runtime.zip");
        a.size = static_cast<std::int64_t>(zip.size());
        a.sha256 = sha256Hex(zip);
        a.executable = "jre/bin/java";
        try {
            record = installRuntime(client, a, work.path(), std::nullopt, timings, reporter);
            return "";
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    std::size_t logged(const std::string& line) const {
        const auto lines = reporter.lines();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }

    // A zip written by Python's zipfile: each entry (name, data, st_mode, or 0 for none) from `system` (3 Unix, 0
    // DOS as Windows zippers write), deflated or stored.
    std::string pythonZip(const std::vector<std::tuple<std::string, std::string, std::uint32_t>>& entries, int system,
                          bool deflated) {
        TempDir scratch;
        std::string script = "import sys, zipfile\n"
                             "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n";
        std::vector<std::string> args{"-c", "", (scratch / "out.zip").string()};
        for (const auto& [name, data, mode] : entries) {
            // sys.argv[k] is args[k + 1]: "-c" and the script come first.
            const auto nameAt = std::to_string(args.size() - 1);
            const auto dataAt = std::to_string(args.size());
            args.push_back(name);
            args.push_back(hex(data));
            script += "    i = zipfile.ZipInfo(sys.argv[" + nameAt + "]); i.create_system = " + std::to_string(system) +
                      "; i.external_attr = (" + std::to_string(mode) + " << 16) | (0x10 if sys.argv[" + nameAt +
                      "].endswith('/') else 0x20)\n"
                      "    z.writestr(i, bytes.fromhex(sys.argv[" +
                      dataAt + "]), compress_type=zipfile." + (deflated ? "ZIP_DEFLATED" : "ZIP_STORED") + ")\n";
        }
        args[1] = script;
        const auto made = runProcess("python3", args);
        EXPECT_EQ(made.exitCode, 0) << made.standardError;
        return readFile(scratch / "out.zip");
    }

    bool runnable(const std::string& path) const {
        return (fs::status(work / path).permissions() & fs::perms::owner_exec) != fs::perms::none;
    }

    TempDir work;
    RecordingReporter reporter;
    ServedFiles files{"application/zip"};
    HttpClient client;
    TransferTimings timings = quickTimings(2000ms);
    InstalledRuntime record;
};

const std::string kAppleDouble =
    std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) + "Mac OS X        " + std::string("\x00\x00", 2);

// macOS zippers write an AppleDouble "._name" beside each file (and "._jre" beside the top folder): metadata, told
// by its magic whether stored or deflated, read past and logged once; a "._" file without the magic is a file.
TEST_F(ArchiveInstallTest, AppleDoubleFilesAreLeftOutAndOtherDotUnderscoreFilesKept) {
    for (const bool deflated : {false, true}) {
        SCOPED_TRACE(deflated ? "deflated" : "stored");
        fs::remove_all(work / "jre");
        const auto zip = pythonZip({{"._jre", kAppleDouble, S_IFREG | 0644},
                                    {"jre/", "", S_IFDIR | 0755},
                                    {"jre/bin/java", kJava, S_IFREG | 0755},
                                    {"jre/bin/._java", kAppleDouble, S_IFREG | 0644},
                                    {"jre/lib/._notes", "plain notes", S_IFREG | 0644},
                                    {"jre/lib/._short", "ab", S_IFREG | 0644},
                                    {"__MACOSX/jre/bin/._java", kAppleDouble, S_IFREG | 0644}},
                                   3, deflated);
        const auto before = reporter.lines().size();
        ASSERT_EQ(install(zip), "");

        EXPECT_FALSE(fs::exists(work / "._jre"));
        EXPECT_FALSE(fs::exists(work / "jre/bin/._java"));
        EXPECT_FALSE(fs::exists(work / "__MACOSX"));
        EXPECT_EQ(readFile(work / "jre/lib/._notes"), "plain notes");
        EXPECT_EQ(readFile(work / "jre/lib/._short"), "ab");
        std::vector<std::string> sealed;
        for (const auto& f : parseSealText(readFile(sealListPath(work.path(), "jre"))))
            sealed.push_back(f.path);
        EXPECT_EQ(sealed, (std::vector<std::string>{"jre/bin/java", "jre/lib/._notes", "jre/lib/._short"}));
        ASSERT_TRUE(record.seal);
        EXPECT_FALSE(checkRuntimeSeal(work.path(), "jre", *record.seal));
        const auto lines = reporter.lines();
        EXPECT_EQ(std::count(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end(),
                             "macOS üst verisi atlandı: 3 girdi (AppleDouble \"._\" dosyaları, __MACOSX/)"),
                  1);
        // The generator reads it as the clients do: "._jre" beside the top folder is no second root.
        TempDir scratch;
        writeFile(scratch / "runtime.zip", zip);
        const auto generated = generatorReads(scratch / "runtime.zip", scratch);
        EXPECT_EQ(generated.exitCode, 0) << generated.standardError;
        EXPECT_EQ(Json::parse(readFile(scratch / "version.json"))["platforms"]["linux"]["runtime"]["seal"],
                  *record.seal);
    }
}

// Windows zippers write no Unix modes: the files a jlink runtime runs outside bin/ (the JDK starts child processes
// through lib/jspawnhelper) are made executable too, the log says why, and the generator warns the publisher. An
// archive with modes keeps them as packed.
TEST_F(ArchiveInstallTest, AnArchiveWithoutModesGetsTheJlinkHelpersExecutable) {
    const std::string modeless = "Arşiv dosya kipi (Unix izinleri) taşımıyor: bin/ altındaki dosyalar ile "
                                 "lib/jspawnhelper ve lib/jexec çalıştırılabilir yapılıyor.";
    const struct {
        const char* name;
        int system;
        std::uint32_t fileMode; // of the helpers, when the archive carries modes
        bool helpersRunnable;
        bool saidModeless;
    } cases[] = {
        {"no modes (create_system 0)", 0, 0, true, true},
        {"modes, helpers packed executable", 3, S_IFREG | 0755, true, false},
        {"modes, helpers packed plain", 3, S_IFREG | 0644, false, false},
    };
    TempDir scratch;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(work / "jre");
        const std::uint32_t plain = c.system == 0 ? 0 : S_IFREG | 0644;
        const auto zip = pythonZip({{"jre/", "", c.system == 0 ? 0 : S_IFDIR | 0755},
                                    {"jre/bin/java", kJava, c.system == 0 ? 0 : S_IFREG | 0755},
                                    {"jre/lib/jspawnhelper", "helper", c.fileMode},
                                    {"jre/lib/jexec", "exec", c.fileMode},
                                    {"jre/lib/modules", "modules", plain},
                                    {"jre/lib/server/jspawnhelper", "elsewhere", plain}},
                                   c.system, true);
        const auto before = reporter.lines().size();
        ASSERT_EQ(install(zip), "");
        EXPECT_TRUE(runnable("jre/bin/java"));
        EXPECT_EQ(runnable("jre/lib/jspawnhelper"), c.helpersRunnable);
        EXPECT_EQ(runnable("jre/lib/jexec"), c.helpersRunnable);
        EXPECT_FALSE(runnable("jre/lib/modules"));
        EXPECT_FALSE(runnable("jre/lib/server/jspawnhelper"));
        const auto lines = reporter.lines();
        EXPECT_EQ(std::count(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end(), modeless),
                  c.saidModeless ? 1 : 0);
        // The seal records what was made executable: the generator's, from the same reader, is the client's.
        writeFile(scratch / "runtime.zip", zip);
        const auto generated = generatorReads(scratch / "runtime.zip", scratch);
        EXPECT_EQ(generated.exitCode, 0) << generated.standardError;
        const auto doc = Json::parse(readFile(scratch / "version.json"));
        EXPECT_EQ(doc["platforms"]["linux"]["runtime"]["seal"], *record.seal);
        const std::string warning =
            "UYARI: " + (scratch / "runtime.zip").string() +
            " dosya kipi (Unix izinleri) taşımıyor; istemciler yalnızca bin/ altındaki dosyaları ve lib/jspawnhelper, "
            "lib/jexec dosyalarını çalıştırılabilir yapar. Kipleri koruyan araçlar: Linux ya da macOS'ta \"zip -ry\", "
            "\"bsdtar -a -cf\", \"7z a -tzip\", macOS'ta \"ditto -c -k --keepParent\"; Python zipfile ile "
            "ZipInfo.from_file ve create_system = 3.\n";
        EXPECT_EQ(generated.standardError, c.saidModeless ? warning : "");
        fs::remove(scratch / "version.json");
    }
}

} // namespace
