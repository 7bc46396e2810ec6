/*
 * Drives the runtime installer from download to finished swap against a local file server, and
 * checks what is on disk and in the log after success and after failure. Archives come from the
 * zip tool, from Python or from a handmade writer. An artifact describes one of them by size and
 * SHA-256; the installer fetches it, unpacks it into a staging folder, seals the tree and renames
 * it into the work directory. One fixture holds the work directory, the server and the recording
 * reporter, whose log keeps growing while a test installs several times. Tests therefore remember
 * the log's length before a run or search it from the end. The remaining tests call the tree
 * removal and the entry check directly, without a download.
 */
#include "core/errors.h"
#include "core/format_size.h"
#include "core/housekeeping/stale_cleanup.h"
#include "core/install/archive_entries.h"
#include "core/install/install_runtime.h"
#include "core/install/process.h"
#include "core/state/runtime_seal.h"
#include "core/transfer/http_client.h"
#include "support/handmade_zip.h"
#include "support/served_files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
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

// Mode 0644, the default of a TreeEntry: a file packed this way carries no execute bit of its own.
constexpr fs::perms kPlain =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
// Mode 0755.
constexpr fs::perms kRunnable = kPlain | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

// Packed as the runtime's java. Running it after an installation shows in one step that the
// content arrived whole, that the execute bit is set and that a link leads to it.
const std::string kJavaScript = "#!/bin/sh\necho velaron-java\n";

// One file or link for makeZip to put on disk before packing. With linkTo set, content and mode
// are ignored.
struct TreeEntry {
    std::string path;
    std::string content;
    fs::perms mode = kPlain;
    std::string linkTo; // a symbolic link instead of a file
};

TreeEntry entry(std::string path, std::string content, fs::perms mode = kPlain) {
    return {std::move(path), std::move(content), mode, {}};
}

// The mode only fills the field: makeZip takes the link branch before it looks at content or mode.
TreeEntry symlinkEntry(std::string path, std::string target) {
    return {std::move(path), {}, kPlain, std::move(target)};
}

// A real archive made by the zip tool; modes and links are stored as they are on disk.
std::string makeZip(const std::vector<TreeEntry>& entries) {
    // Two folders, so that the archive being written does not lie inside the tree being packed.
    TempDir source;
    TempDir out;
    for (const auto& e : entries) {
        // create_symlink makes no parent folders, hence the explicit call. The loop skips the
        // permissions step for a link, because fs::permissions would follow it and change the
        // target, or throw when the target does not exist.
        if (!e.linkTo.empty()) {
            fs::create_directories((source / e.path).parent_path());
            fs::create_symlink(e.linkTo, source / e.path);
            continue;
        }
        writeFile(source / e.path, e.content);
        fs::permissions(source / e.path, e.mode);
    }
    // The cd makes the stored names relative to the source folder, such as "jre/bin/java". -r
    // descends and also stores an entry for each folder, such as "jre/"; -y stores a link as a
    // link instead of the file it points to; -q keeps the test output quiet.
    const std::string command =
        "cd '" + source.path().string() + "' && zip -qry '" + (out / "runtime.zip").string() + "' .";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("zip failed: " + command);
    // The bytes are read into the return value before the two TempDirs go out of scope.
    return readFile(out / "runtime.zip");
}

std::string incompressible(std::size_t size) {
    return randomBytes(size, 42);
}

// One of the three execute bits is enough. The status is taken without following links, so a link
// would be judged by its own mode and not by its target's.
bool executable(const fs::path& file) {
    return (fs::symlink_status(file).permissions() &
            (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) != fs::perms::none;
}

// Sets an environment variable for the scope.
class ScopedEnv {
public:
    // The old value is copied into a string before setenv runs, since the pointer from getenv may
    // not survive the change. The name is kept as a bare pointer and has to outlive the object;
    // the tests pass literals.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value, 1);
    }
    // A variable that was not set before is removed again, not left as an empty string: a program
    // reading the environment can tell the two apart.
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // A copy would restore the variable a second time, possibly after someone else had set it.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    // Empty when the variable did not exist, which differs from a variable that held "".
    std::optional<std::string> old_;
};

// GoogleTest builds a new fixture for each test, so the work directory, server and log start out
// empty. Cases that loop inside one test share them and have to clean up or count from a
// remembered position themselves.
class InstallRuntimeTest : public ::testing::Test {
protected:
    // Runs after the members are built and before the test body, so the trust is set up ahead of
    // the first download.
    void SetUp() override { pki.trust(); }

    // Serves `served` as `name` and describes `data` (the same, unless a test tampers with it).
    RuntimeArtifact artifact(const std::string& name, const std::string& data, const std::string& executable,
                             std::optional<std::string> served = std::nullopt) {
        // Size and hash below are taken from `data`, not from what is served. Passing different
        // bytes as `served` therefore gives a download that cannot match its description.
        files.serve(name, served.value_or(data));
        RuntimeArtifact a;
        a.component = Component::Runtime;
        a.url = files.url(name);
        a.size = static_cast<std::int64_t>(data.size());
        a.sha256 = sha256Hex(data);
        a.executable = executable;
        return a;
    }

    // Turns the outcome into one string: "" for success, otherwise the text of the exception,
    // which tests compare in full or by its start and end. Tests that need the returned record or
    // the record callback call installRuntime themselves.
    std::string install(const RuntimeArtifact& a, const std::optional<std::string>& installedExecutable) {
        // Only the executable path matters to the callers here; its first segment names the old
        // tree that the new one replaces. Without a path, the installer is told that nothing is
        // installed.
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

    // Returns a copy, so lines reported later do not show up in a list already taken.
    std::vector<std::string> log() const { return reporter.lines(); }

    // The log from the last line equal to `first` to the end.
    std::vector<std::string> logFrom(const std::string& first) {
        // Searches from the back because a looping test may have logged the same line before. A
        // reverse iterator's base() points one past its element, so std::prev leads back to it:
        // for {A, B, A, C} and A, the match is index 2, base() is index 3, and the result is {A,
        // C}. Without a match the result is empty.
        const auto lines = log();
        const auto at = std::find(lines.rbegin(), lines.rend(), first);
        if (at == lines.rend())
            return {};
        return {std::prev(at.base()), lines.end()};
    }

    // The archive named by the last "Arşiv silindi: " line; "" when there is none.
    std::string deletedArchive() {
        // The archive's suffix changes from one installation to the next, so tests learn the path
        // from this line ("archive deleted"). The last one belongs to the most recent installation
        // that got that far.
        const std::string prefix = "Arşiv silindi: ";
        const auto lines = log();
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (it->starts_with(prefix))
                return it->substr(prefix.size());
        return "";
    }

    // The name carries this process's id and one to eight hex digits. With process id 4242,
    // "runtime-download.4242-1f3a.zip" in the work directory passes, while another process id or a
    // longer suffix fails. regex_match has to cover the whole remainder, so nothing may follow
    // ".zip".
    bool isArchivePath(const std::string& path) const {
        const std::string prefix = root() + "/runtime-download." + std::to_string(::getpid()) + "-";
        return path.starts_with(prefix) &&
               std::regex_match(path.substr(prefix.size()), std::regex("[0-9a-f]{1,8}\\.zip"));
    }

    // The staging folder of the installation whose archive is `archive`: the same suffix.
    std::string stagingOf(const std::string& archive) const {
        // For "runtime-download.4242-1f3a.zip" this gives "runtime-staging.4242-1f3a"; the 4 taken
        // off is the length of ".zip". Any other kind of path, the empty string from
        // deletedArchive() included, gives "".
        const std::string prefix = root() + "/runtime-download.";
        if (!archive.starts_with(prefix) || !archive.ends_with(".zip"))
            return "";
        return root() + "/runtime-staging." + archive.substr(prefix.size(), archive.size() - prefix.size() - 4);
    }

    // The lines of the swap, with the aside folder's changing suffix shown as "<suffix>".
    std::vector<std::string> swapLinesSince(std::size_t first) const {
        // `first` is the log's length before the run, so lines of earlier cases stay out. The
        // prefix "Eski runtime dizini sil" is cut short on purpose of matching both outcomes of a
        // deletion, "silindi" (deleted) and "silinemedi" (could not be deleted). An aside folder
        // such as "runtime-aside.4242-1f3a.jre" comes out as "runtime-aside.<suffix>.jre", which a
        // test can compare literally.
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
        // Looks at the top level alone, where the staging, aside and retired folders are made. An
        // empty result after a run means that no intermediate tree was left behind.
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(work.path())) {
            const auto name = entry.path().filename().string();
            if (name.starts_with("runtime-staging") || name.starts_with("runtime-aside") ||
                name.starts_with("runtime-retired"))
                found.push_back(name);
        }
        return found;
    }

    // Looser than isArchivePath: whatever begins with "runtime-download" counts, so a partial or
    // oddly named download is noticed too. The results are full paths, whereas
    // runtimeFoldersLeft() gives bare names.
    std::vector<std::string> archivesLeft() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(work.path()))
            if (entry.path().filename().string().starts_with("runtime-download"))
                found.push_back(entry.path());
        return found;
    }

    double progressOf(const std::string& status) const { return reporter.progressOf(status); }

    std::string root() const { return work.path().string(); }

    const LocalPki& pki = LocalPki::shared();
    TempDir work;
    TransferTimings timings = quickTimings(2000ms);
    // Collects lines and statuses for the whole test and is not cleared between installations.
    RecordingReporter reporter;
    ServedFiles files{"application/zip"};
    HttpClient client;
    // Another name for the server's own counter. It is bound to `files` and so has to stay
    // declared after it.
    std::atomic<int>& requests = files.requests;
};

// What unpacking `files` takes in the work directory's file system: each file and the seal list (about a hundred
// bytes a line) in whole blocks, and a block for each of `folders`.
std::int64_t unpackedFootprint(const std::vector<std::pair<std::string, std::uint64_t>>& files, int folders) {
    // The figure depends on the block size of the file system that holds the temporary folders, so
    // it is asked for at run time and not fixed in the expectations.
    struct statvfs stats {};
    if (::statvfs(fs::temp_directory_path().c_str(), &stats) != 0)
        throw std::runtime_error("statvfs failed");
    const std::uint64_t block = stats.f_frsize;
    // Rounds up to whole blocks. With 4096-byte blocks, 4 bytes take 4096, 5000 take 8192 and an
    // empty file takes 0.
    const auto blocks = [&](std::uint64_t size) { return (size + block - 1) / block * block; };
    // The fresh installation's tree with 4096-byte blocks: files of 28, 4 and 5000 bytes take 4096
    // + 4096 + 8192 = 16384. The seal list is 43 bytes of paths plus 3 × 100, so 343 bytes or one
    // block of 4096. Five folders add 20480, which makes 40960 in total.
    std::uint64_t total = 0, sealList = 0;
    for (const auto& [path, size] : files) {
        total += blocks(size);
        // Each file costs its path plus a flat 100 bytes in the seal list. Tests compare the
        // formatted total with the installer's message, so this estimate has to stay in step with
        // the installer's own.
        sealList += path.size() + 100;
    }
    return static_cast<std::int64_t>(total + blocks(sealList) + static_cast<std::uint64_t>(folders) * block);
}

// A line of the log with the figure that the file system reports put as "<free>".
std::string freeShown(const std::string& line) {
    // Free space changes from run to run, so that figure alone is masked. The pattern is anchored
    // to the start of the free-space line and stops at the first parenthesis; the purpose and the
    // required size after it stay comparable, and other lines pass through unchanged.
    return std::regex_replace(line, std::regex("^Boş disk alanı: [^(]+ \\("), "Boş disk alanı: <free> (");
}

// The whole log of a first installation is compared in order, so this test also fixes the sequence
// of steps: check space, download, verify, check space again, unpack, delete the archive, swap,
// report.
TEST_F(InstallRuntimeTest, FreshInstallUnpacksSealsAndDeletesTheArchive) {
    // The entries are packed with mode 0644, java included. The execute bits found below therefore
    // come from the installer, which gives them to files below bin/, and not from the archive.
    const std::string zip = makeZip({
        entry("jre/bin/java", kJavaScript),
        entry("jre/bin/sub/tool", "tool"),
        entry("jre/lib/modules", payload(5000)),
    });
    const auto a = artifact("jre.zip", zip, "jre/bin/java");
    ASSERT_EQ(install(a, std::nullopt), "");

    const std::string java = root() + "/jre/bin/java";
    EXPECT_TRUE(executable(java));
    EXPECT_TRUE(executable(root() + "/jre/bin/sub/tool")); // everything below a bin/ folder
    EXPECT_FALSE(executable(root() + "/jre/lib/modules"));
    EXPECT_EQ(readFile(root() + "/jre/lib/modules"), payload(5000));
    EXPECT_EQ(runProcess(java, {}).standardOutput, "velaron-java\n");
    EXPECT_TRUE(archivesLeft().empty());
    EXPECT_TRUE(runtimeFoldersLeft().empty());

    // The archive's path, and with it the staging folder's, has to be read from the log before the
    // expected lines can be put together.
    const std::string archive = deletedArchive();
    EXPECT_TRUE(isArchivePath(archive)) << archive;
    const std::string staging = stagingOf(archive);
    const std::string size = formatSize(a.size);
    // Room for the unpacked tree (the archive already has its own space): each file and the seal list in whole
    // blocks, and a block for each folder (jre, bin, sub, lib and the staging folder).
    const std::int64_t unpacked = unpackedFootprint(
        {{"jre/bin/java", kJavaScript.size()}, {"jre/bin/sub/tool", 4}, {"jre/lib/modules", 5000}}, 5);
    // Just the two free-space lines change here; the others have to match to the letter.
    std::vector<std::string> lines;
    for (const auto& line : log())
        lines.push_back(freeShown(line));
    // No line about moving a tree aside or deleting an old one appears, because the work directory
    // was empty. The hash line says "diskten" (from disk).
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Boş disk alanı: <free> (arşivi indirmek için gereken ≈ " + size + ")",
                         "Velaron çalışma ortamı indiriliyor (" + size + ")...",
                         "Velaron çalışma ortamı doğrulanıyor...",
                         "SHA-256 doğrulandı (diskten): Velaron çalışma ortamı (" + a.sha256 + ")",
                         "Boş disk alanı: <free> (arşivi açmak için gereken ≈ " + formatSize(unpacked) + ")",
                         "Velaron çalışma ortamı açılıyor...",
                         "Extracting: " + archive + " → " + staging,
                         "Extraction tamamlandı: " + archive,
                         "Arşiv silindi: " + archive,
                         "Yeni runtime yerine kondu: " + root() + "/jre",
                         "runtime kuruldu: " + java,
                     }));
    // Verification keeps the progress at the 0.12 of the download status; unpacking moves it to
    // 0.45.
    EXPECT_EQ(progressOf("Velaron çalışma ortamı indiriliyor (" + size + ")..."), 0.12);
    EXPECT_EQ(progressOf("Velaron çalışma ortamı doğrulanıyor..."), 0.12);
    EXPECT_EQ(progressOf("Velaron çalışma ortamı açılıyor..."), 0.45);
}

// A runtime zipped with its links (zip -ry, ditto): links that stay inside the top folder are put in place as
// links, never followed, and sealed with their targets; the seal sees a changed target.
TEST_F(InstallRuntimeTest, LinksInsideTheTopFolderStayLinksAndAreSealed) {
    // Three kinds of link: to a file in a sibling folder, to a file in another branch and to a
    // whole folder. Targets count from the link's own folder, so "../java.base/LICENSE" in
    // jre/legal/jdk.crypto.ec means jre/legal/java.base/LICENSE.
    const std::string zip = makeZip({
        entry("jre/bin/java", kJavaScript, kRunnable),
        entry("jre/legal/java.base/LICENSE", "GPL"),
        symlinkEntry("jre/legal/jdk.crypto.ec/LICENSE", "../java.base/LICENSE"),
        symlinkEntry("jre/lib/java", "../bin/java"),
        symlinkEntry("jre/conf", "lib"),
        entry("jre/lib/modules", "modules"),
    });
    const auto a = artifact("jre.zip", zip, "jre/bin/java");
    // Called directly because the seal in the returned record is needed; an exception would fail
    // the test.
    const InstalledRuntime record = installRuntime(client, a, work.path(), std::nullopt, timings, reporter);

    // read_symlink gives the stored target text and throws for something that is not a link, so an
    // installer that copied the target file instead would be noticed here.
    EXPECT_EQ(fs::read_symlink(work / "jre/legal/jdk.crypto.ec/LICENSE"), "../java.base/LICENSE");
    EXPECT_EQ(fs::read_symlink(work / "jre/lib/java"), "../bin/java");
    EXPECT_EQ(fs::read_symlink(work / "jre/conf"), "lib");
    // Reads and runs through the links, which shows that their targets exist in the installed tree
    // as well.
    EXPECT_EQ(readFile(work / "jre/legal/jdk.crypto.ec/LICENSE"), "GPL");
    EXPECT_EQ(runProcess((work / "jre/lib/java").string(), {}).standardOutput, "velaron-java\n");
    ASSERT_TRUE(record.seal);
    // The list kept with the tree is parsed back to see how links are recorded; the record itself
    // carries just the seal over it.
    const auto sealed = parseSealText(readFile(sealListPath(work.path(), "jre")));
    std::vector<std::string> links;
    for (const auto& f : sealed)
        if (f.link)
            links.push_back(f.path + " -> " + std::to_string(f.size));
    // For a link the sealed size is the length of its target text: "lib" is 3,
    // "../java.base/LICENSE" is 20 and "../bin/java" is 11. The entries come in path order, so
    // jre/legal stands before jre/lib.
    EXPECT_EQ(links, (std::vector<std::string>{"jre/conf -> 3", "jre/legal/jdk.crypto.ec/LICENSE -> 20",
                                               "jre/lib/java -> 11"}));
    // checkRuntimeSeal returns the first difference it has to report, or nothing when tree and
    // seal agree. EXPECT_FALSE therefore means an intact tree, here and in the tests further down.
    EXPECT_FALSE(checkRuntimeSeal(work.path(), "jre", *record.seal));

    // The files stay as they were and only one link gets another target. The seal has to name that
    // link and not the file it used to lead to.
    fs::remove(work / "jre/lib/java");
    fs::create_symlink("/bin/sh", work / "jre/lib/java");
    const auto difference = checkRuntimeSeal(work.path(), "jre", *record.seal);
    ASSERT_TRUE(difference);
    EXPECT_EQ(difference->path, "jre/lib/java");
}

// Runs the swap with different trees already in place and compares the exact order of its log
// lines: move aside what holds the target name, put the new tree in place, and only then delete
// old trees.
TEST_F(InstallRuntimeTest, OldTreeIsSwappedOutOnlyOnceTheNewOneIsReady) {
    const std::string zip = makeZip({entry("jre/bin/java", kJavaScript, kRunnable)});
    const auto a = artifact("jre.zip", zip, "jre/bin/java");
    // An unrelated file in the work directory, which has to survive each swap.
    writeFile(work / "imza.jar", "not a runtime");
    const std::string aside = root() + "/runtime-aside.<suffix>.jre";

    // In the first case two trees have to go. "jre" holds the name the new tree needs and is moved
    // aside first, while the recorded "jdk-old" is in nobody's way and is deleted last. A tree
    // under the target name is replaced even when no record mentions it. A recorded tree that no
    // longer exists adds no line at all.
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
        // Removes the tree the previous case installed, so that the case's own leftovers alone
        // decide whether something has to be moved aside.
        fs::remove_all(work / "jre");
        for (const auto& dir : c.leftovers)
            writeFile(work / dir / "stale.txt", "left behind");
        // Marks where this case begins in the shared log.
        const auto before = log().size();
        ASSERT_EQ(install(a, c.installed), "");

        // The marker file shows that a tree was replaced as a whole: had the new files been
        // unpacked over the old tree, stale.txt would still be there.
        for (const auto& dir : c.leftovers)
            EXPECT_FALSE(fs::exists(work / dir / "stale.txt")) << dir;
        EXPECT_TRUE(executable(root() + "/jre/bin/java"));
        EXPECT_EQ(readFile(work / "imza.jar"), "not a runtime");
        EXPECT_TRUE(runtimeFoldersLeft().empty());
        EXPECT_EQ(swapLinesSince(before), c.swap);
    }
}

// The path in a record picks the folder to delete, so its forms are tried one by one. Both slashes
// separate and empty segments drop out: "\jre\bin\java" and "//jre//bin//java" both give jre. A
// single segment such as "/jre/" names no folder with something below it and deletes nothing. The
// same holds for a path beginning with "." or "..", for a drive prefix, for a missing folder and
// for a first segment that is a file.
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
        // The work directory lies inside another folder, so that "../work/jre/bin" names a real
        // place and a deletion one level up would take the marker with it.
        TempDir outer;
        const fs::path work = outer / "work";
        // One bait for each wrong reading: "java/x" for the single segment "java", and folders
        // really called "C:" and "c:jre", which are ordinary names on this platform. Without them,
        // a wrong deletion would find nothing to remove and go unnoticed.
        const std::vector<fs::path> watched{work / "jre/bin/java", work / "java/x",   work / "C:/bin/java",
                                            work / "c:jre/bin/x",  work / "file.txt", outer / "marker"};
        for (const auto& file : watched)
            writeFile(file, "x");
        RecordingReporter reporter;
        // "Eski" (old) is the word that opens the log line, as the expected text below shows.
        removeRuntimeTree(work, c.executable, "Eski", reporter);

        const auto lines = reporter.lines();
        // A refused path is passed over in silence; nothing is logged for it.
        if (c.deletesJre)
            EXPECT_EQ(lines, std::vector<std::string>{"Eski runtime dizini silindi: " + work.string() + "/jre"})
                << c.name;
        else
            EXPECT_TRUE(lines.empty()) << c.name;
        EXPECT_EQ(fs::exists(work / "jre"), !c.deletesJre) << c.name;
        for (const auto& file : watched) {
            // Just jre/bin/java has work/jre as its grandparent, and the check above already
            // covers that tree. The other files have to survive in each case, the deleting ones
            // included.
            if (file.parent_path().parent_path() != work / "jre") {
                EXPECT_TRUE(fs::exists(file)) << c.name << ": " << file;
            }
        }
    }
}

TEST_F(InstallRuntimeTest, FailedDownloadKeepsTheOldRuntime) {
    const std::string zip = makeZip({entry("jre/bin/java", kJavaScript, kRunnable)});
    std::string tampered = zip;
    // Flipping one bit in the middle keeps the length, so the size still agrees with the
    // description and the hash has to catch the change.
    tampered[tampered.size() / 2] ^= 1;
    const auto a = artifact("jre.zip", zip, "jre/bin/java", tampered);
    writeFile(work / "jre/bin/java", "old java");

    // The message names both hashes: the one the artifact promised and the one computed from the
    // bytes that arrived.
    EXPECT_EQ(install(a, "jre/bin/java"),
              "Exception: Velaron çalışma ortamı SHA-256 uyuşmazlığı. Dosya bozuk veya değiştirilmiş olabilir. "
              "Beklenen: " +
                  a.sha256 + ", alınan: " + sha256Hex(tampered));
    EXPECT_EQ(readFile(work / "jre/bin/java"), "old java");
    EXPECT_TRUE(archivesLeft().empty());
    EXPECT_EQ(deletedArchive(), ""); // the download removed its own file
    EXPECT_EQ(reporter.statuses().back(), "İndirme başarısız: Velaron çalışma ortamı");
}

// Contents that pack well: the unpacked tree is many times the archive.
std::string packable() {
    // 206000 bytes that deflate to little more than the 6000 random ones at the front. That front
    // part also gives a test a long stretch of compressed data in which to damage a byte.
    return incompressible(6000) + std::string(200000, 'm');
}

// The archives here pass the hash check, because the artifact describes the broken bytes
// themselves. The failure therefore comes from reading or unpacking, and the old tree must not
// have been touched by then.
TEST_F(InstallRuntimeTest, UnpackingFailuresDeleteTheArchiveAndStop) {
    std::string damaged =
        makeZip({entry("jre/bin/java", kJavaScript, kRunnable), entry("jre/lib/modules", packable())});
    // Inside the deflated module image: the directory and headers stay readable, the data does not.
    const auto image = damaged.find("jre/lib/modules") + 200;
    // find() meets the name first in the entry's local header, which stands ahead of the central
    // directory. The name is 15 bytes long and the extra field after it is short, so 200 bytes
    // further on lies well inside the compressed data.
    damaged[image] = static_cast<char>(damaged[image] ^ 0x55);
    const struct {
        const char* name;
        std::string zip;
        // Just the start is fixed, because the reason that follows comes from the reader; the end
        // of the message is checked separately.
        std::string errorStart;
    } cases[] = {
        {"not a zip", "zip bytes!", "Exception: Çalışma ortamı arşivi okunamadı: "},
        {"damaged data", damaged,
         "Exception: Çalışma ortamı arşivi reddedildi: \"jre/lib/modules\" girdisi okunamadı ("},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The old tree has another top folder than the new one, so a "jre" that appears after the
        // failure could only come from the installer.
        writeFile(work / "jdk-old/bin/java", "old java");
        const auto a = artifact("broken" + std::to_string(n++) + ".zip", c.zip, "jre/bin/java");

        const std::string error = install(a, "jdk-old/bin/java");
        EXPECT_TRUE(error.starts_with(c.errorStart)) << error;
        // The closing sentence says that no file was unpacked from the archive.
        EXPECT_TRUE(error.ends_with(". Arşivden hiçbir dosya açılmadı.")) << error;

        EXPECT_EQ(readFile(work / "jdk-old/bin/java"), "old java"); // untouched: it stays until the swap
        EXPECT_FALSE(fs::exists(work / "jre"));
        EXPECT_TRUE(archivesLeft().empty());
        EXPECT_TRUE(runtimeFoldersLeft().empty());
        const std::string archive = deletedArchive();
        EXPECT_TRUE(isArchivePath(archive)) << archive;
        // Nothing was verified or swapped; a staging folder that was made is gone again.
        const auto tail = logFrom("Arşiv silindi: " + archive);
        // The tail begins at the archive's own line, so this also fixes that the staging folder is
        // removed after the archive and that nothing is logged later. Whether the second line
        // appears depends on how far the unpacking got.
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
    // The third case puts java outside bin/ with mode 0644, so the rule for bin/ does not give it
    // an execute bit and the installation stops. In the last case jre/bin is a link to lib/real:
    // the file exists, yet reaching it through a linked folder counts as not found.
    const struct {
        const char* name;
        std::vector<TreeEntry> entries;
        std::string executable;
        std::string error;
    } cases[] = {
        {"archive with the executable missing",
         {entry("jre/bin/javac", kJavaScript, kRunnable)},
         "jre/bin/java",
         "Exception: Velaron çalışma ortamı açıldı ancak çalıştırılabilir dosya bulunamadı: " + java},
        {"empty executable",
         {entry("jre/bin/java", "", kRunnable)},
         "jre/bin/java",
         "Exception: Velaron çalışma ortamı eksik açıldı: \"" + java +
             "\" 0 bayt. Hedefteki dosyalar başka bir program (çalışan java.exe, antivirüs taraması veya "
             "ikinci bir "
             "güncelleyici) tarafından kilitlenmiş olabilir. Bunları kapatıp yeniden deneyin."},
        {"executable packed without execute bit, outside bin/",
         {entry("jre/java", kJavaScript, kPlain)},
         "jre/java",
         "Exception: Çalışma ortamının çalıştırılabilir dosyasına çalıştırma izni verilemedi: " + root() +
             "/jre/java. \"chmod +x\" komutunun sistemde bulunduğundan emin olun."},
        // A link to a file outside the seal's reach could be swapped behind its back.
        {"executable only reached through a folder link",
         {entry("jre/lib/real/java", kJavaScript, kRunnable), symlinkEntry("jre/bin", "lib/real")},
         "jre/bin/java",
         "Exception: Velaron çalışma ortamı açıldı ancak çalıştırılabilir dosya bulunamadı: " + java},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string zip = makeZip(c.entries);
        const auto a = artifact("case" + std::to_string(n++) + ".zip", zip, c.executable);

        // Holds the final place with a known content, so that a swap made before the check would
        // show.
        writeFile(work / "jre/bin/java", "old java");
        const std::string error = install(a, "jre/bin/java");
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(archivesLeft().empty());
        EXPECT_TRUE(runtimeFoldersLeft().empty());
        EXPECT_EQ(readFile(work / "jre/bin/java"), "old java");
        // The log covers the cases run so far. None of them may succeed, so the "installed" line
        // must not occur anywhere in it.
        for (const auto& line : log())
            EXPECT_FALSE(line.starts_with("runtime kuruldu: ")) << line;
    }
}

// The free space the file system reports is checked against the signed archive size before the download, and
// against the sizes the entries declare before anything is unpacked: here more than any disk holds.
TEST_F(InstallRuntimeTest, TooLittleFreeSpaceBeforeDownloadOrUnpacking) {
    std::vector<HandmadeZipEntry> huge{{"jre/", "", S_IFDIR | 0755}, {"jre/bin/java", kJavaScript, S_IFREG | 0755}};
    // Each entry really holds one byte and only declares its size. 0xFFFFFFFE is the largest value
    // a 32-bit size field can give directly, since 0xFFFFFFFF marks a size kept in a ZIP64 field.
    // The 3 is the zip format's number for Unix.
    for (int i = 0; i < 2000; ++i) // 2000 entries that claim 4 GiB each: some 8 TB
        huge.push_back({"jre/lib/part" + std::to_string(i), "x", S_IFREG | 0644, 3, "", "", 0xFFFFFFFE});
    const std::string zip = handmadeZip(huge);
    std::vector<std::pair<std::string, std::uint64_t>> files{{"jre/bin/java", kJavaScript.size()}};
    for (int i = 0; i < 2000; ++i)
        files.emplace_back("jre/lib/part" + std::to_string(i), 0xFFFFFFFE);
    const std::int64_t claimed = unpackedFootprint(files, 3);

    // The first case declares 2^60 bytes (1 EiB) for the archive and has to fail before a request
    // goes out. The second downloads the archive with one request and fails on the sizes its
    // entries declare.
    const struct {
        const char* name;
        std::int64_t declaredArchiveSize; // 0: the real one
        std::string purpose;
        std::int64_t required;
        int requests;
    } cases[] = {
        {"before the download", std::int64_t{1} << 60, "arşivi indirmek", std::int64_t{1} << 60, 0},
        {"before unpacking", 0, "arşivi açmak", claimed, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(work / "jdk-old/bin/java", "old java");
        auto a = artifact("huge.zip", zip, "jre/bin/java");
        // Changes the description alone; the server still offers the small archive.
        if (c.declaredArchiveSize)
            a.size = c.declaredArchiveSize;
        // The counter belongs to the shared server, so each case starts it again from zero.
        requests = 0;

        const std::string error = install(a, "jdk-old/bin/java");
        // The text is cut just before the free-space figure, which differs from run to run; the
        // part after the figure is checked on its own.
        const std::string head = "Exception: Diskte yeterli boş alan yok: " + c.purpose + " için yaklaşık " +
                                 formatSize(c.required) + " gerekiyor, boş alan ";
        EXPECT_TRUE(error.starts_with(head)) << error;
        EXPECT_TRUE(error.ends_with(". Yer açıp yeniden deneyin. Dizin: " + root())) << error;
        EXPECT_EQ(requests.load(), c.requests);
        EXPECT_EQ(readFile(work / "jdk-old/bin/java"), "old java");
        EXPECT_TRUE(archivesLeft().empty());
        EXPECT_TRUE(runtimeFoldersLeft().empty());
        EXPECT_FALSE(fs::exists(work / "jre"));
    }
}

// The record of the new tree is written once the tree is in place and before the tree it replaced is deleted;
// that tree is first renamed to a name a later start only deletes.
TEST_F(InstallRuntimeTest, RecordFollowsTheSwapBeforeTheOldTreeGoes) {
    // The record callback is used as a window into the middle of an installation: what it sees on
    // disk and in the log is what a crash at that moment would leave behind.
    const std::string zip = makeZip({entry("jre/bin/java", kJavaScript, kRunnable), entry("jre/lib/modules", "new")});
    const auto a = artifact("jre.zip", zip, "jre/bin/java");
    const struct {
        const char* name;
        std::string installed; // its top folder holds the old tree
    } cases[] = {{"same top folder", "jre/bin/java"}, {"another top folder", "jdk-old/bin/java"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(work / "jre");
        // The first segment of the recorded path: "jdk-old/bin/java" gives "jdk-old".
        const std::string oldTop = c.installed.substr(0, c.installed.find('/'));
        // The word "old" identifies this tree wherever it is moved; the archive's own lib/modules
        // says "new".
        writeFile(work / oldTop / "lib/modules", "old");
        const auto before = log().size();
        std::optional<InstalledRuntime> recorded;
        std::vector<std::string> linesThen;
        bool oldTreeWholeThen = false;
        // The callback receives the new record and answers whether it could be written, here true.
        // It takes its own copies of the record and log, because the installation goes on after it
        // returns.
        const InstalledRuntime record = installRuntime(
            client, a, work.path(), InstalledRuntime{std::nullopt, c.installed, std::string(64, 'a'), std::nullopt},
            timings, reporter, [&](const InstalledRuntime& r) {
                recorded = r;
                linesThen = log();
                // At this point the old tree may stand under its own name or under an aside name
                // with a changing suffix, so the folders in the work directory are searched for
                // its content.
                for (const auto& e : fs::directory_iterator(work.path()))
                    if (fs::exists(e.path() / "lib/modules") && readFile(e.path() / "lib/modules") == "old")
                        oldTreeWholeThen = true;
                return true;
            });

        ASSERT_TRUE(recorded);
        // The caller gets the same seal that was handed over for recording.
        EXPECT_EQ(recorded->seal, record.seal);
        EXPECT_EQ(record.executable, "jre/bin/java");
        EXPECT_EQ(record.sha256, a.sha256);
        ASSERT_TRUE(record.seal);
        EXPECT_FALSE(checkRuntimeSeal(work.path(), "jre", *record.seal));
        // Only what the archive put below the runtime's folder is sealed.
        EXPECT_EQ(parseSealText(readFile(sealListPath(work.path(), "jre"))).size(), 2u);
        EXPECT_TRUE(oldTreeWholeThen);
        // No other line was logged between putting the new tree in place and handing over its
        // record.
        EXPECT_EQ(linesThen.back(), "Yeni runtime yerine kondu: " + root() + "/jre");
        // Starts at this case's first line, since the previous case has rightly logged deletions
        // by then.
        for (std::size_t i = before; i < linesThen.size(); ++i)
            EXPECT_FALSE(linesThen[i].starts_with("Eski runtime dizini")) << linesThen[i];
        EXPECT_FALSE(fs::exists(work / "jdk-old"));
        EXPECT_EQ(readFile(work / "jre/lib/modules"), "new");
        EXPECT_TRUE(runtimeFoldersLeft().empty());
    }
}

// When installed.json cannot follow the swap, the record still names the old tree: that tree is not deleted but
// stays aside, and the next start puts it back, so the offline start finds the tree its record describes.
TEST_F(InstallRuntimeTest, ARecordThatCannotFollowTheSwapLeavesTheOldTreeForTheNextStart) {
    // The two scripts print different words, so running jre/bin/java tells which tree is in place.
    const std::string oldZip = makeZip({entry("jre/bin/java", "#!/bin/sh\necho old-java\n", kRunnable)});
    const InstalledRuntime old = installRuntime(client, artifact("old.zip", oldZip, "jre/bin/java"), work.path(),
                                                std::nullopt, timings, reporter);
    ASSERT_TRUE(old.seal);
    const std::string newZip = makeZip({entry("jre/bin/java", kJavaScript, kRunnable), entry("jre/lib/x", "new")});
    const auto a = artifact("new.zip", newZip, "jre/bin/java");

    // Returning false reports that the record could not be written. The installer must not treat
    // this as a failed installation, yet has to keep the tree that the older record still
    // describes.
    const InstalledRuntime fresh =
        installRuntime(client, a, work.path(), old, timings, reporter, [](const InstalledRuntime&) { return false; });

    // The run itself goes on with the new tree in place; the old one waits aside.
    EXPECT_EQ(runProcess(root() + "/jre/bin/java", {}).standardOutput, "velaron-java\n");
    // Exactly one folder may remain: the old tree under its aside name. A staging or retired
    // folder would make the count wrong.
    const auto left = runtimeFoldersLeft();
    ASSERT_EQ(left.size(), 1u) << ::testing::PrintToString(left);
    EXPECT_TRUE(left[0].starts_with("runtime-aside.")) << left[0];
    EXPECT_TRUE(log().back().starts_with("runtime kuruldu: ")) << log().back();
    const auto lines = log();
    // "Left aside because the record could not be written": the line is searched for in the whole
    // log, since others follow it.
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& line) {
                               return line.starts_with(
                                   "Eski runtime dizini kayıt yazılamadığı için kenarda bırakıldı: ");
                           }),
              lines.end());

    // The next start, with the record still naming the old tree.
    RecordingReporter next;
    // The record names "jre" with the old seal. The tree in place does not fit that seal and the
    // one aside does, so the cleanup exchanges them, and the new tree disappears as well.
    cleanupStaleTempFiles(work.path(), next, RecordedRuntimeTree{"jre", *old.seal});
    EXPECT_TRUE(runtimeFoldersLeft().empty()) << ::testing::PrintToString(runtimeFoldersLeft());
    EXPECT_FALSE(checkRuntimeSeal(work.path(), "jre", *old.seal));
    EXPECT_EQ(runProcess(root() + "/jre/bin/java", {}).standardOutput, "old-java\n");

    // Once a record names the tree in place, an aside tree is only a leftover.
    const InstalledRuntime again =
        installRuntime(client, a, work.path(), old, timings, reporter, [](const InstalledRuntime&) { return false; });
    RecordingReporter third;
    // The disk is in the same state as before the first cleanup, an old tree aside and a new one
    // in place. Only the recorded seal differs: it now fits the tree in place, so the aside tree
    // is deleted and not put back.
    cleanupStaleTempFiles(work.path(), third, RecordedRuntimeTree{"jre", *again.seal});
    EXPECT_TRUE(runtimeFoldersLeft().empty());
    // The seal of the first installation also fits the tree unpacked by the second, so a seal does
    // not depend on when or in which staging folder the archive was unpacked.
    EXPECT_FALSE(checkRuntimeSeal(work.path(), "jre", *fresh.seal));
}

// Root ignores permissions; the immutable flag stops even root. False when this file system has none.
bool freeze(const fs::path& path) {
    // While the flag is set, a folder can be neither renamed nor changed in its entries, and a
    // file can be neither deleted nor written. A non-zero exit code counts as unsupported, and the
    // tests that need the flag are then skipped.
    return runProcess("/usr/bin/chattr", {"+i", path.string()}).exitCode == 0;
}
// Has to run before the work directory goes, since a frozen entry cannot be deleted. The exit code
// is ignored.
void unfreeze(const fs::path& path) {
    runProcess("/usr/bin/chattr", {"-i", path.string()});
}

// The target of the runtime's swap is always a folder: a failed rename reads as the reason, not as advice to
// delete a folder standing where a file should be.
TEST_F(InstallRuntimeTest, FailedSwapKeepsTheOldTreeAndGivesTheReason) {
    // Old and new tree share the name "jre" here, so the first rename of the swap, the one that
    // moves the old tree aside, is the step that fails.
    const std::string zip = makeZip({entry("jre/bin/java", kJavaScript, kRunnable)});
    const auto a = artifact("jre.zip", zip, "jre/bin/java");
    writeFile(work / "jre/bin/java", "old java");
    // The old tree cannot be moved aside.
    if (!freeze(work / "jre"))
        GTEST_SKIP() << "no immutable flag on this file system";

    const std::string error = install(a, "jre/bin/java");
    // Thawed before the checks, so that the work directory can be removed whatever they find.
    unfreeze(work / "jre");
    // The installer's part says that jre could not be moved to its target; the rest is the
    // standard library's own text. The whole message is not compared, because it goes on with
    // paths, one of which carries a changing suffix.
    const std::string prefix = "Exception: jre hedefine taşınamadı: filesystem error: cannot rename: ";
    EXPECT_EQ(error.substr(0, prefix.size()), prefix) << error;
    EXPECT_NE(error.find("Operation not permitted"), std::string::npos) << error;
    EXPECT_EQ(readFile(work / "jre/bin/java"), "old java");
    EXPECT_TRUE(runtimeFoldersLeft().empty()) << ::testing::PrintToString(runtimeFoldersLeft());
}

// What cannot be deleted is only logged: a replaced tree (it cannot be renamed to its retired name, or a file in it
// cannot go). The installation itself succeeds.
TEST_F(InstallRuntimeTest, WhatCannotBeDeletedIsLoggedAndTheInstallationStands) {
    // The new tree is called jre18 and the old one jre, so a frozen old tree does not stand in the
    // way of the swap and only its later removal fails.
    const std::string zip = makeZip({entry("jre18/bin/java", kJavaScript, kRunnable)});
    const auto a = artifact("jre18.zip", zip, "jre18/bin/java");
    // Tries the flag on a throwaway file first, so that the test is skipped before a case has
    // changed anything.
    writeFile(work / "probe", "x");
    if (!freeze(work / "probe"))
        GTEST_SKIP() << "no immutable flag on this file system";
    unfreeze(work / "probe");

    // With the folder itself frozen, the rename to a retired name fails and the message gives the
    // original path. With a file inside it frozen, the folder can still be renamed, and the
    // deletion fails under the retired name.
    const struct {
        const char* name;
        std::string stuckInOldTree; // "" : the old tree's folder itself
        std::string expected;       // "R": the retired folder, "W": the work directory
    } cases[] = {
        {"the old tree's folder", "", "Eski runtime dizini silinemedi: W/jre (Operation not permitted)"},
        {"a file in the old tree", "lib/modules", "Eski runtime dizini silinemedi: R (Operation not permitted)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(work / "jre18");
        writeFile(work / "jre/lib/modules", "old");
        // Joining "" leaves a path that ends in a slash and still means the folder jre itself.
        const fs::path stuck = work / "jre" / c.stuckInOldTree;
        ASSERT_TRUE(freeze(stuck.lexically_normal()));

        const auto before = log().size();
        EXPECT_EQ(install(a, "jre/bin/java"), "");
        EXPECT_EQ(readFile(work / "jre18/bin/java"), kJavaScript);

        // The retired name has a changing part, so it is looked up on disk. It stays empty when
        // the old tree could not be renamed.
        std::string retired;
        for (const auto& e : fs::directory_iterator(work.path()))
            if (e.path().filename().string().starts_with("runtime-retired."))
                retired = e.path().string();
        // Fills in the two letters used in the table. The word boundaries around R keep the
        // pattern from matching an R inside a longer word.
        std::string expected = std::regex_replace(c.expected, std::regex("W/"), root() + "/");
        expected = std::regex_replace(expected, std::regex("\\bR\\b"), retired);
        const auto lines = log();
        EXPECT_NE(std::find(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end(), expected), lines.end())
            << ::testing::PrintToString(
                   std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()));
        // The run still ends with the "installed" line, after the complaint about the old tree.
        EXPECT_EQ(lines.back(), "runtime kuruldu: " + root() + "/jre18/bin/java");

        // Removes the flag where the frozen entry is now: below the retired folder if the rename
        // went through, otherwise at its first place. Only then can the removals below succeed and
        // leave the next case a clean start.
        unfreeze(retired.empty() ? stuck.lexically_normal()
                                 : (fs::path(retired) / c.stuckInOldTree).lexically_normal());
        fs::remove_all(work / "jre");
        if (!retired.empty())
            fs::remove_all(retired);
    }
}

TEST_F(InstallRuntimeTest, NobodyElseMayWriteTheUnpackedTree) {
    const auto everyone = fs::perms::all;
    // The zip tool stores these modes, 0777 and 0664, as they are on disk, so the archive itself
    // asks for files that group or others may write.
    const std::string zip = makeZip({
        entry("jre/bin/java", kJavaScript, everyone),
        entry("jre/lib/modules", "modules", everyone),
        entry("jre/conf/security/java.policy", "policy", kPlain | fs::perms::group_write),
    });
    const auto a = artifact("jre.zip", zip, "jre/bin/java");
    ASSERT_EQ(install(a, std::nullopt), "");

    const auto groupOrOtherWrite = fs::perms::group_write | fs::perms::others_write;
    // Folders are checked along with files. Links are passed over because their own mode reads
    // 0777 on Linux and says nothing about who may write the target.
    for (const auto& e : fs::recursive_directory_iterator(work / "jre")) {
        if (e.is_symlink())
            continue;
        EXPECT_EQ(e.symlink_status().permissions() & groupOrOtherWrite, fs::perms::none) << e.path();
    }
    // 0777 without the write bits for group and others leaves 0755; the execute bits stay.
    EXPECT_EQ(fs::status(work / "jre/bin/java").permissions() & fs::perms::mask,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                  fs::perms::others_exec);
}

// Python's zipfile deflates whatever it is asked to, links included, as some 7-Zip versions do: a deflated link is
// inflated from the archive and installed and sealed as the same link stored.
TEST_F(InstallRuntimeTest, DeflatedLinksInstallAndSealAsStoredOnes) {
    const std::string java = "#!/bin/sh\necho java\n";
    // Builds the same three entries with either method, so that compression is the one difference.
    // After "-c", argv[1] is the archive, argv[2] the script and argv[3] the name of the zipfile
    // constant. The Unix mode sits in the upper 16 bits of external_attr: 0o100755 is a regular
    // file and 0o120777 a link, whose data is the target text.
    const auto pythonZip = [&](const char* method) {
        const auto zip = work / "python.zip";
        const auto made = runProcess(
            "python3", {"-c",
                        "import sys, zipfile\n"
                        "method = getattr(zipfile, sys.argv[3])\n"
                        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                        "    for name, mode, data in [('jre/bin/java', 0o100755, sys.argv[2]),\n"
                        "                             ('jre/legal/LICENSE', 0o120777, '../bin/java'),\n"
                        "                             ('jre/lib/java', 0o120777, '../bin/java')]:\n"
                        "        i = zipfile.ZipInfo(name); i.create_system = 3; i.external_attr = mode << 16\n"
                        "        z.writestr(i, data, compress_type=method)\n",
                        zip.string(), java, method});
        EXPECT_EQ(made.exitCode, 0) << made.standardError;
        const std::string bytes = readFile(zip);
        // The archive was made inside the work directory and is taken away again before the
        // installation runs there.
        fs::remove(zip);
        return bytes;
    };
    // The second round installs over the first one's tree, so a stale link from the stored archive
    // would be replaced, not reused.
    std::vector<std::string> seals;
    for (const char* method : {"ZIP_STORED", "ZIP_DEFLATED"}) {
        SCOPED_TRACE(method);
        const auto a = artifact(std::string(method) + ".zip", pythonZip(method), "jre/bin/java");
        const InstalledRuntime record = installRuntime(client, a, work.path(), std::nullopt, timings, reporter);
        EXPECT_EQ(fs::read_symlink(work / "jre/legal/LICENSE"), "../bin/java");
        EXPECT_EQ(fs::read_symlink(work / "jre/lib/java"), "../bin/java");
        EXPECT_EQ(runProcess((work / "jre/lib/java").string(), {}).standardOutput, "java\n");
        ASSERT_TRUE(record.seal);
        EXPECT_FALSE(checkRuntimeSeal(work.path(), "jre", *record.seal));
        seals.push_back(*record.seal);
    }
    // Equal seals show that what is sealed is the inflated target and not the bytes as they lie in
    // the archive.
    EXPECT_EQ(seals[0], seals[1]);
}

// Every hostile form is refused before anything is written outside a staging folder, and none is left: entries
// that would leave the runtime's folder, links out of it or through one, what readers take each in their own way
// (other "made by" systems, two end records, a Unicode Path field, local headers that differ), names that are not
// canonical, and an entry that holds more than it declares.
TEST_F(InstallRuntimeTest, HostileArchivesAreRefusedWithNothingWritten) {
    const std::string java = "#!/bin/sh\necho java\n";
    // Puts the given entries after a sound folder and a sound jre/bin/java. The refusal is then
    // due to the added entries, and cases such as "a case twin" or "an entry below a file" have
    // something to collide with.
    const auto handmade = [&](std::vector<HandmadeZipEntry> hostile) {
        std::vector<HandmadeZipEntry> all{{"jre/", "", S_IFDIR | 0755}, {"jre/bin/java", java, S_IFREG | 0755}};
        all.insert(all.end(), hostile.begin(), hostile.end());
        return handmadeZip(all);
    };
    // Builds the full message, so each case has to be refused for its own reason and under its own
    // entry name, not merely refused.
    const auto refused = [](const std::string& name, const std::string& reason) {
        return "Exception: Çalışma ortamı arşivi reddedildi: \"" + name + "\" girdisi " + reason +
               ". Arşivden hiçbir dosya açılmadı.";
    };
    // The same link each time, with only the number of the system that made the archive changed.
    // The expected error is the same as well: the link type in the mode counts, whatever that
    // number is.
    const auto linkOn = [&](std::uint8_t system) {
        return handmade({{"jre/lib/modules", "/outside/modules", S_IFLNK | 0777, system}});
    };
    const std::string absoluteLink = refused("jre/lib/modules", "mutlak bir hedefe (\"/outside/modules\") bağlanıyor");
    // Installable on its own; it serves as one half of the archive with two end records, where two
    // readers could each pick a different directory.
    const std::string benign = handmade({{"jre/lib/x", "x", S_IFREG | 0644}});
    // Some cases traced: "../../../.." in jre/lib/escape leaves jre at the second step up. With
    // jre/lib linked to bin, jre/lib/x would really be written into jre/bin. jre/a points to
    // "b/java" and jre/b is itself a link, so the target depends on another entry. jre/bin/Java
    // and jre/bin/java are one file where case is ignored. The entry declaring 5 bytes holds 10.
    // For the archive with jdk/x the message names "jdk/", the folder entry that zip writes before
    // the file.
    const struct {
        const char* name;
        std::string zip;
        std::string error; // "ARCHIVE" stands for the downloaded archive's path
    } cases[] = {
        {"a link out of the top folder (zip -ry)",
         makeZip({entry("jre/bin/java", java, kRunnable), symlinkEntry("jre/lib/escape", "../../../..")}),
         refused("jre/lib/escape", "çalışma ortamı dizini \"jre\" dışına (\"../../../..\") bağlanıyor")},
        {"an absolute link (zip -ry)",
         makeZip({entry("jre/bin/java", java, kRunnable), symlinkEntry("jre/lib/modules", "/outside/modules")}),
         absoluteLink},
        {"an entry through a link", handmade({{"jre/lib", "bin", S_IFLNK | 0777}, {"jre/lib/x", "x", S_IFREG | 0644}}),
         refused("jre/lib/x", "bir sembolik bağlantının içinden geçiyor")},
        {"a link through another link",
         handmade({{"jre/a", "b/java", S_IFLNK | 0777}, {"jre/b", "bin", S_IFLNK | 0777}}),
         refused("jre/a", "başka bir bağlantının (\"jre/b\") içinden bağlanıyor")},
        {"an entry below a file", handmade({{"jre/bin/java/x", "x", S_IFREG | 0644}}),
         refused("jre/bin/java/x", "bir dosyanın içinden geçiyor")},
        {"a link mode from VMS", linkOn(2), absoluteLink},
        {"a link mode from Atari", linkOn(5), absoluteLink},
        {"a link mode from BeOS", linkOn(16), absoluteLink},
        {"a link mode from AtheOS", linkOn(30), absoluteLink},
        {"two end records", withSecondEndRecord(benign, handmade({{"jre/lib/y", "y", S_IFREG | 0644}})),
         "Exception: Çalışma ortamı arşivi okunamadı: ARCHIVE bir zip arşivi değil: birden çok merkezi dizin sonu "
         "kaydı var. Arşivden hiçbir dosya açılmadı."},
        {"a Unicode Path field that renames",
         handmade({{"jre/lib/x", "x", S_IFREG | 0644, 3, unicodePathField("../../evil.sh", "jre/lib/x")}}),
         refused("jre/lib/x", "Unicode yol alanıyla başka bir ada dönüşüyor")},
        {"a local header with another name", handmade({{"jre/lib/x", "x", S_IFREG | 0644, 3, "", "jre/lib/y"}}),
         refused("jre/lib/x", "yerel başlığında merkezi dizindekinden farklı (ad, boyut ya da sıkıştırma yöntemi)")},
        {"a \"./\" name", handmade({{"./jre/bin/tool", "x", S_IFREG | 0755}}),
         refused("./jre/bin/tool", "boş ya da \".\" bileşeni içeriyor")},
        {"a \"//\" name", handmade({{"jre//bin/tool", "x", S_IFREG | 0755}}),
         refused("jre//bin/tool", "boş ya da \".\" bileşeni içeriyor")},
        {"a backslash", handmade({{"jre/bin\\tool", "x", S_IFREG | 0755}}),
         refused("jre/bin\\tool", "ters bölü (\\) içeriyor")},
        {"a case twin", handmade({{"jre/bin/Java", "x", S_IFREG | 0755}}),
         refused("jre/bin/Java", "\"jre/bin/java\" ile yalnızca büyük/küçük harfle ayrılıyor")},
        {"a case twin of a folder", handmade({{"jre/Bin/tool", "x", S_IFREG | 0755}}),
         refused("jre/Bin/tool", "\"jre/bin\" ile yalnızca büyük/küçük harfle ayrılıyor")},
        {"a name outside printable ASCII", handmade({{"jre/lib/ı", "x", S_IFREG | 0644}}),
         refused("jre/lib/ı", "ASCII dışı ya da denetim karakteri içeriyor")},
        {"the seal's own name", handmade({{"jre/.velaron-seal", "[]\n", S_IFREG | 0644}}),
         refused("jre/.velaron-seal", "mühür listesinin adını taşıyor")},
        {"the same name twice", handmade({{"jre/lib/x", "1", S_IFREG | 0644}, {"jre/lib/x", "2", S_IFREG | 0644}}),
         refused("jre/lib/x", "arşivde birden çok kez yer alıyor")},
        {"an entry that holds more than it declares",
         handmade({{"jre/lib/modules", "0123456789", S_IFREG | 0644, 3, "", "", 5}}),
         refused("jre/lib/modules", "bildirdiği boyuttan (5 bayt) uzun")},
        {"a \"../\" entry", handmade({{"jre/../../evil.sh", "x", S_IFREG | 0644}}),
         refused("jre/../../evil.sh", "\"..\" bileşeni içeriyor")},
        {"a \"..\\\" entry", handmade({{"jre\\..\\..\\evil.sh", "x", S_IFREG | 0644}}),
         refused("jre\\..\\..\\evil.sh", "\"..\" bileşeni içeriyor")},
        {"an absolute entry", handmade({{"/tmp/evil.sh", "x", S_IFREG | 0644}}),
         refused("/tmp/evil.sh", "mutlak bir yol")},
        {"a drive entry", handmade({{"C:/evil.sh", "x", S_IFREG | 0644}}), refused("C:/evil.sh", "mutlak bir yol")},
        {"a device entry", handmade({{"jre/dev/sda", "", S_IFBLK | 0666}}),
         refused("jre/dev/sda", "düz bir dosya ya da dizin değil (aygıt, FIFO ya da soket)")},
        {"a FIFO", handmade({{"jre/pipe", "", S_IFIFO | 0644}}),
         refused("jre/pipe", "düz bir dosya ya da dizin değil (aygıt, FIFO ya da soket)")},
        {"a set-user-id file (made by zip)", makeZip({entry("jre/bin/java", java, kRunnable | fs::perms::set_uid)}),
         refused("jre/bin/java", "set-user-id, set-group-id ya da yapışkan (sticky) bit taşıyor")},
        {"a sticky folder", handmade({{"jre/tmp/", "", S_IFDIR | 01777}}),
         refused("jre/tmp/", "set-user-id, set-group-id ya da yapışkan (sticky) bit taşıyor")},
        {"an entry outside the top folder", makeZip({entry("jre/bin/java", java, kRunnable), entry("jdk/x", "x")}),
         refused("jdk/", "çalışma ortamı dizini \"jre\" dışında")},
        {"a file beside the top folder", handmade({{"autorun.sh", "x", S_IFREG | 0755}}),
         refused("autorun.sh", "çalışma ortamı dizini \"jre\" dışında")},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written again for each case, so that a changed or deleted old runtime is noticed in the
        // case that caused it.
        writeFile(work / "jre/bin/java", "old java");
        const auto a = artifact("hostile" + std::to_string(n++) + ".zip", c.zip, "jre/bin/java");

        const std::string error = install(a, "jre/bin/java");
        // Just the case with two end records uses the placeholder; its message names the
        // downloaded file, whose suffix is known only after the run.
        EXPECT_EQ(error, std::regex_replace(c.error, std::regex("ARCHIVE"), deletedArchive()));

        EXPECT_EQ(readFile(work / "jre/bin/java"), "old java");
        EXPECT_TRUE(archivesLeft().empty());
        EXPECT_TRUE(runtimeFoldersLeft().empty());
        std::vector<std::string> top;
        for (const auto& e : fs::directory_iterator(work.path()))
            top.push_back(e.path().filename().string());
        // Nothing may stand beside the old runtime. From a staging folder, "jre/../../evil.sh"
        // would land in the work directory itself, and this check would see it.
        EXPECT_EQ(top, std::vector<std::string>{"jre"});
        // The places the absolute and the climbing entries would reach if their names were
        // followed from the root or from the work directory.
        EXPECT_FALSE(fs::exists("/tmp/evil.sh"));
        EXPECT_FALSE(fs::exists(work.path().parent_path() / "evil.sh"));
        // Refused while reading, or while writing into the staging folder that then goes.
        const auto tail = logFrom("Arşiv silindi: " + deletedArchive());
        EXPECT_TRUE(tail == std::vector<std::string>{"Arşiv silindi: " + deletedArchive()} ||
                    tail == (std::vector<std::string>{"Arşiv silindi: " + deletedArchive(),
                                                      "Geçici açma dizini silindi: " + stagingOf(deletedArchive())}))
            << ::testing::PrintToString(tail);
    }
}

// The unpacking asks nothing of the environment: unzip's option variables, a PATH with an empty entry and tools
// planted in the current folder change nothing, and none of them runs.
TEST_F(InstallRuntimeTest, NoToolOrEnvironmentTakesPart) {
    const std::string zip = makeZip({entry("jre/bin/java", kJavaScript, kRunnable), entry("jre/lib/modules", "m")});
    const auto a = artifact("jre.zip", zip, "jre/bin/java");
    const TempDir current;
    // Each planted tool would leave the same trace file in its folder, so one check afterwards
    // covers them all.
    for (const char* tool : {"unzip", "chmod", "find", "df", "xattr"}) {
        writeFile(current / tool, "#!/bin/sh\ntouch '" + (current / "planted-ran").string() + "'\n");
        fs::permissions(current / tool, fs::perms::owner_all);
    }
    // The current folder belongs to the whole process, so it has to be put back for the tests that
    // follow.
    const auto previous = fs::current_path();
    fs::current_path(current.path());
    // The leading colon makes an empty first entry, which a PATH search reads as the current
    // folder. A tool started by its bare name would therefore be the planted one.
    ScopedPath path(":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin"));
    // unzip reads default options from these variables: "-:" lets entries climb out of the target
    // folder and "-o" overwrites without asking.
    ScopedEnv unzip("UNZIP", "-: -o");
    ScopedEnv unzipOptions("UNZIPOPT", "-: -o");

    const std::string error = install(a, std::nullopt);
    // install() returns errors as text, so this line is reached after a failed installation too.
    // The folder is left before the checks and before `current` is deleted.
    fs::current_path(previous);

    EXPECT_EQ(error, "");
    EXPECT_FALSE(fs::exists(current / "planted-ran"));
    EXPECT_EQ(readFile(work / "jre/lib/modules"), "m");
    EXPECT_EQ(runProcess(root() + "/jre/bin/java", {}).standardOutput, "velaron-java\n");
}

// Far more entries than a runtime has are refused from the directory, before the archive is read further.
TEST(RuntimeArchiveEntries, TooManyEntriesAreRefused) {
    // One more than the limit. The names are all different and lie below jre/, so the number of
    // entries is the only ground for a refusal.
    std::vector<velaron::ZipEntry> entries(kMaxRuntimeEntries + 1);
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i].name = "jre/f" + std::to_string(i);
    try {
        checkRuntimeArchiveEntries(entries, "jre");
        // Reached only when the check lets the entries through; without it, a missing exception
        // would pass unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const UpdaterException& e) {
        // message() is the bare text, without the "Exception: " that begins the errors returned by
        // install().
        EXPECT_EQ(e.message(), "Çalışma ortamı arşivi reddedildi: 100001 girdi var, en çok 100000 girdiye izin "
                               "veriliyor. Arşivden hiçbir dosya açılmadı.");
    }
    // Removing one entry gives exactly 100000, which is still allowed, and each of them comes back
    // in the result.
    entries.pop_back();
    EXPECT_EQ(checkRuntimeArchiveEntries(entries, "jre").size(), kMaxRuntimeEntries);
}

} // namespace
