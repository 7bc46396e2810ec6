/*
 * Strips one extended attribute from an installed path on macOS and reports the outcome through
 * the log.
 */
#include "core/install/quarantine.h"

#ifdef __APPLE__
#include <cerrno>
#include <cstring>
#include <sys/xattr.h>
#endif

namespace velaron {

void removeQuarantine(const std::string& path, Reporter& reporter) {
#ifdef __APPLE__
    // ENOATTR counts as success; XATTR_NOFOLLOW acts on a link itself.
    if (::removexattr(path.c_str(), "com.apple.quarantine", XATTR_NOFOLLOW) != 0 && errno != ENOATTR) {
        reporter.log("Quarantine kaldırılamadı: " + path + " (" + std::strerror(errno) + ")");
        return;
    }
#endif
    reporter.log("Quarantine kaldırıldı: " + path);
}

} // namespace velaron
