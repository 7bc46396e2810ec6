// The updater's own files are the user's alone, and a link planted at one of their names is never written through.
#include "core/errors.h"
#include "core/housekeeping/instance_lock.h"
#include "core/housekeeping/session_log.h"
#include "core/private_file.h"
#include "core/state/installed_state.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velaron {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Looks at the name itself, not at what a link there points to. The mask keeps the twelve mode
// bits, set-id and sticky included. For a missing name the standard library reports unknown
// permissions, which come out as 07777, so a file that was never made fails the comparisons below.
fs::perms modeOf(const fs::path& path) {
    return fs::symlink_status(path).permissions() & fs::perms::mask;
}

constexpr fs::perms kUserFile = fs::perms::owner_read | fs::perms::owner_write;

// Only the app record is filled in. Its file name is what the link test reads back after a save
// and a load.
InstalledState someState() {
    return {InstalledApp{"1.0", "app/signer.jar", std::string(64, 'a')}, std::nullopt, std::nullopt};
}

TEST(PrivateState, FilesAndFolderAreTheUsersAlone) {
    // Each make runs in a fresh work folder; relative then names the one path whose mode must
    // equal expected exactly. Extra bits fail, and so do missing ones.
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
             // Set explicitly because the umask decides what create_directories leaves. The folder
             // starts at 0755 and must end at 0700: read and search bits for others are taken
             // away, while write bits make the folder refused, as WorkFolderOfSomeoneElseIsRefused
             // shows.
             fs::permissions(w / "old", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
             ensurePrivateDirectory(w / "old");
         },
         "old", fs::perms::owner_all},
        {"lock",
         [](const fs::path& w) {
             RecordingReporter r;
             // The named variable holds the lock until the lambda returns. The mode is read after
             // that, so the lock file has to outlast its release.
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
             // An existing 0644 log has to be narrowed to 0600 on opening; setting the mode only
             // when a file is created would miss this case.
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
    // planted is the name in the work folder where the loop puts a link to the victim. Each act
    // checks its own way of coping: the log and the lock report failure, the temporary throws, and
    // the records are saved all the same.
    const struct {
        const char* name;
        const char* planted;
        std::function<void(const fs::path& work)> act;
    } cases[] = {
        {"log", "updater.log",
         [](const fs::path& w) {
             SessionLog log;
             EXPECT_FALSE(log.open(w));
             // Writing after a failed open must be harmless: this text may not turn up in the
             // victim.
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
        // 0744 differs from both 0600 and 0700, so a change of mode that went through the link
        // would show.
        fs::permissions(elsewhere / "victim", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
        fs::create_symlink(elsewhere / "victim", work / c.planted);

        c.act(work.path());

        EXPECT_EQ(readFile(elsewhere / "victim"), "victim") << c.name;
        // Checked apart from the contents, since a chmod that follows the link alters the mode and
        // leaves the text intact.
        EXPECT_EQ(modeOf(elsewhere / "victim"), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read)
            << c.name;
    }
    // The records replace the link itself.
    TempDir work;
    TempDir elsewhere;
    writeFile(elsewhere / "victim", "victim");
    fs::create_symlink(elsewhere / "victim", work / "installed.json");
    someState().save(work.path());
    // symlink_status does not follow links, so this holds only if a real file now stands where the
    // link was.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(work / "installed.json")));
    EXPECT_EQ(InstalledState::load(work.path()).app->file, "app/signer.jar");
}

// A work folder someone else owns or can write to may already hold their files (a planted "jre", a link at a
// record's name): it is refused before anything is written there.
TEST(PrivateState, WorkFolderOfSomeoneElseIsRefused) {
    const uid_t me = ::geteuid();
    const std::string meText = (me == 0 ? "root (0)" : std::to_string(me));
    // Builds the whole message, so path, reason, owner and octal mode are all compared. A 0777
    // folder of ours, for example, must be reported with our own user as owner and "0777" as the
    // mode.
    const auto refused = [&](const fs::path& folder, const std::string& reason, const std::string& owner,
                             const char* mode) {
        return "Çalışma dizini kullanılamıyor: " + folder.string() + " " + reason + " (sahibi: " + owner +
               ", izinler: " + mode + "). Bu dizin yalnızca " + meText +
               " kullanıcısına ait bir dizin olmalı ve grup ya da başka kullanıcılar yazamamalı; düzeltin ya da "
               "kaldırın, güncelleyici yeniden oluşturur.";
    };
    // "nobody" on Debian; a foreign owner needs root to be made.
    const uid_t other = 65534;
    const std::string otherText = "nobody (65534)";
    const struct {
        const char* name;
        std::function<void(const fs::path& folder)> make;
        std::string expected; // empty: accepted
        bool needsRoot;
    } cases[] = {
        {"world-writable folder of ours",
         [](const fs::path& f) {
             fs::create_directory(f);
             // Needed because the umask normally strips such bits from a new folder: 0777 under
             // umask 022 becomes 0755.
             fs::permissions(f, fs::perms::all);
         },
         "grup ya da başka kullanıcılar yazabiliyor", false},
        {"group-writable folder of ours",
         [](const fs::path& f) {
             fs::create_directory(f);
             fs::permissions(f, fs::perms::owner_all | fs::perms::group_all);
         },
         "grup ya da başka kullanıcılar yazabiliyor", false},
        {"foreign-owned folder",
         [&](const fs::path& f) {
             fs::create_directory(f);
             fs::permissions(f, fs::perms::owner_all);
             // A failed ASSERT leaves only this lambda; the loop body carries on with the folder
             // as it is.
             ASSERT_EQ(::chown(f.c_str(), other, other), 0);
         },
         "başka bir kullanıcıya ait", true},
        {"foreign-owned world-writable folder",
         [&](const fs::path& f) {
             // Two reasons apply here, and the foreign owner is the one that must be reported.
             fs::create_directory(f);
             fs::permissions(f, fs::perms::all);
             ASSERT_EQ(::chown(f.c_str(), other, other), 0);
         },
         "başka bir kullanıcıya ait", true},
        {"a link to a folder of ours",
         [](const fs::path& f) {
             fs::create_directory(f.string() + "-real");
             // The target would be accepted by itself, so the link is the only ground for refusal.
             fs::permissions(f.string() + "-real", fs::perms::owner_all);
             fs::create_directory_symlink(f.string() + "-real", f);
         },
         "bir sembolik bağlantı, dizin değil", false},
        {"a file", [](const fs::path& f) { writeFile(f, ""); }, "bir dizin değil", false},
        {"a private folder of ours",
         [](const fs::path& f) {
             fs::create_directory(f);
             fs::permissions(f, fs::perms::owner_all);
         },
         "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && me != 0)
            continue;
        TempDir home;
        const auto folder = home / "work";
        c.make(folder);
        struct stat before {};
        // lstat describes the link rather than its target, and the message is expected to do the
        // same. It runs before the call so that the mode is the one found, not one left behind by
        // the call.
        ASSERT_EQ(::lstat(folder.c_str(), &before), 0);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(before.st_mode & 07777));
        const std::string owner = before.st_uid == other ? otherText : meText;
        std::string outcome;
        try {
            ensurePrivateDirectory(folder);
        } catch (const UpdaterException& e) {
            // outcome stays empty when nothing is thrown, so a single comparison covers accepted
            // and refused folders.
            outcome = e.message();
        }
        EXPECT_EQ(outcome, c.expected.empty() ? "" : refused(folder, c.expected, owner, mode));
        if (c.expected.empty())
            continue;
        // Nothing written, nothing tightened.
        struct stat after {};
        ASSERT_EQ(::lstat(folder.c_str(), &after), 0);
        // st_mode also carries the file type, so a link or file swapped for a folder would be
        // noticed too.
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (fs::is_directory(fs::symlink_status(folder))) {
            EXPECT_TRUE(fs::is_empty(folder));
        }
    }
}

// SIGKILL cannot be caught, so the child runs no destructor and flushes no buffer. The lines are
// found only if each write had already handed its text to the kernel.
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
    // Without this a child that ended normally could pass, its log having been flushed on the way
    // out.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(logMessages(work / "updater.log"), (std::vector<std::string>{"first line", "last line before the kill"}));
}

} // namespace
} // namespace velaron
