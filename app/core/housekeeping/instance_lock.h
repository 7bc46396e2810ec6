#pragma once

#include "core/reporter.h"
#include "core/unique_fd.h"

#include <filesystem>

namespace velaron {

// The single-instance lock: flock on "updater.lock" in the work directory, held for as long as this object holds
// the descriptor. Empty when the lock file could not be opened (the run goes on without the protection).
class InstanceLock {
public:
    InstanceLock() = default;
    explicit InstanceLock(UniqueFd fd) : fd_(std::move(fd)) {}

    bool held() const { return static_cast<bool>(fd_); }
    // Drops the lock; the file itself stays.
    void release();

private:
    UniqueFd fd_;
};

// Takes the lock or throws the "already running" message when another updater holds it.
InstanceLock acquireInstanceLock(const std::filesystem::path& workDir, Reporter& reporter);

} // namespace velaron
