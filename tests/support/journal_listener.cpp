/*
 * Receives native journal datagrams on a private unix socket and runs code in a child process that
 * finds this socket at the journal's usual address. The listener binds its socket in its own
 * folder; runWithJournalAt() forks, and the child bind-mounts that folder over
 * /run/systemd/journal before it calls the body. What the body logs then queues on the listener's
 * socket, where the parent can collect it with entries(). Setup errors travel from child to parent
 * through a pipe, and an empty pipe means that the mounts succeeded.
 */
#include "support/journal_listener.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace velaron::testing {

// Walks the datagram field by field, with `at` on the first byte of the next one. A key that
// appears twice keeps its last value, and an empty datagram gives an empty entry.
JournalEntry parseJournalDatagram(const std::string& datagram) {
    JournalEntry entry;
    std::size_t at = 0;
    while (at < datagram.size()) {
        const auto end = datagram.find('\n', at);
        if (end == std::string::npos)
            throw std::runtime_error("field without a line end");
        const auto equals = datagram.find('=', at);
        // The first '=' may belong to a later field, so it counts only before this line's end. In
        // "A=1\n", equals is 1 and end is 3, giving key "A", value "1" and the next field at 4.
        if (equals != std::string::npos && equals < end) {
            entry[datagram.substr(at, equals - at)] = datagram.substr(equals + 1, end - equals - 1);
            at = end + 1;
            continue;
        }
        const std::string key = datagram.substr(at, end - at);
        if (datagram.size() < end + 1 + 8)
            throw std::runtime_error("binary field " + key + " without its length");
        std::uint64_t length = 0;
        // The length is little-endian, so the last byte is the highest and goes in first: bytes 3,
        // 1 and six zeros give 259.
        for (int i = 7; i >= 0; --i)
            length = (length << 8) | static_cast<unsigned char>(datagram[end + 1 + static_cast<std::size_t>(i)]);
        const std::size_t value = end + 1 + 8;
        if (datagram.size() < value + length + 1 || datagram[value + length] != '\n')
            throw std::runtime_error("binary field " + key + " cut short");
        entry[key] = datagram.substr(value, length);
        at = value + length + 1;
    }
    return entry;
}

JournalListener::JournalListener() {
    // The program under test may run as another user in other set-ups; the folder is only ours to read.
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                                  std::filesystem::perms::others_exec);
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0)
        throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (dir_ / "socket").string();
    // sun_path must also hold the terminating zero, so a path exactly as long as the array is
    // refused too.
    if (path.size() >= sizeof(address.sun_path))
        throw std::runtime_error("socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        throw std::system_error(errno, std::generic_category(), "bind " + path);
    ::chmod(path.c_str(), 0666);
}

JournalListener::~JournalListener() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool JournalListener::pending() const {
    char byte = 0;
    // Peeking leaves the whole datagram queued, even though only one byte is copied. Zero counts
    // as pending because a datagram may be empty.
    return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) >= 0;
}

std::vector<JournalEntry> JournalListener::entries() {
    std::vector<JournalEntry> all;
    std::string buffer(256 * 1024, '\0');
    while (true) {
        // Each recv takes one whole datagram, and an empty queue fails at once instead of
        // blocking, which ends the loop.
        const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return all;
        }
        all.push_back(parseJournalDatagram(buffer.substr(0, static_cast<std::size_t>(got))));
    }
}

namespace {

// Runs in the child: where any step fails, the reason goes to the parent through `report`.
[[noreturn]] void fail(int report, const std::string& step, int code) {
    // The "|perm" ending tells the parent that permission was refused, which it reports as a skip
    // instead of an error.
    const std::string text = step + ": " + std::strerror(code) + (code == EPERM || code == EACCES ? "|perm" : "");
    [[maybe_unused]] const auto written = ::write(report, text.data(), text.size());
    ::_exit(120);
}

// lstat does not follow links, so a symbolic link to a directory gives false.
bool isDirectory(const char* path) {
    struct stat st {};
    return ::lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// /run/systemd/journal made to be `folder`, inside this process's own mount namespace.
void mountJournalFolder(const std::filesystem::path& folder, int report) {
    // The namespace must be split off first, or the mounts below would change the machine's own
    // tree.
    if (::unshare(CLONE_NEWNS) != 0)
        fail(report, "unshare(CLONE_NEWNS)", errno);
    // Nothing mounted here may travel back to the machine's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        fail(report, "mount --make-rprivate /", errno);
    if (!isDirectory("/run/systemd/journal")) {
        // A folder to mount on: an empty tmpfs over the deepest part of the path that is there.
        const char* base = isDirectory("/run/systemd") ? "/run/systemd" : "/run";
        // The tmpfs hides what was under base, but only for this child, and gives a writable place
        // to create the missing folders.
        if (::mount("tmpfs", base, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
            fail(report, std::string("mount tmpfs ") + base, errno);
        std::error_code ec;
        std::filesystem::create_directories("/run/systemd/journal", ec);
        if (ec)
            fail(report, "mkdir /run/systemd/journal", ec.value());
    }
    if (::mount(folder.c_str(), "/run/systemd/journal", nullptr, MS_BIND, nullptr) != 0)
        fail(report, "mount --bind " + folder.string() + " /run/systemd/journal", errno);
}

} // namespace

std::optional<int> runWithJournalAt(const std::filesystem::path& folder, const std::function<int()>& body,
                                    std::string& skipReason) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::system_error(errno, std::generic_category(), "fork");
    if (pid == 0) {
        ::close(pipeEnds[0]);
        // This returns only on success. Closing the write end before the body runs then gives the
        // parent its end of file, so it never mistakes body output for a setup error.
        mountJournalFolder(folder, pipeEnds[1]);
        ::close(pipeEnds[1]);
        ::_exit(body());
    }
    ::close(pipeEnds[1]);
    std::string reason;
    char chunk[512];
    // Reads until end of file, which comes when the child closes its write end or exits; the
    // parent has closed its own copy, which would otherwise keep this waiting forever.
    for (ssize_t got; (got = ::read(pipeEnds[0], chunk, sizeof chunk)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        reason.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A body ended by a signal is reported the way a shell does it: SIGKILL, number 9, gives 137.
    if (reason.empty())
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (reason.ends_with("|perm")) {
        // The 5 characters cut off are the "|perm" marker, leaving the failed step and the
        // system's error text.
        skipReason = "private mount namespaces are not permitted here (" + reason.substr(0, reason.size() - 5) + ")";
        return std::nullopt;
    }
    throw std::runtime_error("the journal's folder could not be set up: " + reason);
}

} // namespace velaron::testing
