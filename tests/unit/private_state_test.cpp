// The updater's own files are the user's alone, and a link planted at one of their names is never written through.
#include "core/housekeeping/instance_lock.h"
#include "core/housekeeping/session_log.h"
#include "core/private_file.h"
#include "core/state/installed_state.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace velaron {
namespace {

namespace fs = std::filesystem;
using namespace testing;

fs::perms modeOf(const fs::path& path) {
    return fs::symlink_status(path).permissions() & fs::perms::mask;
}

constexpr fs::perms kUserFile = fs::perms::owner_read | fs::perms::owner_write;

InstalledState someState() {
    return {InstalledApp{"1.0", "app/signer.jar", std::string(64, 'a')}, std::nullopt, std::nullopt};
}

TEST(PrivateState, FilesAndFolderAreTheUsersAlone) {
    const struct {
        const char* name;
        std::function<void(const fs::path& work)> make;
        fs::path relative;
        fs::perms expected;
    } cases[] = {
        {"new work directory", [](const fs::path& w) { ensurePrivateDirectory(w / "a/b"); }, "a/b",
         fs::perms::owner_all},
        {"work directory of an older version",
         [](const fs::path& w) {
             fs::create_directories(w / "old");
             fs::permissions(w / "old", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
             ensurePrivateDirectory(w / "old");
         },
         "old", fs::perms::owner_all},
        {"lock",
         [](const fs::path& w) {
             RecordingReporter r;
             auto lock = acquireInstanceLock(w, r);
         },
         "updater.lock", kUserFile},
        {"lock of an older version",
         [](const fs::path& w) {
             writeFile(w / "updater.lock", "");
             fs::permissions(w / "updater.lock", kUserFile | fs::perms::group_read | fs::perms::others_read);
             RecordingReporter r;
             auto lock = acquireInstanceLock(w, r);
         },
         "updater.lock", kUserFile},
        {"log",
         [](const fs::path& w) {
             SessionLog log;
             log.open(w);
         },
         "updater.log", kUserFile},
        {"log of an older version",
         [](const fs::path& w) {
             writeFile(w / "updater.log", "earlier\n");
             fs::permissions(w / "updater.log", kUserFile | fs::perms::group_read | fs::perms::others_read);
             SessionLog log;
             log.open(w);
         },
         "updater.log", kUserFile},
        {"records", [](const fs::path& w) { someState().save(w); }, "installed.json", kUserFile},
        {"temporary", [](const fs::path& w) { createPrivateFile(w / "x.part"); }, "x.part", kUserFile},
    };
    for (const auto& c : cases) {
        TempDir work;
        c.make(work.path());
        EXPECT_EQ(modeOf(work / c.relative.string()), c.expected) << c.name;
    }
}

TEST(PrivateState, PlantedLinksAreNotFollowed) {
    const struct {
        const char* name;
        const char* planted;
        std::function<void(const fs::path& work)> act;
    } cases[] = {
        {"log", "updater.log",
         [](const fs::path& w) {
             SessionLog log;
             EXPECT_FALSE(log.open(w));
             log.write("through the link");
         }},
        {"lock", "updater.lock",
         [](const fs::path& w) {
             RecordingReporter r;
             EXPECT_FALSE(acquireInstanceLock(w, r).held());
         }},
        {"temporary", "signer.jar.1-a.part",
         [](const fs::path& w) { EXPECT_THROW(createPrivateFile(w / "signer.jar.1-a.part"), fs::filesystem_error); }},
        {"records", "installed.json", [](const fs::path& w) { someState().save(w); }},
    };
    for (const auto& c : cases) {
        TempDir work;
        TempDir elsewhere;
        writeFile(elsewhere / "victim", "victim");
        fs::permissions(elsewhere / "victim", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
        fs::create_symlink(elsewhere / "victim", work / c.planted);

        c.act(work.path());

        EXPECT_EQ(readFile(elsewhere / "victim"), "victim") << c.name;
        EXPECT_EQ(modeOf(elsewhere / "victim"), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read)
            << c.name;
    }
    // The records replace the link itself.
    TempDir work;
    TempDir elsewhere;
    writeFile(elsewhere / "victim", "victim");
    fs::create_symlink(elsewhere / "victim", work / "installed.json");
    someState().save(work.path());
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(work / "installed.json")));
    EXPECT_EQ(InstalledState::load(work.path()).app->file, "app/signer.jar");
}

TEST(PrivateState, LogLinesSurviveKill) {
    TempDir work;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SessionLog log;
        log.open(work.path());
        log.write("first line");
        log.write("last line before the kill");
        ::raise(SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(logMessages(work / "updater.log"), (std::vector<std::string>{"first line", "last line before the kill"}));
}

} // namespace
} // namespace velaron
