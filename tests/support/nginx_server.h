#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace velaron::testing {

// A real nginx on 127.0.0.1 serving a folder over TLS with the tests' local CA, started as a child process
// and stopped by its own pid. Files can be changed while it runs: it serves from disk.
class NginxServer {
public:
    NginxServer();
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    const std::filesystem::path& root() const { return www_; } // the served folder
    std::string url(const std::string& path) const;            // https://127.0.0.1:PORT + path
    int port() const { return port_; }
    // Paths the server asked for, in order (read from its access log).
    std::vector<std::string> requestedPaths() const;
    // The User-Agent of every request it logged, in order.
    std::vector<std::string> requestUserAgents() const;

private:
    std::vector<std::string> loggedPaths() const;

    std::filesystem::path base_;
    std::filesystem::path www_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// A port on 127.0.0.1 where nothing listens (for "server down").
int unusedPort();

} // namespace velaron::testing
