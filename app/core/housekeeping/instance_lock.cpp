#include "core/housekeeping/instance_lock.h"
#include "core/errors.h"
#include "core/own_files.h"
#include "core/private_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace velaron {

namespace {

bool tryExclusiveLock(int fd) {
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

} // namespace

InstanceLock acquireInstanceLock(const std::filesystem::path& workDir, Reporter& reporter) {
    const auto path = (workDir / kInstanceLockName).string();
    // Close-on-exec: a child that inherited the descriptor would keep the lock for as long as it runs. Private
    // (0600): a lock file others can open is a lock others can hold, stopping every update.
    UniqueFd handle = openPrivateAppend(path);
    if (handle.get() < 0) {
        const std::error_code error(errno, std::system_category());
        reporter.log("Kilit dosyası açılamadı, tek-örnek koruması yok (" + path + ": " + error.message() + ")");
        return {};
    }
    if (!tryExclusiveLock(handle.get()))
        throw UpdaterException("Güncelleyici zaten çalışıyor. İki güncelleyicinin aynı anda indirme yapması dosyaları "
                               "bozabilir. Açık olan güncelleyici penceresini kullanın veya kapanmasını bekleyip "
                               "yeniden deneyin.");
    reporter.log("Tek-örnek kilidi alındı: " + path);
    return InstanceLock(std::move(handle));
}

void InstanceLock::release() {
    if (!fd_)
        return;
    // Errors are of no consequence here: closing drops the lock anyway. The file itself stays.
    ::flock(fd_.get(), LOCK_UN);
    fd_.reset();
}

} // namespace velaron
