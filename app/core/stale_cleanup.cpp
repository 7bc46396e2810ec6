#include "core/stale_cleanup.h"

#include <cerrno>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace velaron {

namespace {

// Leftovers of the two temporaries a download makes: "<file>.part" and "runtime-download<suffix>.zip".
bool isStaleTempName(std::string_view name) {
    return name.ends_with(".part") || (name.starts_with("runtime-download") && name.ends_with(".zip"));
}

} // namespace

void cleanupStaleTempFiles(const std::filesystem::path& workDir, Reporter& reporter) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator it(workDir, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const auto& entry = *it;
        std::error_code typeError;
        // Follows links: a link counts as what it points to; directories and broken links are left alone.
        if (!entry.is_regular_file(typeError))
            continue;
        if (!isStaleTempName(entry.path().filename().string()))
            continue;
        const auto path = entry.path().string();
        // unlink removes a link itself, never a directory, and reports a file that vanished meanwhile.
        if (::unlink(path.c_str()) == 0) {
            reporter.log("Artık geçici dosya silindi: " + path);
        } else {
            const std::error_code unlinkError(errno, std::system_category());
            reporter.log("Artık geçici dosya silinemedi: " + path + " (" + unlinkError.message() + ")");
        }
    }
    if (error)
        reporter.log("Geçici dosya taraması başarısız: " + workDir.string() + ": " + error.message());
}

} // namespace velaron
