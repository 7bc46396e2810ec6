#include "core/housekeeping/aside_files.h"

#include "core/aside_file.h"
#include "core/digest.h"
#include "core/durable.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <unistd.h>

namespace velaron {

namespace {

namespace fs = std::filesystem;

bool carries(const fs::path& file, const std::string& sha256) {
    try {
        return sha256File(file) == sha256;
    } catch (const std::exception&) {
        return false;
    }
}

// The asides of `file` in its folder, in name order.
std::vector<fs::path> asidesOf(const fs::path& file) {
    std::vector<fs::path> found;
    const std::string name = file.filename().string();
    std::error_code error;
    for (fs::directory_iterator it(file.parent_path(), error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        // A swap sets aside files and links to them, never folders.
        std::error_code typeError;
        if (asideFileOwner(it->path().filename().string()) == name && !it->is_directory(typeError))
            found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

void removeAside(const fs::path& aside, Reporter& reporter) {
    if (::unlink(aside.c_str()) == 0)
        reporter.log("Artık geçici dosya silindi: " + aside.string());
    else
        reporter.log("Artık geçici dosya silinemedi: " + aside.string() + " (" +
                     std::error_code(errno, std::generic_category()).message() + ")");
}

void settleAsidesOf(const RecordedFile& recorded, Reporter& reporter) {
    const auto asides = asidesOf(recorded.path);
    if (asides.empty())
        return;
    bool agrees = carries(recorded.path, recorded.sha256);
    for (const auto& aside : asides) {
        if (agrees || !carries(aside, recorded.sha256)) {
            removeAside(aside, reporter);
            continue;
        }
        std::error_code error;
        fs::rename(aside, recorded.path, error);
        if (error) {
            // Left where it is: a later start tries again.
            reporter.log("Dosya geri konamadı: " + aside.string() + " \u2192 " + recorded.path.string() + " (" +
                         error.message() + ")");
            continue;
        }
        try {
            syncDirectory(recorded.path.parent_path());
        } catch (const std::exception&) {
            // Put back either way; after a power cut the next start finds the aside again.
        }
        reporter.log("Yarım kalan dosya değişimi geri alındı: " + aside.string() + " \u2192 " + recorded.path.string());
        agrees = true;
    }
}

} // namespace

void settleAsideFiles(const std::vector<RecordedFile>& recorded, Reporter& reporter) {
    for (const auto& file : recorded)
        settleAsidesOf(file, reporter);
}

} // namespace velaron
