#pragma once

#include "core/artifact.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velaron {

class DirectoryProvider;

// The run's one entry in the system log, for administrators of many computers: what the run counts for it as it
// goes, sent once, as soon as the outcome is known, before a final wait or an error dialog that may never end.
class OutcomeReport {
public:
    // The run's duration is counted from here.
    void start();
    void downloaded(std::size_t bytes);
    void patched(Component component);

    // Sends the entry: `outcome` is "updated", "current", "offline", "held", "not-offered", "fell-back" or
    // "failed", `lastStatus` the run's last status, `address` the manifest address that answered (empty: none),
    // `error` the short error of a failed run; the ids are those installed.json names in the work directory.
    // Later calls send nothing. Never throws.
    void send(const char* outcome, const std::string& lastStatus, const std::string& address,
              DirectoryProvider& directories, const std::string& error = {});

private:
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::uint64_t downloadedBytes_ = 0;
    std::vector<Component> patched_;
    bool reported_ = false;
};

} // namespace velaron
