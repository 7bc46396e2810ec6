#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <utility>

#include <sys/types.h>

namespace velaron::testing {

// How to start a program (no shell) as a child of the test process.
struct ChildSetup {
    std::vector<std::string> arguments; // the first is the program's path
    std::vector<std::string> environment;
    // dup2(from, to) in the child, in order; a `from` of -1 puts /dev/null there.
    std::vector<std::pair<int, int>> descriptors;
    bool ownProcessGroup = false;
    // What the child receives when the test process ends first.
    int endSignal = SIGKILL;
};

// Starts the program so that it ends when the test process ends, however that ends (an abort, a sanitizer
// report, a kill): the kernel sends it endSignal (PR_SET_PDEATHSIG). The signal follows the thread that starts
// it, so start programs from the test's main thread. Returns the pid, or -1 when it could not be started.
pid_t startTiedToTest(const ChildSetup& setup);

// Ends a process group when the test process ends, however that ends: a small guardian process waits for the
// test's end of a pipe to close and then sends the group SIGTERM. For daemons whose own children (services a
// bus activated) would outlive them.
class ProcessGroupGuard {
public:
    explicit ProcessGroupGuard(pid_t group);
    ~ProcessGroupGuard(); // ends the group now
    ProcessGroupGuard(const ProcessGroupGuard&) = delete;
    ProcessGroupGuard& operator=(const ProcessGroupGuard&) = delete;

private:
    pid_t guardian_ = -1;
    int pipe_ = -1;
};

// What a started program left behind when it ended.
struct Finished {
    int exitCode = -1; // 128 + signal for a program ended by a signal
    std::string standardOutput;
    std::string standardError;
};

// One program started as its own process (no shell), with the test's environment plus `changes` (a value of
// nullopt removes the variable); standard input is /dev/null, standard output and error are collected.
class Program {
public:
    Program(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
            const std::map<std::string, std::optional<std::string>>& changes = {});
    ~Program(); // a program still running is killed
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Whether the program has not ended yet (without collecting it, so wait() still sees how it ended).
    bool running() const;
    // Waits for the end; a program still running after `hangGuard` is killed and the test fails.
    Finished wait(std::chrono::seconds hangGuard);

private:
    pid_t pid_ = -1;
    std::string standardOutput_;
    std::string standardError_;
    std::thread outputReader_;
    std::thread errorReader_;
};

// Starts a program and waits for its end.
Finished runProgram(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                    std::chrono::seconds hangGuard,
                    const std::map<std::string, std::optional<std::string>>& changes = {});

} // namespace velaron::testing
