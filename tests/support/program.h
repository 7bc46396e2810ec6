#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace velaron::testing {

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
