/*
 * Finds minisign and runs it as a child process that signs one document, then waits for it and
 * returns its exit code.
 */
#include "minisign_signing.h"

#include "core/install/process.h"

#include <cerrno>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

std::filesystem::path minisignProgram() {
    for (const auto& candidate : velaron::programCandidates("minisign")) {
        struct stat info {};
        // A directory can pass X_OK too, so the regular file test is needed as well.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    throw std::runtime_error("minisign başlatılamadı (PATH içinde yok mu?).");
}

int runMinisign(const std::string& keyFile, const std::filesystem::path& document) {
    const std::string program = minisignProgram().string();
    std::vector<std::string> words = {program, "-S", "-s", keyFile, "-m", document.string()};
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    // posix_spawn reads up to this null pointer; the others point into `words`, which must stay
    // unchanged until then.
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("minisign başlatılamadı (" + program + ").");
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal gives 128 plus its number: SIGINT (2) gives 130.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
