/*
 * Starts child processes whose life is bound to the test process and collects their output and
 * exit code. startTiedToTest does the fork and exec and reports a failed exec to the caller
 * through a pipe; Program adds pipes for standard output and error, each read by its own thread.
 * ProcessGroupGuard covers whole process groups with a second process that waits on a pipe. Much
 * of the code depends on which process holds which pipe end, because a reader sees the end only
 * when the last copy of the write end is closed.
 */
#include "support/program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace velaron::testing {

namespace {

// Builds "NAME=value" strings from the current environment with the changes applied. The map keeps
// one entry per name, so a change replaces the inherited value and does not add a second one. With
// A=1 and B=2, the changes A=3 and B=nullopt give just "A=3".
std::vector<std::string> environmentWith(const std::map<std::string, std::optional<std::string>>& changes) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : changes) {
        if (value)
            env[name] = *value;
        else
            env.erase(name);
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : env)
        result.push_back(name + "=" + value);
    return result;
}

// Makes the null-terminated array execve expects. The pointers refer into `texts`, which must
// outlive the result and not be changed meanwhile.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& t : texts)
        result.push_back(t.data());
    result.push_back(nullptr);
    return result;
}

// Reads a pipe to its end into `into` (owned by the caller until the thread is joined).
std::thread drain(int fd, std::string& into) {
    return std::thread([fd, &into] {
        char buffer[4096];
        for (;;) {
            // Blocks until data arrives. 0 means that all write ends are closed, which ends the
            // thread; an interrupted read is tried again.
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            into.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
    });
}

} // namespace

pid_t startTiedToTest(const ChildSetup& setup) {
    // Everything the child needs is made before the fork: between fork and exec only async-signal-safe calls.
    std::vector<std::string> args = setup.arguments;
    std::vector<std::string> env = setup.environment;
    auto argv = pointers(args);
    auto envp = pointers(env);
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int execFailed[2]; // written only when execve fails; closed by a successful one
    // A size below 2 means that no arguments were given: only the closing null pointer is there,
    // and no program path.
    if (devNull < 0 || argv.size() < 2 || ::pipe2(execFailed, O_CLOEXEC) != 0) {
        if (devNull >= 0)
            ::close(devNull);
        return -1;
    }
    // Taken before the fork so that the child can compare: once the test has ended, getppid
    // returns the pid of whichever process adopted the child.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Out of the way of the descriptors set below.
        const int failed = ::fcntl(execFailed[1], F_DUPFD_CLOEXEC, 100);
        if (setup.ownProcessGroup)
            ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, setup.endSignal);
        // The test may have ended before the line above took effect.
        if (::getppid() != parent)
            ::_exit(127);
        for (const auto& [from, to] : setup.descriptors) {
            const int source = from < 0 ? devNull : from;
            // dup2 onto the same number does nothing and would leave close-on-exec set, so that
            // flag is cleared by hand. A real dup2 copy never has the flag and survives the exec.
            if (source == to)
                ::fcntl(to, F_SETFD, 0);
            else
                ::dup2(source, to);
        }
        ::execve(argv[0], argv.data(), envp.data());
        // Saved first, because the write below may change errno.
        const int error = errno;
        [[maybe_unused]] auto written = ::write(failed, &error, sizeof error);
        ::_exit(127);
    }
    // Also here: a kill of the group right after this returns must not miss a child that has not run yet.
    if (pid > 0 && setup.ownProcessGroup)
        ::setpgid(pid, pid);
    ::close(devNull);
    ::close(execFailed[1]);
    int error = 0;
    ssize_t n;
    // Waits for the outcome of the exec. A successful one closes the child's write end and the
    // read gives 0; a failed one delivers the error number, so n is above 0. The parent's own
    // write end has to be closed before this, or the read would never end.
    while ((n = ::read(execFailed[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(execFailed[0]);
    // The exec failed: collect the child here, since the caller gets no pid to wait for.
    if (pid > 0 && n > 0) {
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

// With a group of 0 or below, or when the pipe or fork fails, the object stays without a guardian
// and its destructor does nothing. The check also matters for the kill below, where -1 or 0 would
// address far more than one group.
ProcessGroupGuard::ProcessGroupGuard(pid_t group) {
    int fds[2];
    if (group <= 0 || ::pipe2(fds, O_CLOEXEC) != 0)
        return;
    guardian_ = ::fork();
    if (guardian_ == 0) {
        // Holds nothing of the test's but its end of the pipe: another copy of a descriptor would keep some
        // other reader from seeing its end.
        ::dup2(fds[0], 3);
        ::syscall(SYS_close_range, 4U, ~0U, 0U);
        char c;
        // Nothing is ever written to this pipe, so the read returns only when the test's end
        // closes, through the destructor or because the test process is gone.
        while (::read(3, &c, 1) < 0 && errno == EINTR) {
        }
        ::kill(-group, SIGTERM);
        ::_exit(0);
    }
    ::close(fds[0]);
    if (guardian_ < 0) {
        ::close(fds[1]);
        return;
    }
    // Held open for the object's lifetime; closing it is the signal to the guardian.
    pipe_ = fds[1];
}

// Closing the pipe wakes the guardian, and waiting for it ensures that SIGTERM has been sent on
// return. Members of the group may still be shutting down then.
ProcessGroupGuard::~ProcessGroupGuard() {
    if (guardian_ <= 0)
        return;
    ::close(pipe_);
    ::waitpid(guardian_, nullptr, 0);
}

Program::Program(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::optional<std::string>>& changes) {
    auto envText = environmentWith(changes);
    std::vector<std::string> args = {executable.string()};
    args.insert(args.end(), arguments.begin(), arguments.end());

    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        throw std::runtime_error("pipe2 failed");
    }
    ChildSetup setup;
    setup.arguments = args;
    setup.environment = envText;
    // Only these copies on 0, 1 and 2 reach the program; the pipe ends themselves are
    // close-on-exec.
    setup.descriptors = {{-1, STDIN_FILENO}, {out[1], STDOUT_FILENO}, {err[1], STDERR_FILENO}};
    pid_ = startTiedToTest(setup);
    // The parent's write ends are closed in either case. If they stayed open, the reader threads
    // would never see the end of the output.
    const int rc = pid_ > 0 ? 0 : -1;
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) {
        pid_ = -1;
        ::close(out[0]);
        ::close(err[0]);
        throw std::runtime_error("could not start " + executable.string());
    }
    // Both pipes are drained at the same time, so a program that fills one of them does not block
    // while the other is being read.
    outputReader_ = drain(out[0], standardOutput_);
    errorReader_ = drain(err[0], standardError_);
}

// The kill comes before the joins, because the readers finish only once the program's pipe ends
// are closed. After wait() there is nothing left to do here: pid_ is -1 and both threads are
// joined.
Program::~Program() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (outputReader_.joinable())
        outputReader_.join();
    if (errorReader_.joinable())
        errorReader_.join();
}

bool Program::running() const {
    // Zeroed because waitid succeeds with WNOHANG even when nothing has ended; si_pid is then 0,
    // which means still running.
    siginfo_t info{};
    return pid_ > 0 && ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

// Polls every 20 ms until the program ends or the time is up. Call it once: it collects the
// process and joins the reader threads, which cannot be joined again.
Finished Program::wait(std::chrono::seconds hangGuard) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + hangGuard;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            ADD_FAILURE() << "the program did not end within " << hangGuard.count() << " s";
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    pid_ = -1;
    // The readers end with the program: what it starts detached gets /dev/null, not these pipes.
    outputReader_.join();
    errorReader_.join();
    Finished result;
    // A program killed by SIGKILL, signal 9, gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Read only after the joins, when no thread appends to these strings any more.
    result.standardOutput = standardOutput_;
    result.standardError = standardError_;
    return result;
}

Finished runProgram(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                    std::chrono::seconds hangGuard, const std::map<std::string, std::optional<std::string>>& changes) {
    Program program(executable, arguments, changes);
    return program.wait(hangGuard);
}

} // namespace velaron::testing
