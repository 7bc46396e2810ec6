#include "core/housekeeping/stale_cleanup.h"

#include "core/digest.h"
#include "core/durable.h"
#include "core/own_files.h"
#include "core/runtime_staging.h"

#include <cerrno>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace velaron {

namespace {

// Leftovers of the two temporaries a download makes: "<file>.part" and "runtime-download<suffix>.zip".
bool isStaleTempName(std::string_view name) {
    return name.ends_with(kTemporarySuffix) ||
           (name.starts_with(kRuntimeDownloadPrefix) && name.ends_with(kRuntimeDownloadExtension));
}

void removeFolder(const std::filesystem::path& folder, Reporter& reporter) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (error)
        reporter.log("Artık geçici dizin silinemedi: " + folder.string() + " (" + error.message() + ")");
    else
        reporter.log("Artık geçici dizin silindi: " + folder.string());
}

// The seal of the list a tree carries (the digest of its ".velaron-seal"); nothing when it has none.
std::optional<std::string> carriedSeal(const std::filesystem::path& tree) {
    try {
        return sha256File(tree / std::string(kSealListName));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The tree at the top folder is not the recorded one, the aside tree is: the swap happened but its record did not.
bool recordNamesAside(const std::filesystem::path& target, const std::filesystem::path& aside, const std::string& top,
                      const std::optional<RecordedRuntimeTree>& recorded) {
    if (!recorded || recorded->top != top)
        return false;
    return carriedSeal(target) != recorded->seal && carriedSeal(aside) == recorded->seal;
}

// A staging folder is an unfinished unpacking and a retired tree one that was being deleted: both go. An aside tree is
// the runtime that a swap had moved away: it goes back when nothing took its place or when the record still names it
// (the tree that took its place is then retired); otherwise the swap was done and recorded, and it goes.
void settleRuntimeFolder(const std::filesystem::path& workDir, const std::filesystem::path& folder,
                         const std::optional<RecordedRuntimeTree>& recorded, Reporter& reporter) {
    namespace fs = std::filesystem;
    const auto top = asideFolderTop(folder.filename().string());
    if (!top) {
        removeFolder(folder, reporter);
        return;
    }
    const fs::path target = workDir / *top;
    std::error_code error;
    std::optional<fs::path> unrecorded;
    if (fs::exists(fs::symlink_status(target, error))) {
        if (!recordNamesAside(target, folder, *top, recorded)) {
            removeFolder(folder, reporter);
            return;
        }
        const fs::path retired = workDir / retiredFolderName(uniqueTempSuffix(), *top);
        fs::rename(target, retired, error);
        if (error) {
            reporter.log("Runtime dizini geri konamadı: " + folder.string() + " \u2192 " + target.string() + " (" +
                         error.message() + ")");
            return;
        }
        unrecorded = retired;
    }
    fs::rename(folder, target, error);
    if (error) {
        reporter.log("Runtime dizini geri konamadı: " + folder.string() + " \u2192 " + target.string() + " (" +
                     error.message() + ")");
        if (unrecorded) {
            std::error_code ignored;
            fs::rename(*unrecorded, target, ignored);
        }
        return;
    }
    try {
        syncDirectory(workDir);
    } catch (const std::exception&) {
        // Put back either way; the next start would find it again.
    }
    reporter.log("Yarım kalan runtime değişimi geri alındı: " + folder.string() + " \u2192 " + target.string());
    if (unrecorded)
        removeFolder(*unrecorded, reporter);
}

} // namespace

void cleanupStaleTempFiles(const std::filesystem::path& workDir, Reporter& reporter,
                           const std::optional<RecordedRuntimeTree>& recorded) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator it(workDir, error);
    std::vector<fs::path> runtimeFolders;
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const auto& entry = *it;
        std::error_code typeError;
        // A runtime installation's own folders, never a link to one; dealt with once the listing is done.
        if (entry.is_directory(typeError) && !entry.is_symlink(typeError)) {
            const auto name = entry.path().filename().string();
            if (isStagingFolderName(name) || isRetiredFolderName(name) || asideFolderTop(name))
                runtimeFolders.push_back(entry.path());
            continue;
        }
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
    for (const auto& folder : runtimeFolders)
        settleRuntimeFolder(workDir, folder, recorded, reporter);
}

} // namespace velaron
