#include "support/desktop_session.h"

#include "support/program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <vector>

extern char** environ;

namespace velaron::testing {

namespace {

// Starts argv with standard output and error on /dev/null and the write end of `fds` as descriptor 3, and
// returns the first line the program writes there (empty when it gave up).
std::string spawnAndReadLine(std::vector<std::string> args, pid_t& pid, bool ownGroup,
                             const std::vector<std::string>& extraEnvironment = {}) {
    pid = -1;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        env.emplace_back(*e);
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    ChildSetup setup;
    setup.arguments = std::move(args);
    setup.environment = std::move(env);
    setup.descriptors = {{-1, STDOUT_FILENO}, {-1, STDERR_FILENO}, {fds[1], 3}};
    setup.ownProcessGroup = ownGroup;
    setup.endSignal = SIGTERM;
    pid = startTiedToTest(setup);
    const int rc = pid > 0 ? 0 : -1;
    ::close(fds[1]);
    if (rc != 0) {
        pid = -1;
        ::close(fds[0]);
        return {};
    }
    // The line arrives once the server accepts connections; end of file means it gave up.
    std::string line;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        line += c;
    ::close(fds[0]);
    return line;
}

} // namespace

Xvfb::Xvfb() {
    if (::access("/usr/bin/Xvfb", X_OK) != 0)
        return;
    const std::string number = spawnAndReadLine(
        {"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, pid_, false);
    if (number.empty()) {
        stop();
        return;
    }
    display_ = ":" + number;
}

Xvfb::~Xvfb() {
    stop();
}

void Xvfb::stop() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

SessionBus::SessionBus() {
    address_ = spawnAndReadLine({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"},
                                pid_, true);
    if (pid_ > 0)
        guard_ = std::make_unique<ProcessGroupGuard>(pid_);
}

SessionBus::~SessionBus() {
    if (pid_ <= 0)
        return;
    guard_.reset();
    ::kill(-pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

AccessibilityBus::AccessibilityBus(const std::string& display) : display_(display) {
    ::chmod(runtime_.path().c_str(), 0700);
    // The activated services (the accessibility bus launcher, its bus and registry, the settings store)
    // inherit the daemon's environment: the display for the registry's key events, and private runtime and
    // settings folders, so the session leaves nothing in the user's own.
    address_ = spawnAndReadLine({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"},
                                pid_, true,
                                {"DISPLAY=" + display_, "XDG_RUNTIME_DIR=" + runtime_.path().string(),
                                 "XDG_CONFIG_HOME=" + (runtime_.path() / "config").string(),
                                 "XDG_CACHE_HOME=" + (runtime_.path() / "cache").string()});
    if (pid_ > 0)
        guard_ = std::make_unique<ProcessGroupGuard>(pid_);
    if (address_.empty()) {
        failure_ = "dbus-daemon did not start";
        return;
    }
    // What the desktop session and Orca do: start the accessibility bus and say a screen reader is running.
    const Finished set = runProgram("/usr/bin/dbus-send",
                                    {"--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                     "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                                     "string:ScreenReaderEnabled", "variant:boolean:true"},
                                    std::chrono::seconds(60), environment());
    if (set.exitCode != 0) {
        failure_ = "the accessibility bus did not start: " + set.standardError;
        address_.clear();
    }
}

AccessibilityBus::~AccessibilityBus() {
    if (pid_ <= 0)
        return;
    // The daemon and everything it activated share its process group.
    guard_.reset();
    ::kill(-pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

std::map<std::string, std::optional<std::string>> AccessibilityBus::environment() const {
    return {{"DBUS_SESSION_BUS_ADDRESS", address_},
            {"XDG_RUNTIME_DIR", runtime_.path().string()},
            {"DISPLAY", display_},
            {"AT_SPI_BUS_ADDRESS", std::nullopt}};
}

} // namespace velaron::testing
