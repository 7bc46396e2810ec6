/*
 * Measures the room left on a file system and stops a step that needs more than that.
 * ensureFreeSpace relies on freeDiskSpace, which has already logged the system's error when it
 * returns nothing; the check is then passed over rather than failing the installation.
 */
#include "core/install/disk_space.h"
#include "core/errors.h"
#include "core/format_size.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <sys/statvfs.h>

namespace velaron {

std::optional<std::int64_t> freeDiskSpace(const std::filesystem::path& directory, Reporter& reporter) {
    struct statvfs info {};
    if (::statvfs(directory.c_str(), &info) != 0) {
        reporter.log("Boş disk alanı sorgulanamadı: " + directory.string() + " (" + std::strerror(errno) + ")");
        return std::nullopt;
    }
    // What an unprivileged user may still fill, as "df" shows it in its "Available" column.
    const auto blocks = static_cast<std::uint64_t>(info.f_bavail);
    // Block counts are in units of f_frsize; f_bsize stands in where that is zero.
    const auto block = static_cast<std::uint64_t>(info.f_frsize ? info.f_frsize : info.f_bsize);
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Divides first because the product could overflow: with 4096-byte blocks, 2^51 of them would
    // make 2^63, one more than the result type holds, so the largest value is returned.
    if (block != 0 && blocks > kMax / block)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(blocks * block);
}

void ensureFreeSpace(const std::filesystem::path& directory, std::int64_t required, const std::string& purpose,
                     Reporter& reporter) {
    const auto free = freeDiskSpace(directory, reporter);
    if (!free) {
        reporter.log("Boş disk alanı öğrenilemedi (" + purpose + "); denetim atlanıyor.");
        return;
    }
    reporter.log("Boş disk alanı: " + formatSize(*free) + " (" + purpose + " için gereken \u2248 " +
                 formatSize(required) + ")");
    if (*free < required)
        throw UpdaterException("Diskte yeterli boş alan yok: " + purpose + " için yaklaşık " + formatSize(required) +
                               " gerekiyor, boş alan " + formatSize(*free) +
                               ". Yer açıp yeniden deneyin. Dizin: " + directory.string());
}

} // namespace velaron
