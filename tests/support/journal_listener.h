#pragma once
// A stand-in for journald: a unix datagram socket that reads the native journal protocol, and a child process in
// a private mount namespace where that socket is the journal's fixed address. The real journal, if one runs, is
// never touched: the mounts exist only inside the child.
#include "support/test_support.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velaron::testing {

using JournalEntry = std::map<std::string, std::string>;

// One datagram of the native protocol: "KEY=value\n" fields, or "KEY\n", a 64-bit little-endian length, the
// value and "\n" for a value that holds line ends. Throws std::runtime_error on a malformed datagram.
JournalEntry parseJournalDatagram(const std::string& datagram);

class JournalListener {
public:
    // Binds "socket" in a folder of its own.
    JournalListener();
    ~JournalListener();
    JournalListener(const JournalListener&) = delete;
    JournalListener& operator=(const JournalListener&) = delete;

    // The folder to mount on /run/systemd/journal.
    std::filesystem::path folder() const { return dir_.path(); }
    // Whether a datagram is waiting, without reading it.
    bool pending() const;
    // Every datagram that has arrived since the last call, in order.
    std::vector<JournalEntry> entries();

private:
    TempDir dir_;
    int fd_ = -1;
};

// Runs `body` in a child process whose /run/systemd/journal is `folder`, and returns the child's exit status
// (body returning is status 0). None, with `skipReason` set, where this machine does not permit private mount
// namespaces.
std::optional<int> runWithJournalAt(const std::filesystem::path& folder, const std::function<int()>& body,
                                    std::string& skipReason);

} // namespace velaron::testing
