/*
 * Runs a real nginx child for tests, from a temporary folder that holds its config, certificate
 * copies, logs and the served files. The constructor picks a free port, writes the config, spawns
 * nginx and returns once a TCP connection to the port succeeds; otherwise it throws. The path and
 * User-Agent getters have no contact with the process: they parse the access log, after waiting
 * for it to settle. The destructor ends the child first and deletes the folder afterwards.
 */
#include "support/nginx_server.h"

#include "support/https_server.h"
#include "support/test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program. Both spawn calls pass it on, so nginx runs with
// the test's own environment.
extern char** environ;

namespace velaron::testing {

namespace {

// True when a TCP connect to the loopback port succeeds. No TLS handshake takes place, so this
// shows that the port is listening and says nothing about the certificate.
bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

} // namespace

// The port field stays 0 from the zero-initialisation, which makes the kernel choose a free port
// at bind; getsockname then reads back the number. Nothing reserves the port once the socket is
// closed, so a caller that wants to listen there should do so soon.
int unusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

NginxServer::NginxServer() {
    const auto& pki = LocalPki::shared();
    // nginx workers run as an unprivileged user: everything they read must be world-readable.
    std::string pattern = (std::filesystem::temp_directory_path() / "velaron-nginx-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    base_ = pattern;
    www_ = base_ / "www";
    std::filesystem::create_directories(www_);
    std::filesystem::create_directories(base_ / "tmp");
    // mkdtemp creates its folder with mode 0700, which would shut the workers out of everything
    // below it; both folders are set to 0755.
    for (const auto& p : {base_, www_})
        std::filesystem::permissions(p, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                            std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                            std::filesystem::perms::others_exec);
    std::filesystem::copy_file(pki.certFile(), base_ / "server.pem");
    std::filesystem::copy_file(pki.keyFile(), base_ / "server.key");

    port_ = unusedPort();
    const std::string b = base_.string();
    std::ostringstream conf;
    // "daemon off" keeps nginx in the foreground, so the spawned pid stays the server's own and
    // can be waited for and signalled. Logs, pid file and temp paths all point into the private
    // folder, so no system-wide location has to be writable.
    conf << "daemon off;\nworker_processes 1;\npid " << b << "/nginx.pid;\nerror_log " << b << "/error.log;\n"
         << "events { worker_connections 64; }\n"
         << "http {\n  access_log " << b << "/access.log;\n"
         << "  client_body_temp_path " << b << "/tmp/body;\n  proxy_temp_path " << b << "/tmp/proxy;\n"
         << "  fastcgi_temp_path " << b << "/tmp/fastcgi;\n  uwsgi_temp_path " << b << "/tmp/uwsgi;\n"
         << "  scgi_temp_path " << b << "/tmp/scgi;\n"
         << "  types { application/json json; application/zip zip; application/java-archive jar; }\n"
         << "  default_type application/octet-stream;\n  sendfile on;\n"
         << "  server {\n    listen 127.0.0.1:" << port_ << " ssl;\n"
         << "    ssl_certificate " << b << "/server.pem;\n    ssl_certificate_key " << b << "/server.key;\n"
         << "    root " << www_.string() << ";\n  }\n}\n";
    writeFile(base_ / "nginx.conf", conf.str());

    const std::string confPath = (base_ / "nginx.conf").string();
    // -e names the error log on the command line, so that messages from before the config is read
    // land in the same file that the start failure below quotes.
    std::vector<std::string> args = {"nginx", "-c", confPath, "-p", b, "-e", b + "/error.log"};
    // These pointers refer to the buffers of the strings in `args`, so `args` must stay alive and
    // unchanged until the spawn. The array ends with a null pointer, as exec requires.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    const int error = posix_spawnp(&pid_, "nginx", &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (error != 0) {
        // Debian installs nginx in /usr/sbin, which a non-root PATH may lack.
        if (posix_spawn(&pid_, "/usr/sbin/nginx", nullptr, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("nginx could not be started");
    }
    // Up to 500 tries with 10 ms between them, so about 5 seconds at most. Each round also checks
    // whether the child has already ended, for instance over a rejected config, and then reports
    // its error log at once instead of waiting out the time.
    for (int i = 0; i < 500 && !accepts(port_); ++i) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("nginx ended at start: " + readFile(base_ / "error.log"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!accepts(port_))
        throw std::runtime_error("nginx did not start listening");
}

// Waiting after SIGTERM reaps the child and makes sure that nginx no longer writes into the folder
// when it is removed. The error code keeps a failed removal from throwing out of the destructor.
NginxServer::~NginxServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
}

std::string NginxServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> NginxServer::requestedPaths() const {
    // nginx logs a request once it is finalised, which can be a moment after the client has the last byte:
    // read until the log stops growing.
    auto paths = loggedPaths();
    // Two equal readings 100 ms apart end the wait, so a call takes at least 100 ms and gives up
    // on a log that keeps growing after about 5 seconds.
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto again = loggedPaths();
        if (again == paths)
            break;
        paths = std::move(again);
    }
    return paths;
}

std::vector<std::string> NginxServer::requestUserAgents() const {
    requestedPaths(); // until the log stops growing
    std::vector<std::string> agents;
    std::error_code ec;
    // Without a log file the result is an empty list, not an error.
    if (!std::filesystem::exists(base_ / "access.log", ec))
        return agents;
    std::istringstream in(readFile(base_ / "access.log"));
    // The combined format ends with "$http_user_agent" in quotes.
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 2 || line.back() != '"')
            continue;
        // The search starts before the closing quote and so finds the opening one; nginx writes a
        // quote inside the value as \x22, so it can't be mistaken for it. For a 50-character line
        // ending in "abc" with its quotes, `open` is 45 and the length is 50 - 45 - 2 = 3.
        const auto open = line.rfind('"', line.size() - 2);
        if (open != std::string::npos)
            agents.push_back(line.substr(open + 1, line.size() - open - 2));
    }
    return agents;
}

// Reads the log once, without waiting. Lines without a GET are skipped, so a HEAD request does not
// show up here.
std::vector<std::string> NginxServer::loggedPaths() const {
    std::vector<std::string> paths;
    std::error_code ec;
    if (!std::filesystem::exists(base_ / "access.log", ec))
        return paths;
    std::istringstream in(readFile(base_ / "access.log"));
    for (std::string line; std::getline(in, line);) {
        const auto quote = line.find("\"GET ");
        if (quote == std::string::npos)
            continue;
        // The path starts 5 characters after the quote, past the quote, GET and the space, and
        // runs to the next space. With the quote at 10 and /a.zip as the path, `end` is 21 and the
        // length 21 - 10 - 5 = 6. A query string stays part of the result.
        const auto end = line.find(' ', quote + 5);
        paths.push_back(line.substr(quote + 5, end - quote - 5));
    }
    return paths;
}

} // namespace velaron::testing
