#pragma once

#include <string>
#include <system_error>
#include <vector>

namespace velaron {

struct ProcessResult {
    int exitCode = 0; // a process ended by a signal reports 128 + the signal number
    std::string standardOutput;
    std::string standardError;
};

// The operating system could not start the program (not found, not executable, ...).
class ProcessStartError : public std::system_error {
public:
    ProcessStartError(std::error_code code, const std::string& program);
};

// Where `program` is looked for, in order: itself when it names a folder, otherwise each absolute PATH entry
// (/bin:/usr/bin without PATH). Empty and relative entries are skipped: they mean the current folder, where
// anyone may have left a program of that name.
std::vector<std::string> programCandidates(const std::string& program);

// Runs `program` (looked up in PATH as above, no shell) with `arguments` as separate words, the caller's environment
// and working directory, standard input closed; waits for it and reads both output streams to the end.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments);

} // namespace velaron
