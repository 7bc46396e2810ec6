#include "core/run/signer_watch.h"

#include "core/text.h"
#include "core/utf8.h"

#include <sys/wait.h>

#include <cerrno>
#include <deque>
#include <sstream>
#include <thread>

namespace velaron {

namespace {

// Enough for the last lines of a JVM's start-up failure; a signer that writes more lives long enough to be fine.
constexpr std::size_t kMaxErrorBytes = 1 << 20;

std::optional<std::string> ending(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status) == 0 ? std::nullopt
                                        : std::optional("çıkış kodu " + std::to_string(WEXITSTATUS(status)));
    if (WIFSIGNALED(status))
        return "sinyal " + std::to_string(WTERMSIG(status));
    return std::nullopt;
}

} // namespace

std::optional<std::string> watchSigner(pid_t pid, std::chrono::milliseconds wait) {
    using namespace std::chrono_literals;
    const auto end = std::chrono::steady_clock::now() + wait;
    while (true) {
        int status = 0;
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid)
            return ending(status);
        if (got < 0 && errno != EINTR)
            return std::nullopt; // not ours to judge
        if (std::chrono::steady_clock::now() >= end)
            return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
}

std::vector<std::string> lastLines(const std::filesystem::path& file, std::size_t count) {
    std::string text;
    try {
        text = readLocalFile(file, kMaxErrorBytes);
    } catch (...) {
        return {};
    }
    std::deque<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The log stays readable whatever the signer wrote.
        lines.push_back(withReplacementCharacters(line));
        if (lines.size() > count)
            lines.pop_front();
    }
    return {lines.begin(), lines.end()};
}

} // namespace velaron
