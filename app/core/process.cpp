#include "core/process.h"

#include "core/unique_fd.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace velaron {

// Callers put the tool's name into their own texts; the error carries only the system's reason.
ProcessStartError::ProcessStartError(std::error_code code, const std::string& /*program*/) : std::system_error(code) {}

namespace {

[[noreturn]] void throwErrno(int error, const char* what) {
    throw std::system_error(error, std::system_category(), what);
}

struct Pipe {
    UniqueFd readEnd;
    UniqueFd writeEnd;
};

Pipe makePipe() {
    int fds[2];
    // Close-on-exec: a child started meanwhile elsewhere must not keep a write end, or EOF never comes.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throwErrno(errno, "pipe2");
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

class FileActions {
public:
    FileActions() {
        if (const int rc = posix_spawn_file_actions_init(&actions_))
            throwErrno(rc, "posix_spawn_file_actions_init");
    }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    void open(int fd, const char* path, int flags) {
        if (const int rc = posix_spawn_file_actions_addopen(&actions_, fd, path, flags, 0))
            throwErrno(rc, "posix_spawn_file_actions_addopen");
    }
    void dup2(int from, int to) {
        if (const int rc = posix_spawn_file_actions_adddup2(&actions_, from, to))
            throwErrno(rc, "posix_spawn_file_actions_adddup2");
    }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
    SpawnAttributes() {
        if (const int rc = posix_spawnattr_init(&attributes_))
            throwErrno(rc, "posix_spawnattr_init");
        // The worker thread's blocked signals and an ignored SIGPIPE must not leak into the tool.
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setsigdefault(&attributes_, &defaults);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

int waitForExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throwErrno(errno, "waitpid");
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return status;
}

// Reaps the child even when reading its output fails, so no zombie is left behind.
class ChildGuard {
public:
    explicit ChildGuard(pid_t pid) : pid_(pid) {}
    ~ChildGuard() {
        if (pid_ > 0) {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    ChildGuard(const ChildGuard&) = delete;
    ChildGuard& operator=(const ChildGuard&) = delete;
    int wait() { return waitForExit(std::exchange(pid_, -1)); }

private:
    pid_t pid_;
};

// Drains both streams together: reading one to its end first deadlocks with a child filling the other.
void readBoth(UniqueFd& out, UniqueFd& err, std::string& outText, std::string& errText) {
    char buffer[65536];
    while (out.get() >= 0 || err.get() >= 0) {
        pollfd fds[2] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}}; // a negative fd is ignored by poll
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            throwErrno(errno, "poll");
        }
        UniqueFd* streams[2] = {&out, &err};
        std::string* texts[2] = {&outText, &errText};
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0) {
                streams[i]->reset();
            } else if (errno != EINTR && errno != EAGAIN) {
                throwErrno(errno, "read");
            }
        }
    }
}

} // namespace

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments) {
    Pipe out = makePipe();
    Pipe err = makePipe();

    FileActions actions;
    actions.open(STDIN_FILENO, "/dev/null", O_RDONLY);
    actions.dup2(out.writeEnd.get(), STDOUT_FILENO);
    actions.dup2(err.writeEnd.get(), STDERR_FILENO);
    SpawnAttributes attributes;

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    if (const int rc = posix_spawnp(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), environ))
        throw ProcessStartError(std::error_code(rc, std::system_category()), program);
    ChildGuard child(pid);
    // After the guard: on an error the read ends close before the wait, so a writing child can end.
    UniqueFd outRead = std::move(out.readEnd);
    UniqueFd errRead = std::move(err.readEnd);

    // Only the child may hold the write ends now, so end of file arrives when it is done.
    out.writeEnd.reset();
    err.writeEnd.reset();

    ProcessResult result;
    readBoth(outRead, errRead, result.standardOutput, result.standardError);
    result.exitCode = child.wait();
    return result;
}

} // namespace velaron
