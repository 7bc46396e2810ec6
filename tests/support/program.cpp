#include "support/program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace velaron::testing {

namespace {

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

Program::Program(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::optional<std::string>>& changes) {
    auto envText = environmentWith(changes);
    auto envp = pointers(envText);
    std::vector<std::string> args = {executable.string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    auto argv = pointers(args);

    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        throw std::runtime_error("pipe2 failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) {
        pid_ = -1;
        ::close(out[0]);
        ::close(err[0]);
        throw std::runtime_error("could not start " + executable.string());
    }
    outputReader_ = drain(out[0], standardOutput_);
    errorReader_ = drain(err[0], standardError_);
}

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
    siginfo_t info{};
    return pid_ > 0 && ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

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
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
