#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velaron {

// libproxy's answer for an address: the desktop's setting (GNOME, KDE), its PAC file or WPAD. libproxy may
// block for as long as a PAC server or the network lets it, so it runs on a thread of its own and every
// question waits at most `limit`. A question that ran out leaves libproxy working; while it still works, later
// questions get no answer at once instead of waiting again. libproxy's state is kept for the process's life.
class LibproxyResolver {
public:
    explicit LibproxyResolver(std::chrono::milliseconds limit);
    ~LibproxyResolver();
    LibproxyResolver(const LibproxyResolver&) = delete;
    LibproxyResolver& operator=(const LibproxyResolver&) = delete;

    // The proxies for `url`, best first, as libproxy writes them ("http://host:3128", "socks://host:1080",
    // "direct://"); nothing when no answer came within the limit.
    std::optional<std::vector<std::string>> proxiesFor(const std::string& url);

private:
    struct State;
    static void answerQuestions(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
    std::chrono::milliseconds limit_;
};

} // namespace velaron
