/*
 * Runs a tinyproxy process for the lifetime of one object. The constructor writes a configuration
 * into the object's own directory, spawns the program and returns only once the port accepts
 * connections. From then on the log file is the one channel back: connects() rereads it on each
 * call and extracts the tunnel targets. The destructor ends the process and waits for it.
 */
#include "support/tinyproxy.h"
#include "support/nginx_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace velaron::testing {

namespace {

bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

} // namespace

Tinyproxy::Tinyproxy(const std::vector<int>& connectPorts, const std::string& user, const std::string& password)
    : port_(unusedPort()) {
    std::string config = "Port " + std::to_string(port_) +
                         "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\nLogLevel Info\n"
                         "LogFile \"" +
                         (dir_ / "tinyproxy.log").string() + "\"\nPidFile \"" + (dir_ / "tinyproxy.pid").string() +
                         "\"\n";
    for (const int port : connectPorts)
        config += "ConnectPort " + std::to_string(port) + "\n";
    // An empty user leaves the directive out, and the password is then ignored.
    if (!user.empty())
        config += "BasicAuth " + user + " " + password + "\n";
    writeFile(dir_ / "tinyproxy.conf", config);

    const std::string conf = (dir_ / "tinyproxy.conf").string();
    const std::string output = (dir_ / "tinyproxy.out").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order added, so stderr joins stdout in the file just opened, which
    // the startup error below quotes.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // -d keeps tinyproxy in the foreground, so pid_ stays the server that the destructor signals.
    const char* argv[] = {"tinyproxy", "-d", "-c", conf.c_str(), nullptr};
    const int error = posix_spawnp(&pid_, "tinyproxy", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("tinyproxy could not be started (scripts/setup installs it)");
    // Up to 500 probes with 10 ms pauses: about five seconds of sleeping at most.
    for (int i = 0; i < 500 && !accepts(port_); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!accepts(port_))
        throw std::runtime_error("tinyproxy did not start: " + readFile(output));
}

Tinyproxy::~Tinyproxy() {
    ::kill(pid_, SIGTERM);
    // Waiting reaps the child before dir_, a member, is destroyed.
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

std::vector<std::string> Tinyproxy::connects() const {
    std::vector<std::string> out;
    const std::string log = readFile(dir_ / "tinyproxy.log");
    const std::regex request(R"(Request \(file descriptor \d+\): CONNECT (\S+) HTTP)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), request); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1]);
    return out;
}

} // namespace velaron::testing
