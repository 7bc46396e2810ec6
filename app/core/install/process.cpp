#include "core/install/process.h"

#include "core/unique_fd.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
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

// Tells the parent why the program could not be started, through the pipe that exec would have closed.
[[noreturn]] void reportStartFailure(int report, int error) {
    while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// The child's side of the start. A tool must not outlive the updater: on Linux it gets SIGKILL when the thread
// that started it ends, and the updater waits for every tool on that same thread, so that is when the updater
// ends, whichever way (window closed, dialog exit, crash, kill -9). macOS has no such signal: there a tool still
// running when the updater is killed finishes on its own (the tools are short and end when their input does).
[[noreturn]] void runChild(pid_t parent, int out, int err, int report, int openMax,
                           const std::vector<const char*>& candidates, char* const* argv) {
    const auto fail = [report](int error) { reportStartFailure(report, error); };
#ifdef __linux__
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        fail(errno);
    if (::getppid() != parent) // the updater died before the line above
        ::_exit(127);
#else
    (void)parent;
#endif
    // Default dispositions and an empty mask: the worker thread's blocked signals and an ignored SIGPIPE are
    // the updater's business, not the tool's.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP)
            ::sigaction(sig, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    const int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0)
        fail(errno);
    // Nothing of the updater but the three streams, whatever libraries opened without close-on-exec; the report
    // pipe closes itself at exec.
    for (int fd = 3; fd < report; ++fd)
        ::close(fd);
#ifdef __linux__
    ::close_range(static_cast<unsigned>(report) + 1, ~0U, 0);
    (void)openMax;
#else
    for (int fd = report + 1; fd < openMax; ++fd)
        ::close(fd);
#endif

    int error = ENOENT;
    for (const char* candidate : candidates) {
        ::execve(candidate, argv, environ);
        // Like execvp: keep looking past a missing or unreadable entry, remember that one was refused.
        if (errno == EACCES)
            error = EACCES;
        else if (errno != ENOENT && errno != ENOTDIR) {
            error = errno;
            break;
        }
    }
    reportStartFailure(report, error);
}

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

std::vector<std::string> programCandidates(const std::string& program) {
    if (program.find('/') != std::string::npos)
        return {program};
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/bin:/usr/bin";
    std::vector<std::string> candidates;
    while (true) {
        const auto colon = rest.find(':');
        const std::string_view directory = rest.substr(0, colon);
        if (directory.starts_with('/'))
            candidates.push_back(std::string(directory) + "/" + program);
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return candidates;
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments) {
    Pipe out = makePipe();
    Pipe err = makePipe();
    Pipe report = makePipe(); // the child writes why it could not start; end of file means exec succeeded

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // Looked up before the fork: between fork and exec the child may only make async-signal-safe calls.
    const std::vector<std::string> candidates = programCandidates(program);
    std::vector<const char*> candidatePointers;
    for (const auto& candidate : candidates)
        candidatePointers.push_back(candidate.c_str());

    const pid_t parent = ::getpid();
    const int openMax = static_cast<int>(::sysconf(_SC_OPEN_MAX)); // not to be asked after the fork
    const pid_t pid = ::fork();
    if (pid < 0)
        throw ProcessStartError(std::error_code(errno, std::system_category()), program);
    if (pid == 0)
        runChild(parent, out.writeEnd.get(), err.writeEnd.get(), report.writeEnd.get(), openMax, candidatePointers,
                 argv.data());
    ChildGuard child(pid);
    // After the guard: on an error the read ends close before the wait, so a writing child can end.
    UniqueFd outRead = std::move(out.readEnd);
    UniqueFd errRead = std::move(err.readEnd);

    // Only the child may hold the write ends now, so end of file arrives when it is done.
    out.writeEnd.reset();
    err.writeEnd.reset();
    report.writeEnd.reset();

    int startError = 0;
    ssize_t n;
    while ((n = ::read(report.readEnd.get(), &startError, sizeof startError)) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof startError)) {
        outRead.reset();
        errRead.reset();
        child.wait();
        throw ProcessStartError(std::error_code(startError, std::system_category()), program);
    }

    ProcessResult result;
    readBoth(outRead, errRead, result.standardOutput, result.standardError);
    result.exitCode = child.wait();
    return result;
}

} // namespace velaron
