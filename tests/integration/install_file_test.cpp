#include "core/errors.h"
#include "core/install/install_file.h"
#include "core/transfer/http_client.h"
#include "support/served_files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>

using namespace velaron;
using namespace velaron::testing;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// True if at least one of the three execute bits is set, so a false result means that nobody may
// execute the file.
bool executable(const fs::path& file) {
    return (fs::status(file).permissions() &
            (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) != fs::perms::none;
}

// Searches the subfolders too, because a temporary lies beside its target and not at the top of
// the work directory.
std::vector<fs::path> temporaries(const fs::path& dir) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.path().string().ends_with(".part"))
            found.push_back(entry.path());
    return found;
}

// Compares whole lines; a line that merely contains the text does not count.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A fresh work directory, a server that hands out whatever `serve` put up, and a PATH with stand-ins for the
// tools an installer might be tempted to run: none of them may run.
class InstallFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        pki.trust();
        for (const char* tool : {"chmod", "xattr"})
            tools.script(tool, "echo \"$0 $@\" >> '" + (scratch / "tool.calls").string() + "'");
    }
    // Runs after each test of the fixture, so they all check this rule without naming it. The
    // calls are printed if there were any.
    void TearDown() override {
        EXPECT_FALSE(std::filesystem::exists(scratch / "tool.calls")) << readFile(scratch / "tool.calls");
    }

    void serve(const std::string& name, const std::string& data) { served.serve(name, data); }

    // An artifact whose digest and size describe `data`, served as `name` (which may differ).
    ReleaseArtifact artifact(Component component, const std::string& name, const std::string& data) const {
        ReleaseArtifact a;
        a.component = component;
        a.url = served.url(name);
        a.size = static_cast<std::int64_t>(data.size());
        a.sha256 = sha256Hex(data);
        return a;
    }

    // Installs and returns the error text, "" on success.
    std::string install(const ReleaseArtifact& a, const std::string& relative, double progress = 0.62) {
        try {
            // The returned path of a replaced file is dropped here, and the old file stays aside.
            // A test that cares about it calls installFile itself.
            installFile(client, a, relative, work.path(), progress, timings, reporter);
            return "";
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    std::vector<std::string> log() const { return reporter.lines(); }

    // The log from the line `first` to the end.
    std::vector<std::string> logFrom(const std::string& first) {
        const auto lines = log();
        // If the line is missing, the result is empty, and a comparison with the expected lines
        // fails instead of reading past the end.
        const auto at = std::find(lines.begin(), lines.end(), first);
        return {at, lines.end()};
    }

    // The overall progress shown together with a status text.
    double progressOf(const std::string& status) const { return reporter.progressOf(status); }

    std::string target(const std::string& relative) const { return work.path().string() + "/" + relative; }

    const LocalPki& pki = LocalPki::shared(); // made while PATH still holds openssl
    TempDir work;
    // Kept apart from `work`, so the record of tool calls does not lie among the installed files.
    TempDir scratch;
    ToolPath tools;
    TransferTimings timings = quickTimings(2000ms);
    RecordingReporter reporter;
    ServedFiles served;
    HttpClient client;
};

TEST_F(InstallFileTest, CreatesMissingParentsAndReportsEveryStep) {
    const std::string data = payload(2048);
    serve("app.jar", data);
    const std::string relative = "lib/ext/imza/app.jar"; // none of the three folders exists yet

    ASSERT_EQ(install(artifact(Component::App, "app.jar", data), relative, 0.62), "");

    const std::string installed = target(relative);
    EXPECT_EQ(readFile(installed), data);
    EXPECT_FALSE(executable(installed));
    EXPECT_TRUE(temporaries(work.path()).empty());
    // Compares the whole rest of the log, so an extra, missing or swapped line fails the test. The
    // quarantine line is expected although no xattr may run.
    EXPECT_EQ(logFrom("İndiriliyor: lib/ext/imza/app.jar (2.0 KB)"),
              (std::vector<std::string>{
                  "İndiriliyor: lib/ext/imza/app.jar (2.0 KB)",
                  "İmza uygulaması doğrulanıyor...",
                  "SHA-256 doğrulandı (diskten): İmza uygulaması (" + sha256Hex(data) + ")",
                  "İmza uygulaması kuruldu: " + installed,
                  "Quarantine kaldırıldı: " + installed,
              }));
    // 0.62 is the value handed in by the caller, and it must appear together with the download's
    // status.
    EXPECT_EQ(progressOf("İndiriliyor: lib/ext/imza/app.jar (2.0 KB)"), 0.62);
    EXPECT_EQ(reporter.fileValues().back(), 0.0);
}

// The new file has to take over the name and not be written into the old one. A program that has
// the old file open then keeps reading its old content.
TEST_F(InstallFileTest, ReplacesTheInstalledFileUnderAnOpenReader) {
    const std::string relative = "surucu/libkart.so";
    writeFile(target(relative), "old driver");
    // Opened before the installation but read after it; writing in place would show the new bytes
    // here.
    std::ifstream reader(target(relative), std::ios::binary);
    ASSERT_TRUE(reader);

    const std::string data = payload(300'000);
    serve("libkart.so", data);
    ASSERT_EQ(install(artifact(Component::Driver, "libkart.so", data), relative, 0.86), "");

    EXPECT_EQ(readFile(target(relative)), data);
    std::string seen((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
    EXPECT_EQ(seen, "old driver");
    EXPECT_TRUE(temporaries(work.path()).empty());
    // 300,000 / 1024 is 292.97, shown with one decimal as 293.0.
    EXPECT_EQ(progressOf("İndiriliyor: surucu/libkart.so (293.0 KB)"), 0.86);
    EXPECT_TRUE(contains(log(), "Kart sürücüsü kuruldu: " + target(relative)));
}

// The replaced file stays beside the new one until the caller's record names the new one: a record that could
// not be written leaves it for the next start.
TEST_F(InstallFileTest, TheReplacedFileWaitsAsideUntilTheRecordIsWritten) {
    const struct {
        const char* name;
        bool installedBefore;
        bool recorded;
    } cases[] = {
        {"record written", true, true},
        {"record not written", true, false},
        {"nothing installed before", false, true},
    };
    const std::string data = payload(5000);
    serve("libkart.so", data);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives the cases the folders a1, b1 and a2, so no case finds a file that another one
        // installed.
        const std::string relative =
            std::string("surucu/") + (c.recorded ? "a" : "b") + (c.installedBefore ? "1" : "2") + "/libkart.so";
        if (c.installedBefore)
            writeFile(target(relative), "old driver");
        const auto aside = installFile(client, artifact(Component::Driver, "libkart.so", data), relative, work.path(),
                                       0.86, timings, reporter);
        EXPECT_EQ(readFile(target(relative)), data);
        // A path comes back exactly when a file was replaced; with nothing to set aside the rest
        // of the round is skipped.
        ASSERT_EQ(aside.has_value(), c.installedBefore);
        if (!aside)
            continue;
        // The name is the target's, a dot, the process id, a dash, up to eight hex digits and
        // ".aside", for example libkart.so.4711-9f3c.aside. The random part is unknown to the
        // test, so it is matched by pattern.
        const std::string prefix = target(relative) + "." + std::to_string(::getpid()) + "-";
        ASSERT_TRUE(aside->string().starts_with(prefix)) << *aside;
        EXPECT_TRUE(std::regex_match(aside->string().substr(prefix.size()), std::regex("[0-9a-f]{1,8}\\.aside")))
            << *aside;
        EXPECT_EQ(readFile(*aside), "old driver");

        // With the record written the old file is deleted; without it the file stays and the log
        // names it.
        settleSetAside({*aside}, c.recorded, reporter);
        EXPECT_EQ(fs::exists(*aside), !c.recorded);
        EXPECT_EQ(contains(log(), "Eski dosya kayıt yazılamadığı için kenarda bırakıldı: " + aside->string()),
                  !c.recorded);
    }
}

TEST_F(InstallFileTest, FailedVerificationLeavesTheInstalledFileAlone) {
    const std::string relative = "imza.jar";
    writeFile(target(relative), "installed");
    const std::string data = payload(10'000);
    std::string tampered = data;
    tampered[1234] ^= 1;
    // Serves the changed bytes while the artifact describes the original ones. The length is
    // equal, so the digest decides.
    serve("imza.jar", tampered);
    const auto a = artifact(Component::App, "imza.jar", data);

    EXPECT_EQ(install(a, relative), "Exception: İmza uygulaması SHA-256 uyuşmazlığı. Dosya bozuk veya "
                                    "değiştirilmiş olabilir. Beklenen: " +
                                        a.sha256 + ", alınan: " + sha256Hex(tampered));

    EXPECT_EQ(readFile(target(relative)), "installed");
    EXPECT_TRUE(temporaries(work.path()).empty());
    EXPECT_EQ(reporter.statuses().back(), "İndirme başarısız: İmza uygulaması");
    // No line may claim an installation, whatever component or path it names.
    for (const auto& line : log())
        EXPECT_EQ(line.find(" kuruldu: "), std::string::npos) << line;
}

// Download and verification succeed here, and the move is what fails. The error must name the
// directory, whose content stays untouched.
TEST_F(InstallFileTest, DirectoryAtTheTargetIsNamedAndKept) {
    const std::string relative = "bin/imza.jar";
    writeFile(target(relative) + "/inside.txt", "keep me");
    const std::string data = payload(4096);
    serve("imza.jar", data);

    const std::string error = install(artifact(Component::App, "imza.jar", data), relative);

    // The verified temporary is deleted; its name comes from the deletion line.
    const auto lines = log();
    // The temporary has a random part in its name, so the test takes the name from the log and
    // needs it to build the expected error text.
    const std::string deleted = "Doğrulamayı geçemeyen dosya silindi: ";
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.starts_with(deleted); });
    ASSERT_NE(line, lines.end());
    const std::string temporary = line->substr(deleted.size());
    const std::string prefix = target(relative) + "." + std::to_string(::getpid()) + "-";
    ASSERT_TRUE(temporary.starts_with(prefix)) << temporary;
    EXPECT_TRUE(std::regex_match(temporary.substr(prefix.size()), std::regex("[0-9a-f]{1,8}\\.part"))) << temporary;
    // Builds the same exception type with the same paths and code, so the detail is compared
    // without copying the standard library's wording.
    const std::string detail = fs::filesystem_error("cannot rename", temporary, target(relative),
                                                    std::error_code(EISDIR, std::generic_category()))
                                   .what();
    EXPECT_EQ(error, "Exception: bin/imza.jar güncellenemedi: \"" + target(relative) +
                         "\" yolunda aynı adda bir DİZİN var. Bu dizini silip güncelleyiciyi yeniden çalıştırın. "
                         "(Ayrıntı: " +
                         detail + ")");
    EXPECT_EQ(readFile(target(relative) + "/inside.txt"), "keep me");
    EXPECT_TRUE(temporaries(work.path()).empty());
    EXPECT_FALSE(contains(lines, "İmza uygulaması kuruldu: " + target(relative)));
}

// The parent folder cannot be created because a file has its name. installFile is called directly,
// since install() would lose the exception's type.
TEST_F(InstallFileTest, ParentThatIsAFileStopsBeforeTheDownload) {
    writeFile(target("plain"), "a file, not a folder");
    const std::string data = payload(100);
    serve("x.jar", data);
    EXPECT_THROW(installFile(client, artifact(Component::App, "x.jar", data), "plain/x.jar", work.path(), 0.62, timings,
                             reporter),
                 fs::filesystem_error);
    // No status was reported, which shows that the failure came before the download was announced.
    EXPECT_TRUE(reporter.statuses().empty());
    EXPECT_EQ(readFile(target("plain")), "a file, not a folder");
}

// The cases mark the borders of the rule. The ending ".sh" counts in lowercase and at the very
// end, and "bin" counts as a complete part of the path, also as the file's own name, but not
// inside "sbin" or "binaries".
TEST_F(InstallFileTest, ExecutePermissionFollowsThePathRule) {
    const struct {
        const char* relative;
        bool executable;
    } cases[] = {
        {"start.sh", true},   {"tools/bin/run", true}, {"opt/bin", true},
        {"start.SH", false},  {"app.jar", false},      {"binaries/x", false},
        {"sbin/tool", false}, {"run.sh.bak", false},   {"a/bin/deeper/x", true},
    };
    // The same script is installed under all the paths, so the content cannot be what decides
    // about the permission.
    const std::string data = "#!/bin/sh\necho ok\n";
    serve("file", data);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        ASSERT_EQ(install(artifact(Component::App, "file", data), c.relative), "");
        const std::string installed = target(c.relative);
        EXPECT_EQ(readFile(installed), data);
        EXPECT_EQ(executable(installed), c.executable);
        // The chmod line comes last when the bit was set; otherwise the quarantine line ends the
        // log.
        EXPECT_EQ(log().back(), c.executable ? "chmod +x: " + installed : "Quarantine kaldırıldı: " + installed);
    }
}

TEST_F(InstallFileTest, EmptyPathStillInstallsAnExecutable) {
    // A second ToolPath in which no script is placed, so the installation has to manage without
    // finding a tool.
    ToolPath empty;
    const std::string data = "#!/bin/sh\n";
    serve("start.sh", data);
    ASSERT_EQ(install(artifact(Component::App, "start.sh", data), "start.sh"), "");

    const std::string installed = target("start.sh");
    EXPECT_EQ(readFile(installed), data);
    // The execute bit needs no tool.
    EXPECT_TRUE(executable(installed));
    // Fixes the order for an executable: installed, quarantine removed, execute bit set.
    EXPECT_EQ(logFrom("İmza uygulaması kuruldu: " + installed), (std::vector<std::string>{
                                                                    "İmza uygulaması kuruldu: " + installed,
                                                                    "Quarantine kaldırıldı: " + installed,
                                                                    "chmod +x: " + installed,
                                                                }));
}

// A directory at the target is checked first, then the codes that mean the file is in use, and
// whatever is left gets the plain text of the exception.
TEST(MoveFailureMessage, DirectoryFirstThenBusyCodesThenThePlainText) {
    TempDir work;
    const std::string file = (work / "imza.jar").string();
    const std::string folder = (work / "klasor").string();
    // Only the folder is created; the file's path stays empty. The directory case thus depends on
    // what is on the disk and not on the error code.
    fs::create_directory(folder);

    const auto fsError = [](int code, const std::string& to) {
        return fs::filesystem_error("cannot rename", "/w/imza.jar.1-a.part", to,
                                    std::error_code(code, std::generic_category()));
    };
    const auto busy = [](const std::string& target, const std::string& detail) {
        return "imza.jar güncellenemedi: \"" + target +
               "\" şu anda başka bir program tarafından kullanılıyor. Çalışan imza servisini (java) ve diğer "
               "güncelleyici pencerelerini kapatıp yeniden deneyin. (Ayrıntı: " +
               detail + ")";
    };
    // Named variables, because the table below holds references to the exceptions and must not
    // outlive them.
    const fs::filesystem_error accessDenied = fsError(EACCES, file);
    const fs::filesystem_error resourceBusy = fsError(EBUSY, file);
    const fs::filesystem_error textBusy = fsError(ETXTBSY, file);
    const fs::filesystem_error crossDevice = fsError(EXDEV, file);
    const fs::filesystem_error notPermitted = fsError(EPERM, file);
    // Carries a code that would give the "in use" message for a file; with a directory at the
    // target, the directory message must win.
    const fs::filesystem_error busyFolder = fsError(EBUSY, folder);
    // Has no system code to look at, so its text has to be passed through as it is.
    const std::runtime_error noCode("rename failed");

    const struct {
        const char* name;
        const std::string& target;
        const std::exception& error;
        std::string expected;
    } cases[] = {
        {"EACCES", file, accessDenied, busy(file, accessDenied.what())},
        {"EBUSY", file, resourceBusy, busy(file, resourceBusy.what())},
        {"ETXTBSY", file, textBusy, busy(file, textBusy.what())},
        {"EXDEV", file, crossDevice, "imza.jar hedefine taşınamadı: " + std::string(crossDevice.what())},
        {"EPERM", file, notPermitted, "imza.jar hedefine taşınamadı: " + std::string(notPermitted.what())},
        {"no system code", file, noCode, "imza.jar hedefine taşınamadı: rename failed"},
        {"directory wins over a busy code", folder, busyFolder,
         "imza.jar güncellenemedi: \"" + folder +
             "\" yolunda aynı adda bir DİZİN var. Bu dizini silip güncelleyiciyi yeniden çalıştırın. "
             "(Ayrıntı: " +
             busyFolder.what() + ")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(moveFailureMessage("imza.jar", c.target, c.error), c.expected) << c.name;
}

} // namespace
