#include "core/errors.h"
#include "core/format_size.h"
#include "core/install/install_runtime.h"
#include "core/install/process.h"
#include "core/state/runtime_seal.h"
#include "core/transfer/http_client.h"
#include "support/handmade_zip.h"
#include "support/served_files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <regex>

using namespace velaron;
using namespace velaron::testing;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

constexpr fs::perms kPlain =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
constexpr fs::perms kRunnable = kPlain | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

const std::string kJavaScript = "#!/bin/sh\necho velaron-java\n";

struct ZipEntry {
    std::string path;
    std::string content;
    fs::perms mode = kPlain;
    std::string linkTo; // a symbolic link instead of a file
};

ZipEntry entry(std::string path, std::string content, fs::perms mode = kPlain) {
    return {std::move(path), std::move(content), mode, {}};
}

ZipEntry symlinkEntry(std::string path, std::string target) {
    return {std::move(path), {}, kPlain, std::move(target)};
}

// A real archive made by the zip tool; modes and links are stored as they are on disk.
std::string makeZip(const std::vector<ZipEntry>& entries) {
    TempDir source;
    TempDir out;
    for (const auto& e : entries) {
        if (!e.linkTo.empty()) {
            fs::create_directories((source / e.path).parent_path());
            fs::create_symlink(e.linkTo, source / e.path);
            continue;
        }
        writeFile(source / e.path, e.content);
        fs::permissions(source / e.path, e.mode);
    }
    const std::string command =
        "cd '" + source.path().string() + "' && zip -qry '" + (out / "runtime.zip").string() + "' .";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("zip failed: " + command);
    return readFile(out / "runtime.zip");
}

std::string incompressible(std::size_t size) {
    return randomBytes(size, 42);
}

bool executable(const fs::path& file) {
    return (fs::symlink_status(file).permissions() &
            (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) != fs::perms::none;
}

// A df stand-in that reports `blocks` free 1024-byte blocks in the fourth column of its last line.
void reportFreeSpace(ToolPath& tools, std::int64_t blocks) {
    tools.script("df", "echo 'Filesystem 1024-blocks Used Available Capacity Mounted on'\n"
                       "echo '/dev/sda1 99999999 1 " +
                           std::to_string(blocks) + " 1% /'");
}

const std::string kNoSuchFile = "No such file or directory";

class InstallRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        pki.trust();
        for (const char* tool : {"zip", "unzip", "find", "chmod"})
            tools.link(tool);
        reportFreeSpace(tools, 1024 * 1024); // 1 GiB
    }

    // Serves `served` as `name` and describes `data` (the same, unless a test tampers with it).
    RuntimeArtifact artifact(const std::string& name, const std::string& data, const std::string& executable,
                             std::optional<std::string> served = std::nullopt) {
        files.serve(name, served.value_or(data));
        RuntimeArtifact a;
        a.component = Component::Runtime;
        a.url = files.url(name);
        a.size = static_cast<std::int64_t>(data.size());
        a.sha256 = sha256Hex(data);
        a.executable = executable;
        return a;
    }

    std::string install(const RuntimeArtifact& a, const std::optional<std::string>& installedExecutable) {
        std::optional<InstalledRuntime> installed;
        if (installedExecutable)
            installed = InstalledRuntime{std::nullopt, *installedExecutable, std::string(64, 'a'), std::nullopt};
        try {
            installRuntime(client, a, work.path(), installed, timings, reporter);
            return "";
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    std::vector<std::string> log() const { return reporter.lines(); }

    // The log from the last line equal to `first` to the end.
    std::vector<std::string> logFrom(const std::string& first) {
        const auto lines = log();
        const auto at = std::find(lines.rbegin(), lines.rend(), first);
        if (at == lines.rend())
            return {};
        return {std::prev(at.base()), lines.end()};
    }

    // The archive named by the last "Arşiv silindi: " line; "" when there is none.
    std::string deletedArchive() {
        const std::string prefix = "Arşiv silindi: ";
        const auto lines = log();
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (it->starts_with(prefix))
                return it->substr(prefix.size());
        return "";
    }

    bool isArchivePath(const std::string& path) const {
        const std::string prefix = root() + "/runtime-download." + std::to_string(::getpid()) + "-";
        return path.starts_with(prefix) &&
               std::regex_match(path.substr(prefix.size()), std::regex("[0-9a-f]{1,8}\\.zip"));
    }

    // The staging folder of the installation whose archive is `archive`: the same suffix.
    std::string stagingOf(const std::string& archive) const {
        const std::string prefix = root() + "/runtime-download.";
        if (!archive.starts_with(prefix) || !archive.ends_with(".zip"))
            return "";
        return root() + "/runtime-staging." + archive.substr(prefix.size(), archive.size() - prefix.size() - 4);
    }

    // The lines of the swap, with the aside folder's changing suffix shown as "<suffix>".
    std::vector<std::string> swapLinesSince(std::size_t first) const {
        std::vector<std::string> out;
        const auto lines = log();
        for (std::size_t i = first; i < lines.size(); ++i)
            if (const auto& line = lines[i]; line.starts_with("Runtime dizini kenara alındı: ") ||
                                             line.starts_with("Yeni runtime yerine kondu: ") ||
                                             line.starts_with("Eski runtime dizini sil"))
                out.push_back(std::regex_replace(line, std::regex("runtime-aside\\.[0-9]+-[0-9a-f]+\\."),
                                                 "runtime-aside.<suffix>."));
        return out;
    }

    // Names of what is left at the top of the work directory that a runtime installation made.
    std::vector<std::string> runtimeFoldersLeft() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(work.path())) {
            const auto name = entry.path().filename().string();
            if (name.starts_with("runtime-staging") || name.starts_with("runtime-aside") ||
                name.starts_with("runtime-retired"))
                found.push_back(name);
        }
        return found;
    }

    std::vector<std::string> archivesLeft() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(work.path()))
            if (entry.path().filename().string().starts_with("runtime-download"))
                found.push_back(entry.path());
        return found;
    }

    double progressOf(const std::string& status) const { return reporter.progressOf(status); }

    std::string root() const { return work.path().string(); }

    const LocalPki& pki = LocalPki::shared(); // made while PATH still holds openssl
    TempDir work;
    ToolPath tools;
    TransferTimings timings = quickTimings(2000ms);
    RecordingReporter reporter;
    ServedFiles files{"application/zip"};
    HttpClient client;
    std::atomic<int>& requests = files.requests;
};

TEST_F(InstallRuntimeTest, FreshInstallUnpacksSetsExecuteBitsAndDeletesTheArchive) {
    const std::string zip = makeZip({
        entry("jre/bin/java", kJavaScript),
        entry("jre/bin/sub/tool", "tool"),
        entry("jre/lib/modules", payload(5000)),
    });
    const auto a = artifact("jre.zip", zip, "jre/bin/java");
    ASSERT_EQ(install(a, std::nullopt), "");

    const std::string java = root() + "/jre/bin/java";
    EXPECT_TRUE(executable(java));
    EXPECT_TRUE(executable(root() + "/jre/bin/sub/tool")); // find takes everything below bin/
    EXPECT_FALSE(executable(root() + "/jre/lib/modules"));
    EXPECT_EQ(readFile(root() + "/jre/lib/modules"), payload(5000));
    EXPECT_EQ(runProcess(java, {}).standardOutput, "velaron-java\n");
    EXPECT_TRUE(archivesLeft().empty());

    EXPECT_TRUE(runtimeFoldersLeft().empty());

    const std::string archive = deletedArchive();
    EXPECT_TRUE(isArchivePath(archive)) << archive;
    const std::string staging = stagingOf(archive);
    const std::string size = formatSize(a.size);
    // Room for the unpacked tree: the archive's uncompressed sizes (the archive already has its own space).
    const std::int64_t unpacked = static_cast<std::int64_t>(kJavaScript.size() + 4 + 5000);
    EXPECT_EQ(log(), (std::vector<std::string>{
                         "Boş disk alanı: 1024.00 MB (arşivi indirmek için gereken ≈ " + size + ")",
                         "Velaron çalışma ortamı indiriliyor (" + size + ")...",
                         "Velaron çalışma ortamı doğrulanıyor...",
                         "SHA-256 doğrulandı (diskten): Velaron çalışma ortamı (" + a.sha256 + ")",
                         "Boş disk alanı: 1024.00 MB (arşivi açmak için gereken ≈ " + formatSize(unpacked) + ")",
                         "Velaron çalışma ortamı açılıyor...",
                         "Extracting: " + archive + " → " + staging,
                         "\"xattr\" çalıştırılamadı, atlanıyor: " + kNoSuchFile,
                         "Quarantine kaldırıldı: " + staging,
                         "Extraction tamamlandı: " + archive,
                         "Arşiv silindi: " + archive,
                         "chmod +x: " + staging + " altındaki bin/ dosyaları (find)",
                         "Yeni runtime yerine kondu: " + root() + "/jre",
                         "runtime kuruldu: " + java,
                     }));
    EXPECT_EQ(progressOf("Velaron çalışma ortamı indiriliyor (" + size + ")..."), 0.12);
    EXPECT_EQ(progressOf("Velaron çalışma ortamı doğrulanıyor..."), 0.12);
    EXPECT_EQ(progressOf("Velaron çalışma ortamı açılıyor..."), 0.45);
}

TEST_F(InstallRuntimeTest, OldTreeIsSwappedOutOnlyOnceTheNewOneIsReady) {
    const std::string zip = makeZip({entry("jre/bin/java", kJavaScript, kRunnable)});
    const auto a = artifact("jre.zip", zip, "jre/bin/java");
    writeFile(work / "imza.jar", "not a runtime");
    const std::string aside = root() + "/runtime-aside.<suffix>.jre";

    const struct {
        const char* name;
        std::optional<std::string> installed;
        std::vector<std::string> leftovers; // top directories present before the run
        std::vector<std::string> swap;
    } cases[] = {
        {"other release installed, a tree of the new one's name there",
         "jdk-old/bin/java",
         {"jdk-old", "jre"},
         {"Runtime dizini kenara alındı: " + root() + "/jre → " + aside,
          "Yeni runtime yerine kondu: " + root() + "/jre", "Eski runtime dizini silindi: " + aside,
          "Eski runtime dizini silindi: " + root() + "/jdk-old"}},
        {"same top directory",
         "jre/bin/java",
         {"jre"},
         {"Runtime dizini kenara alındı: " + root() + "/jre → " + aside,
          "Yeni runtime yerine kondu: " + root() + "/jre", "Eski runtime dizini silindi: " + aside}},
        {"nothing recorded",
         std::nullopt,
         {"jre"},
         {"Runtime dizini kenara alındı: " + root() + "/jre → " + aside,
          "Yeni runtime yerine kondu: " + root() + "/jre", "Eski runtime dizini silindi: " + aside}},
        {"nothing there", "jdk-gone/bin/java", {}, {"Yeni runtime yerine kondu: " + root() + "/jre"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(work / "jre");
        for (const auto& dir : c.leftovers)
            writeFile(work / dir / "stale.txt", "left behind");
        const auto before = log().size();
        ASSERT_EQ(install(a, c.installed), "");

        for (const auto& dir : c.leftovers)
            EXPECT_FALSE(fs::exists(work / dir / "stale.txt")) << dir;
        EXPECT_TRUE(executable(root() + "/jre/bin/java"));
        EXPECT_EQ(readFile(work / "imza.jar"), "not a runtime");
        EXPECT_TRUE(runtimeFoldersLeft().empty());
        EXPECT_EQ(swapLinesSince(before), c.swap);
    }
}

TEST(RemoveRuntimeTree, OnlyTheFirstSegmentInsideTheWorkDirectoryIsDeleted) {
    const struct {
        const char* name;
        std::optional<std::string> executable;
        bool deletesJre;
    } cases[] = {
        {"relative", "jre/bin/java", true},
        {"leading slash stays inside", "/jre/bin/java", true},
        {"backslashes", "\\jre\\bin\\java", true},
        {"empty segments", "//jre//bin//java", true},
        {"absent", std::nullopt, false},
        {"single segment", "java", false},
        {"single segment with slashes", "/jre/", false},
        {"parent", "../work/jre/bin", false},
        {"dot", "./jre/bin/java", false},
        {"drive", "C:/jre/bin/java", false},
        {"drive prefix", "c:jre/bin", false},
        {"missing directory", "gone/bin/java", false},
        {"file, not a directory", "file.txt/bin", false},
    };
    for (const auto& c : cases) {
        TempDir outer;
        const fs::path work = outer / "work";
        const std::vector<fs::path> watched{work / "jre/bin/java", work / "java/x",   work / "C:/bin/java",
                                            work / "c:jre/bin/x",  work / "file.txt", outer / "marker"};
        for (const auto& file : watched)
            writeFile(file, "x");
        RecordingReporter reporter;
        removeRuntimeTree(work, c.executable, "Eski", reporter);

        const auto lines = reporter.lines();
        if (c.deletesJre)
            EXPECT_EQ(lines, std::vector<std::string>{"Eski runtime dizini silindi: " + work.string() + "/jre"})
                << c.name;
        else
            EXPECT_TRUE(lines.empty()) << c.name;
        EXPECT_EQ(fs::exists(work / "jre"), !c.deletesJre) << c.name;
        for (const auto& file : watched) {
            if (file.parent_path().parent_path() != work / "jre") {
                EXPECT_TRUE(fs::exists(file)) << c.name << ": " << file;
            }
        }
    }
}

TEST_F(InstallRuntimeTest, FailedDownloadKeepsTheOldRuntime) {
    const std::string zip = makeZip({entry("jre/bin/java", kJavaScript, kRunnable)});
    std::string tampered = zip;
    tampered[tampered.size() / 2] ^= 1;
    const auto a = artifact("jre.zip", zip, "jre/bin/java", tampered);
    writeFile(work / "jre/bin/java", "old java");

    EXPECT_EQ(install(a, "jre/bin/java"),
              "Exception: Velaron çalışma ortamı SHA-256 uyuşmazlığı. Dosya bozuk veya değiştirilmiş olabilir. "
              "Beklenen: " +
                  a.sha256 + ", alınan: " + sha256Hex(tampered));
    EXPECT_EQ(readFile(work / "jre/bin/java"), "old java");
    EXPECT_TRUE(archivesLeft().empty());
    EXPECT_EQ(deletedArchive(), ""); // the download removed its own file
    EXPECT_EQ(reporter.statuses().back(), "İndirme başarısız: Velaron çalışma ortamı");
}

TEST_F(InstallRuntimeTest, UnpackingFailuresDeleteTheArchiveAndStop) {
    const std::string zip = makeZip({entry("jre/bin/java", kJavaScript, kRunnable)});
    const auto a = artifact("jre.zip", zip, "jre/bin/java");
    const struct {
        const char* name;
        std::function<void(ToolPath&)> tools;
        std::string error;
    } cases[] = {
        {"unzip missing", [](ToolPath&) {},
         "Exception: \"unzip\" komutu çalıştırılamadı: sistemde bulunamadı veya başlatılamadı. Zip açmak "
         "için "
         "\"unzip\" komutu gerekiyor ancak sistemde kurulu değil. Kurmak için: Debian/Ubuntu → \"sudo apt "
         "install "
         "unzip\", Fedora/RHEL → \"sudo dnf install unzip\", Alpine → \"apk add unzip\". (Ayrıntı: " +
             kNoSuchFile + ")"},
        {"unzip fails",
         [](ToolPath& t) { t.script("unzip", "printf 'error: invalid zip file\\nsecond line' >&2\nexit 9"); },
         "Exception: Zip açma başarısız (çıkış kodu 9): error: invalid zip file\nsecond line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(work / "jdk-old/bin/java", "old java");
        ToolPath path;
        for (const char* tool : {"find", "chmod"})
            path.link(tool);
        reportFreeSpace(path, 1024 * 1024);
        c.tools(path);

        EXPECT_EQ(install(a, "jdk-old/bin/java"), c.error);

        EXPECT_EQ(readFile(work / "jdk-old/bin/java"), "old java"); // untouched: it stays until the swap
        EXPECT_FALSE(fs::exists(work / "jre"));
        EXPECT_TRUE(archivesLeft().empty());
        EXPECT_TRUE(runtimeFoldersLeft().empty());
        const std::string archive = deletedArchive();
        EXPECT_TRUE(isArchivePath(archive)) << archive;
        // Neither permissions nor verification ran; a staging folder that was made is gone again.
        const auto tail = logFrom("Arşiv silindi: " + archive);
        EXPECT_TRUE(tail == std::vector<std::string>{"Arşiv silindi: " + archive} ||
                    tail == (std::vector<std::string>{"Arşiv silindi: " + archive,
                                                      "Geçici açma dizini silindi: " + stagingOf(archive)}))
            << ::testing::PrintToString(tail);
    }
}

TEST_F(InstallRuntimeTest, UnusableExecutableFailsTheVerification) {
    // The executable is checked where it was unpacked, before anything at the final place changes; the messages
    // name the final place, since the staging folder is gone when they are read.
    const std::string java = root() + "/jre/bin/java";
    const struct {
        const char* name;
        std::vector<ZipEntry> entries;
        bool withPermissionTools;
        std::string error;
    } cases[] = {
        {"archive with the executable missing",
         {entry("jre/bin/javac", kJavaScript, kRunnable)},
         true,
         "Exception: Velaron çalışma ortamı açıldı ancak çalıştırılabilir dosya bulunamadı: " + java},
        {"empty executable",
         {entry("jre/bin/java", "", kRunnable)},
         true,
         "Exception: Velaron çalışma ortamı eksik açıldı: \"" + java +
             "\" 0 bayt. Hedefteki dosyalar başka bir program (çalışan java.exe, antivirüs taraması veya "
             "ikinci bir "
             "güncelleyici) tarafından kilitlenmiş olabilir. Bunları kapatıp yeniden deneyin."},
        {"no execute bit and no find or chmod",
         {entry("jre/bin/java", kJavaScript, kPlain)},
         false,
         "Exception: Çalışma ortamının çalıştırılabilir dosyasına çalıştırma izni verilemedi: " + java +
             ". \"chmod +x\" komutunun sistemde bulunduğundan emin olun."},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string zip = makeZip(c.entries);
        const auto a = artifact("case" + std::to_string(n++) + ".zip", zip, "jre/bin/java");
        ToolPath path;
        path.link("unzip");
        if (c.withPermissionTools)
            for (const char* tool : {"find", "chmod"})
                path.link(tool);
        reportFreeSpace(path, 1024 * 1024);

        writeFile(work / "jre/bin/java", "old java");
        const std::string error = install(a, "jre/bin/java");
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(archivesLeft().empty());
        EXPECT_TRUE(runtimeFoldersLeft().empty());
        EXPECT_EQ(readFile(work / "jre/bin/java"), "old java");
        for (const auto& line : log())
            EXPECT_FALSE(line.starts_with("runtime kuruldu: ")) << line;
    }
}

TEST_F(InstallRuntimeTest, OwnWalkGivesBitsOnlyToDirectChildrenOfBin) {
    const std::string zip = makeZip({
        entry("jre/bin/java", kJavaScript),
        entry("jre/bin/sub/tool", "tool"),
        entry("jre/lib/bin/helper", "helper"),
        entry("jre/lib/modules", "modules"),
    });
    const auto a = artifact("jre.zip", zip, "jre/bin/java");
    const struct {
        const char* name;
        std::function<void(ToolPath&)> find;
        std::string findLine;
    } cases[] = {
        {"find missing", [](ToolPath&) {}, "\"find\" çalıştırılamadı, atlanıyor: " + kNoSuchFile},
        {"find fails", [](ToolPath& t) { t.script("find", "printf 'find: broken' >&2\nexit 1"); },
         "\"find\" başarısız (çıkış 1): find: broken"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ToolPath path;
        for (const char* tool : {"unzip", "chmod"})
            path.link(tool);
        reportFreeSpace(path, 1024 * 1024);
        c.find(path);

        ASSERT_EQ(install(a, std::nullopt), "");

        EXPECT_TRUE(executable(root() + "/jre/bin/java"));
        EXPECT_TRUE(executable(root() + "/jre/lib/bin/helper"));
        EXPECT_FALSE(executable(root() + "/jre/bin/sub/tool")); // below bin/, but not directly in it
        EXPECT_FALSE(executable(root() + "/jre/lib/modules"));
        const auto tail = logFrom(c.findLine);
        ASSERT_GE(tail.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(tail.begin(), tail.begin() + 2),
                  (std::vector<std::string>{c.findLine, "chmod +x: 2 dosya (dahili taraması)"}));
        EXPECT_EQ(tail.back(), "runtime kuruldu: " + root() + "/jre/bin/java");
    }
}

// A tree the own walk cannot read (here: gone before it could be walked) is logged; the walk never ends the
// installation, whose later checks judge the tree.
TEST(RestoreExecutableBits, AWalkThatFailsIsLoggedNotThrown) {
    ToolPath path;
    path.link("chmod");
    path.script("find", "exit 1");
    const TempDir work;
    RecordingReporter reporter;
    EXPECT_NO_THROW(restoreExecutableBits(work / "gone", reporter));
    const auto lines = reporter.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("bin/ taraması başarısız: ")) << lines.back();
    EXPECT_NE(lines.back().find((work / "gone").string()), std::string::npos) << lines.back();
}

// Contents that pack well: the unpacked tree is many times the archive.
std::string packable() {
    return incompressible(6000) + std::string(200000, 'm');
}

TEST_F(InstallRuntimeTest, TooLittleFreeSpaceBeforeDownloadOrUnpacking) {
    const std::string zip =
        makeZip({entry("jre/bin/java", kJavaScript, kRunnable), entry("jre/lib/modules", packable())});
    const auto a = artifact("jre.zip", zip, "jre/bin/java");
    // Unpacking needs the uncompressed sizes; the archive already stands on the disk.
    const std::int64_t unpackNeeds = static_cast<std::int64_t>(kJavaScript.size() + packable().size());
    const std::int64_t below = a.size / 1024;            // blocks just short of the archive
    const std::int64_t between = (a.size + 1023) / 1024; // enough to download, too little to unpack
    ASSERT_LT(below * 1024, a.size);
    ASSERT_LT(between * 1024, unpackNeeds);

    const struct {
        const char* name;
        std::int64_t blocks;
        std::string purpose;
        std::int64_t required;
        int requests;
        bool oldRuntimeKept;
    } cases[] = {
        {"before the download", below, "arşivi indirmek", a.size, 0, true},
        {"before unpacking", between, "arşivi açmak", unpackNeeds, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(work / "jdk-old/bin/java", "old java");
        ToolPath path;
        for (const char* tool : {"unzip", "find", "chmod"})
            path.link(tool);
        reportFreeSpace(path, c.blocks);
        requests = 0;

        EXPECT_EQ(install(a, "jdk-old/bin/java"), "Exception: Diskte yeterli boş alan yok: " + c.purpose +
                                                      " için yaklaşık " + formatSize(c.required) +
                                                      " gerekiyor, boş alan " + formatSize(c.blocks * 1024) +
                                                      ". Yer açıp yeniden deneyin. Dizin: " + root());
        EXPECT_EQ(requests.load(), c.requests);
        EXPECT_EQ(fs::exists(work / "jdk-old/bin/java"), c.oldRuntimeKept);
        EXPECT_TRUE(archivesLeft().empty());
        if (c.requests == 0) {
            EXPECT_EQ(log().back(), "Boş disk alanı: " + formatSize(c.blocks * 1024) +
                                        " (arşivi indirmek için gereken ≈ " + formatSize(a.size) + ")");
        } else {
            EXPECT_TRUE(isArchivePath(deletedArchive()));
            EXPECT_EQ(log().back(), "Arşiv silindi: " + deletedArchive());
        }
    }
}

// Free space that holds the unpacked tree but not the tree and the archive again is enough.
TEST_F(InstallRuntimeTest, UnpackingFitsWhereTheUnpackedTreeFits) {
    const std::string zip =
        makeZip({entry("jre/bin/java", kJavaScript, kRunnable), entry("jre/lib/modules", packable())});
    const auto a = artifact("jre.zip", zip, "jre/bin/java");
    const std::int64_t unpackNeeds = static_cast<std::int64_t>(kJavaScript.size() + packable().size());
    const std::int64_t blocks = (unpackNeeds + 1023) / 1024;
    ASSERT_LT(blocks * 1024, unpackNeeds + a.size);
    reportFreeSpace(tools, blocks);

    ASSERT_EQ(install(a, std::nullopt), "");
    EXPECT_EQ(readFile(work / "jre/lib/modules"), packable());
}

// The record of the new tree is written once the tree is in place and before the tree it replaced is deleted;
// that tree is first renamed to a name a later start only deletes.
TEST_F(InstallRuntimeTest, RecordFollowsTheSwapBeforeTheOldTreeGoes) {
    const std::string zip = makeZip({entry("jre/bin/java", kJavaScript, kRunnable), entry("jre/lib/modules", "new")});
    const auto a = artifact("jre.zip", zip, "jre/bin/java");
    const struct {
        const char* name;
        std::string installed; // its top folder holds the old tree
    } cases[] = {{"same top folder", "jre/bin/java"}, {"another top folder", "jdk-old/bin/java"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(work / "jre");
        const std::string oldTop = c.installed.substr(0, c.installed.find('/'));
        writeFile(work / oldTop / "lib/modules", "old");
        const auto before = log().size();
        std::optional<InstalledRuntime> recorded;
        std::vector<std::string> linesThen;
        bool oldTreeWholeThen = false;
        const InstalledRuntime record = installRuntime(
            client, a, work.path(), InstalledRuntime{std::nullopt, c.installed, std::string(64, 'a'), std::nullopt},
            timings, reporter, [&](const InstalledRuntime& r) {
                recorded = r;
                linesThen = log();
                for (const auto& e : fs::directory_iterator(work.path()))
                    if (fs::exists(e.path() / "lib/modules") && readFile(e.path() / "lib/modules") == "old")
                        oldTreeWholeThen = true;
            });

        ASSERT_TRUE(recorded);
        EXPECT_EQ(recorded->seal, record.seal);
        EXPECT_EQ(record.executable, "jre/bin/java");
        EXPECT_EQ(record.sha256, a.sha256);
        ASSERT_TRUE(record.seal);
        EXPECT_FALSE(checkRuntimeSeal(work.path(), "jre", *record.seal));
        // Only what the archive put below the runtime's folder is sealed.
        EXPECT_EQ(parseSealText(readFile(sealListPath(work.path(), "jre"))).size(), 2u);
        EXPECT_TRUE(oldTreeWholeThen);
        EXPECT_EQ(linesThen.back(), "Yeni runtime yerine kondu: " + root() + "/jre");
        for (std::size_t i = before; i < linesThen.size(); ++i)
            EXPECT_FALSE(linesThen[i].starts_with("Eski runtime dizini")) << linesThen[i];
        EXPECT_FALSE(fs::exists(work / "jdk-old"));
        EXPECT_EQ(readFile(work / "jre/lib/modules"), "new");
        EXPECT_TRUE(runtimeFoldersLeft().empty());
    }
}

// The target of the runtime's swap is always a folder: a failed rename reads as the reason, not as advice to
// delete a folder standing where a file should be.
TEST_F(InstallRuntimeTest, FailedSwapKeepsTheOldTreeAndGivesTheReason) {
    const std::string zip = makeZip({entry("jre/bin/java", kJavaScript, kRunnable)});
    const auto a = artifact("jre.zip", zip, "jre/bin/java");
    writeFile(work / "jre/bin/java", "old java");
    // The unpacker also fills the name the old tree would be set aside under, so that rename fails.
    ToolPath path;
    for (const char* tool : {"find", "chmod"})
        path.link(tool);
    reportFreeSpace(path, 1024 * 1024);
    path.script("unzip", "/usr/bin/unzip \"$@\" || exit $?\n"
                         "aside=\"${4%/*}/runtime-aside.${4##*/runtime-staging.}.jre\"\n"
                         "/bin/mkdir -p \"$aside/taken\"\n");

    const std::string error = install(a, "jre/bin/java");
    const std::string prefix = "Exception: jre hedefine taşınamadı: filesystem error: cannot rename: ";
    EXPECT_EQ(error.substr(0, prefix.size()), prefix) << error;
    EXPECT_NE(error.find("Directory not empty"), std::string::npos) << error;
    EXPECT_EQ(readFile(work / "jre/bin/java"), "old java");
    EXPECT_FALSE(fs::exists(work / stagingOf(deletedArchive())));
}

// Root ignores permissions; the immutable flag stops even root. False when this file system has none.
bool freeze(const fs::path& path) {
    return runProcess("/usr/bin/chattr", {"+i", path.string()}).exitCode == 0;
}
void unfreeze(const fs::path& path) {
    runProcess("/usr/bin/chattr", {"-i", path.string()});
}

// What cannot be deleted is only logged: the archive, and a replaced tree (it cannot be renamed to its retired
// name, or a file in it cannot go). The installation itself succeeds.
TEST_F(InstallRuntimeTest, WhatCannotBeDeletedIsLoggedAndTheInstallationStands) {
    const std::string zip = makeZip({entry("jre18/bin/java", kJavaScript, kRunnable)});
    const auto a = artifact("jre18.zip", zip, "jre18/bin/java");
    writeFile(work / "probe", "x");
    if (!freeze(work / "probe"))
        GTEST_SKIP() << "no immutable flag on this file system";
    unfreeze(work / "probe");

    const struct {
        const char* name;
        bool archiveStuck;
        std::string stuckInOldTree; // "" : the old tree's folder itself
        std::string expected;       // "A": the archive, "R": the retired folder, "W": the work directory
    } cases[] = {
        {"the archive", true, "-",
         "Arşiv silinemedi: A (filesystem error: cannot remove: Operation not permitted [A])"},
        {"the old tree's folder", false, "", "Eski runtime dizini silinemedi: W/jre (Operation not permitted)"},
        {"a file in the old tree", false, "lib/modules", "Eski runtime dizini silinemedi: R (Operation not permitted)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(work / "jre18");
        writeFile(work / "jre/lib/modules", "old");
        ToolPath path;
        for (const char* tool : {"find", "chmod"})
            path.link(tool);
        reportFreeSpace(path, 1024 * 1024);
        // The unpacker freezes the archive once it has unpacked it.
        path.script("unzip", c.archiveStuck ? "/usr/bin/unzip \"$@\" && /usr/bin/chattr +i \"$2\""
                                            : "exec /usr/bin/unzip \"$@\"");
        const fs::path stuck = c.stuckInOldTree == "-" ? fs::path() : work / "jre" / c.stuckInOldTree;
        if (!stuck.empty()) {
            ASSERT_TRUE(freeze(stuck.lexically_normal()));
        }

        const auto before = log().size();
        EXPECT_EQ(install(a, "jre/bin/java"), "");
        EXPECT_EQ(readFile(work / "jre18/bin/java"), kJavaScript);

        std::string archive, retired;
        for (const auto& e : fs::directory_iterator(work.path())) {
            const auto name = e.path().filename().string();
            if (name.starts_with("runtime-download."))
                archive = e.path().string();
            if (name.starts_with("runtime-retired."))
                retired = e.path().string();
        }
        std::string expected = std::regex_replace(c.expected, std::regex("W/"), root() + "/");
        expected = std::regex_replace(expected, std::regex("\\bA\\b"), archive);
        expected = std::regex_replace(expected, std::regex("\\bR\\b"), retired);
        const auto lines = log();
        EXPECT_NE(std::find(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end(), expected), lines.end())
            << ::testing::PrintToString(
                   std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()));
        EXPECT_EQ(lines.back(), "runtime kuruldu: " + root() + "/jre18/bin/java");

        if (!archive.empty()) {
            unfreeze(archive);
            fs::remove(archive);
        }
        if (!stuck.empty())
            unfreeze(retired.empty() ? stuck.lexically_normal() : fs::path(retired) / c.stuckInOldTree);
        fs::remove_all(work / "jre");
        if (!retired.empty())
            fs::remove_all(retired);
    }
}

TEST_F(InstallRuntimeTest, NobodyElseMayWriteTheUnpackedTree) {
    const auto everyone = fs::perms::all;
    const std::string zip = makeZip({
        entry("jre/bin/java", kJavaScript, everyone),
        entry("jre/lib/modules", "modules", everyone),
        entry("jre/conf/security/java.policy", "policy", kPlain | fs::perms::group_write),
    });
    const auto a = artifact("jre.zip", zip, "jre/bin/java");
    ASSERT_EQ(install(a, std::nullopt), "");

    const auto groupOrOtherWrite = fs::perms::group_write | fs::perms::others_write;
    for (const auto& e : fs::recursive_directory_iterator(work / "jre")) {
        if (e.is_symlink())
            continue;
        EXPECT_EQ(e.symlink_status().permissions() & groupOrOtherWrite, fs::perms::none) << e.path();
    }
    EXPECT_EQ(fs::status(work / "jre/bin/java").permissions() & fs::perms::mask,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                  fs::perms::others_exec);
}

// Entries that would leave the runtime's folder, or that unzip builds treat each in their own way, are refused
// from the central directory: unzip never runs and neither the installed tree nor the work folder changes.
TEST_F(InstallRuntimeTest, HostileArchivesAreRefusedBeforeUnpacking) {
    const std::string java = "#!/bin/sh\necho java\n";
    const auto handmade = [&](HandmadeZipEntry hostile) {
        return handmadeZip({{"jre/", "", S_IFDIR | 0755}, {"jre/bin/java", java, S_IFREG | 0755}, std::move(hostile)});
    };
    const auto refused = [](const std::string& name, const std::string& reason) {
        return "Exception: Çalışma ortamı arşivi reddedildi: \"" + name + "\" girdisi " + reason +
               ". Arşivden hiçbir dosya açılmadı.";
    };
    const struct {
        const char* name;
        std::string zip;
        std::string error;
    } cases[] = {
        {"a link (made by zip -y)",
         makeZip({entry("jre/bin/java", java, kRunnable), symlinkEntry("jre/lib/escape", "../../../..")}),
         refused("jre/lib/escape", "bir sembolik bağlantı")},
        {"a \"../\" entry", handmade({"jre/../../evil.sh", "x", S_IFREG | 0644}),
         refused("jre/../../evil.sh", "\"..\" bileşeni içeriyor")},
        {"a \"..\\\" entry", handmade({"jre\\..\\..\\evil.sh", "x", S_IFREG | 0644}),
         refused("jre\\..\\..\\evil.sh", "\"..\" bileşeni içeriyor")},
        {"an absolute entry", handmade({"/tmp/evil.sh", "x", S_IFREG | 0644}),
         refused("/tmp/evil.sh", "mutlak bir yol")},
        {"a drive entry", handmade({"C:/evil.sh", "x", S_IFREG | 0644}), refused("C:/evil.sh", "mutlak bir yol")},
        {"a device entry", handmade({"jre/dev/sda", "", S_IFBLK | 0666}),
         refused("jre/dev/sda", "düz bir dosya ya da dizin değil (aygıt, FIFO ya da soket)")},
        {"a character device", handmade({"jre/null", "", S_IFCHR | 0666}),
         refused("jre/null", "düz bir dosya ya da dizin değil (aygıt, FIFO ya da soket)")},
        {"a FIFO", handmade({"jre/pipe", "", S_IFIFO | 0644}),
         refused("jre/pipe", "düz bir dosya ya da dizin değil (aygıt, FIFO ya da soket)")},
        {"a set-user-id file (made by zip)", makeZip({entry("jre/bin/java", java, kRunnable | fs::perms::set_uid)}),
         refused("jre/bin/java", "set-user-id, set-group-id ya da yapışkan (sticky) bit taşıyor")},
        {"a set-group-id file", handmade({"jre/lib/helper", "x", S_IFREG | 02755}),
         refused("jre/lib/helper", "set-user-id, set-group-id ya da yapışkan (sticky) bit taşıyor")},
        {"a sticky folder", handmade({"jre/tmp/", "", S_IFDIR | 01777}),
         refused("jre/tmp/", "set-user-id, set-group-id ya da yapışkan (sticky) bit taşıyor")},
        {"an entry outside the top folder", makeZip({entry("jre/bin/java", java, kRunnable), entry("jdk/x", "x")}),
         refused("jdk/", "çalışma ortamı dizini \"jre\" dışında")},
        {"a file beside the top folder", handmade({"autorun.sh", "x", S_IFREG | 0755}),
         refused("autorun.sh", "çalışma ortamı dizini \"jre\" dışında")},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(work / "jre/bin/java", "old java");
        ToolPath path;
        // An unzip that leaves a mark shows whether unpacking was ever tried.
        path.script("unzip", "touch '" + (work / "unzip-ran").string() + "'");
        for (const char* tool : {"find", "chmod"})
            path.link(tool);
        reportFreeSpace(path, 1024 * 1024);
        const auto a = artifact("hostile" + std::to_string(n++) + ".zip", c.zip, "jre/bin/java");

        EXPECT_EQ(install(a, "jre/bin/java"), c.error);

        EXPECT_FALSE(fs::exists(work / "unzip-ran"));
        EXPECT_EQ(readFile(work / "jre/bin/java"), "old java");
        EXPECT_TRUE(archivesLeft().empty());
        EXPECT_TRUE(runtimeFoldersLeft().empty());
        std::vector<std::string> top;
        for (const auto& e : fs::directory_iterator(work.path()))
            top.push_back(e.path().filename().string());
        EXPECT_EQ(top, std::vector<std::string>{"jre"});
        EXPECT_FALSE(fs::exists("/tmp/evil.sh"));
        EXPECT_EQ(log().back(), "Arşiv silindi: " + deletedArchive());
    }
}

} // namespace
