/*
 * Tests the lock on updater.lock that keeps a second updater out of the same work folder. A flock
 * belongs to an open file, so the contest is staged between real processes: LockHolder forks a
 * rival that keeps the lock, otherProcessTryLock asks the flock tool from outside, and
 * openHandlesTo looks in /proc/self/fd for descriptors left open. The tests fill the fixture's
 * lock member through acquireInstanceLock and compare the log line by line.
 */
#include "core/errors.h"
#include "core/housekeeping/instance_lock.h"
#include "core/install/process.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace velaron {
namespace {

using namespace testing;

const std::string kAlreadyRunning =
    "Güncelleyici zaten çalışıyor. İki güncelleyicinin aynı anda indirme yapması dosyaları bozabilir. Açık "
    "olan "
    "güncelleyici penceresini kullanın veya kapanmasını bekleyip yeniden deneyin.";

// A second updater: another process that takes the lock and keeps it until it is killed (or we end).
class LockHolder {
public:
    // Two pipes run the exchange. The child sends one byte on ready, y or n, after trying the
    // lock, and the constructor waits for it, so the lock is held once the object exists. The
    // child then blocks on hold, where nothing is ever written. When the parent's write end
    // closes, read returns 0 and the child exits, even if the test process ends without calling
    // kill.
    explicit LockHolder(const std::filesystem::path& lockFile) {
        const std::string path = lockFile.string();
        int ready[2];
        int hold[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            // Opened in the child after the fork, so the lock belongs to a descriptor the parent
            // does not share and ends with the child.
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
            const char answer = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? 'y' : 'n';
            (void)!::write(ready[1], &answer, 1);
            char ignored;
            while (::read(hold[0], &ignored, 1) != 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        hold_ = hold[1];
        char answer = 0;
        const bool got = ::read(ready[0], &answer, 1) == 1;
        ::close(ready[0]);
        if (!got || answer != 'y') {
            // A destructor does not run for an object whose constructor throws, so the child is
            // ended here.
            kill();
            throw std::runtime_error("the holder could not take the lock");
        }
    }
    ~LockHolder() { kill(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // waitpid makes sure the child is gone, and its lock with it, before this returns. Clearing
    // pid_ lets the destructor call it again without effect.
    void kill() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ::close(hold_);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int hold_ = -1; // the holder lives until this closes
};

// Asks util-linux flock, a separate process, whether the lock is free: 0 when it could take it, 1 when not.
int otherProcessTryLock(const std::filesystem::path& lockFile) {
    return runProcess("flock", {"--nonblock", lockFile.string(), "true"}).exitCode;
}

// How many of our own descriptors are open on `file`.
int openHandlesTo(const std::filesystem::path& file) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) == file)
            ++count;
    }
    return count;
}

class InstanceLockTest : public WorkFolderTest {
protected:
    std::filesystem::path lockFile = work / "updater.lock";
    InstanceLock lock;
};

TEST_F(InstanceLockTest, HeldLockKeepsOtherProcessesOutUntilReleased) {
    lock = acquireInstanceLock(work.path(), reporter);
    EXPECT_TRUE(lock.held());
    EXPECT_EQ(otherProcessTryLock(lockFile), 1);

    lock.release();
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(openHandlesTo(lockFile), 0);
    EXPECT_EQ(otherProcessTryLock(lockFile), 0);
    // Releasing leaves the file in place; what counts is the lock on it, not its existence.
    EXPECT_TRUE(std::filesystem::is_regular_file(lockFile));

    lock = acquireInstanceLock(work.path(), reporter);
    EXPECT_TRUE(lock.held());
    EXPECT_EQ(otherProcessTryLock(lockFile), 1);
    EXPECT_EQ(log(), (std::vector<std::string>{"Tek-örnek kilidi alındı: " + lockFile.string(),
                                               "Tek-örnek kilidi alındı: " + lockFile.string()}));
}

TEST_F(InstanceLockTest, LockHeldByAnotherProcessFailsAndClosesTheHandle) {
    LockHolder holder(lockFile);

    try {
        lock = acquireInstanceLock(work.path(), reporter);
        ADD_FAILURE() << "lock taken twice";
    } catch (const UpdaterException& e) {
        EXPECT_EQ(e.message(), kAlreadyRunning);
    }
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(openHandlesTo(lockFile), 0);
    EXPECT_EQ(log(), std::vector<std::string>{});
}

TEST_F(InstanceLockTest, KilledHolderLeavesNoStaleLock) {
    LockHolder holder(lockFile);
    holder.kill();
    ASSERT_TRUE(std::filesystem::exists(lockFile));

    lock = acquireInstanceLock(work.path(), reporter);
    EXPECT_TRUE(lock.held());
    EXPECT_EQ(log(), std::vector<std::string>{"Tek-örnek kilidi alındı: " + lockFile.string()});
}

// A flock lives as long as a descriptor for the same open file does. If the started program
// inherited the updater's, the lock would outlast the updater, so this test lets the updater exit
// while its sleep child runs on.
TEST_F(InstanceLockTest, ChildOutlivingTheUpdaterDoesNotKeepTheLock) {
    // Orphans come to us, so the child left behind can be reaped.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int pidPipe[2];
    ASSERT_EQ(::pipe2(pidPipe, O_CLOEXEC), 0);

    // An updater that takes the lock, starts a long-running program (as it starts the signer) and exits
    // without releasing anything.
    const pid_t updater = ::fork();
    if (updater == 0) {
        RecordingReporter updaterReporter;
        const InstanceLock updaterLock = acquireInstanceLock(work.path(), updaterReporter);
        pid_t child = -1;
        const char* argv[] = {"sleep", "600", nullptr};
        if (!updaterLock.held() ||
            ::posix_spawnp(&child, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            ::_exit(1);
        (void)!::write(pidPipe[1], &child, sizeof child);
        ::_exit(0);
    }
    ::close(pidPipe[1]);
    pid_t child = -1;
    const bool gotChild = ::read(pidPipe[0], &child, sizeof child) == static_cast<ssize_t>(sizeof child);
    ::close(pidPipe[0]);
    int updaterStatus = 0;
    ::waitpid(updater, &updaterStatus, 0);
    ASSERT_TRUE(gotChild);
    ASSERT_TRUE(WIFEXITED(updaterStatus) && WEXITSTATUS(updaterStatus) == 0);

    // waitpid gives 0 for a child of ours that is still running. Without this check a free lock
    // would prove nothing, since a child that had ended would have dropped it too.
    const bool childAlive = ::waitpid(child, nullptr, WNOHANG) == 0;
    const int otherProcess = otherProcessTryLock(lockFile);

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(childAlive);
    EXPECT_EQ(otherProcess, 0);
}

// A lock file that cannot be opened does not stop the run: the caller gets a lock that is not
// held, and the log says the protection is missing.
TEST_F(InstanceLockTest, LockFileThatCannotBeOpenedLeavesTheRunUnprotected) {
    std::filesystem::create_directory(lockFile);

    EXPECT_NO_THROW(lock = acquireInstanceLock(work.path(), reporter));
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(log(), std::vector<std::string>{"Kilit dosyası açılamadı, tek-örnek koruması yok (" + lockFile.string() +
                                              ": Is a directory)"});
}

} // namespace
} // namespace velaron
