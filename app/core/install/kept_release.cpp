/*
 * Keeps the installed release's files and record in a folder of the work directory, so that a
 * later update can be undone. The copy is built under one name and renamed to its final name when
 * complete, before the new files replace the installed ones. From there it is either dropped or
 * moved back; a marker file inside it tells which of the two applies after an interrupted run. No
 * state lives in memory between calls: what exists on disk decides how far an earlier run got and
 * what remains to be done.
 */
#include "core/install/kept_release.h"

#include "core/durable.h"
#include "core/errors.h"
#include "core/runtime_staging.h"
#include "core/text.h"

#include <system_error>

namespace velaron {

namespace {

namespace fs = std::filesystem;

// Inside the kept folder: what each kept entry is and where it goes back to.
constexpr const char* kEntries = "entries.json";
constexpr std::string_view kRecord = kInstalledStateName;
constexpr const char* kRestoring = "restoring";
constexpr std::size_t kMaxEntriesBytes = 64 * 1024;

// Looks at the entry itself without following a link, so a dangling symbolic link still counts as
// present.
bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

void removeTree(const fs::path& path, Reporter& reporter) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec)
        reporter.log("Önceki sürüm dizini silinemedi: " + path.string() + " (" + ec.message() + ")");
}

// A file is linked; the runtime's top folder is rebuilt of links, its symbolic links copied as they are.
void linkInto(const fs::path& source, const fs::path& target) {
    // A hard link shares its content with the installed file. Replacing that file by rename leaves
    // the kept one as it was; writing into it in place would change both.
    const auto status = fs::symlink_status(source);
    if (fs::is_directory(status))
        fs::copy(source, target,
                 fs::copy_options::recursive | fs::copy_options::create_hard_links | fs::copy_options::copy_symlinks);
    else
        fs::create_hard_link(source, target);
}

Json readEntries(const fs::path& kept) {
    return Json::parse(readLocalFile(kept / kEntries, kMaxEntriesBytes));
}

} // namespace

bool keepInstalledAside(const fs::path& workDir, const InstalledState& installed, const ReplacedComponents& replaced,
                        Reporter& reporter) {
    // App and runtime are both required, even when just one of them is being replaced; a missing
    // driver is accepted.
    if (!installed.app || !installed.runtime) {
        reporter.log("Önceki sürüm saklanmıyor: kurulu, kullanılabilir bir sürüm yok.");
        return false;
    }
    const fs::path building = workDir / kKeptReleaseBuildingName;
    const fs::path kept = workDir / kKeptReleaseName;
    try {
        // The earlier kept release goes first because a rename cannot replace a folder that has
        // content.
        removeTree(building, reporter);
        removeTree(kept, reporter);
        fs::create_directory(building);
        fs::permissions(building, fs::perms::owner_all);
        fs::create_directory(building / "files");

        Json entries = Json::object();
        // The key is the name under "files", the value the path to return to. With the executable
        // "jre/bin/java" the whole "jre" tree lands in "files/runtime" and the entry reads
        // "runtime": "jre". A component absent from disk gets no entry.
        const auto keep = [&](const char* key, const std::string& relative) {
            const fs::path source = resolveWorkPath(workDir, relative);
            if (!present(source))
                return;
            linkInto(source, building / "files" / key);
            entries[key] = relative;
        };
        if (replaced.app)
            keep("app", installed.app->file);
        if (replaced.driver && installed.driver)
            keep("driver", installed.driver->file);
        if (replaced.runtime)
            if (const auto top = runtimeTopFolder(installed.runtime->executable))
                keep("runtime", *top);
        // Copied rather than linked, so no later write to the live record can reach the kept one.
        fs::copy_file(InstalledState::pathIn(workDir), building / kRecord);
        replaceFileDurably(building / kEntries, building / (std::string(kEntries) + ".part"), entries.dump());

        // The content is synced before the rename, so the final name does not come to stand for a
        // half-written copy after a power cut.
        syncTree(building);
        fs::rename(building, kept);
        syncDirectory(workDir);
    } catch (const std::exception& e) {
        reporter.log("Önceki sürüm saklanamadı (" + std::string(e.what()) + "); geri dönüş olmadan kuruluyor.");
        removeTree(building, reporter);
        return false;
    }
    reporter.log("Önceki sürüm saklandı: " + kept.string());
    return true;
}

bool keptReleasePresent(const fs::path& workDir) {
    return present(workDir / kKeptReleaseName);
}

bool keptReleaseMarkedForRestore(const fs::path& workDir) {
    return present(workDir / kKeptReleaseName / kRestoring);
}

void dropKeptRelease(const fs::path& workDir, Reporter& reporter) {
    const fs::path kept = workDir / kKeptReleaseName;
    if (!present(kept))
        return;
    removeTree(kept, reporter);
    reporter.log("Saklanan önceki sürüm silindi: " + kept.string());
}

// Must be on disk before the first file moves back: without the marker, settling would delete the
// kept release instead of finishing the restore. An existing marker is left alone, so a resumed
// restore can call this again.
void markKeptForRestore(const fs::path& workDir) {
    const fs::path kept = workDir / kKeptReleaseName;
    if (!present(kept / kRestoring))
        replaceFileDurably(kept / kRestoring, kept / (std::string(kRestoring) + ".part"), "1\n");
}

void restoreKeptRelease(const fs::path& workDir, Reporter& reporter) {
    const fs::path kept = workDir / kKeptReleaseName;
    try {
        markKeptForRestore(workDir);
        reporter.log("Önceki sürüm geri yükleniyor: " + kept.string());
        // The record goes back last: without it every file is back already and only the removal was cut short.
        const Json entries = present(kept / kRecord) ? readEntries(kept) : Json::object();
        for (const auto& [key, value] : entries.items()) {
            const fs::path source = kept / "files" / key;
            if (!present(source))
                continue; // put back before a kill
            const fs::path target = resolveWorkPath(workDir, value.get<std::string>());
            // The failed runtime tree goes into the kept folder, which is removed as a whole at the end.
            if (fs::is_directory(fs::symlink_status(source)) && present(target))
                fs::rename(target, kept / ("discarded-" + key));
            // A file at the target is replaced by the rename, but a filled folder has to be moved
            // away first. If a kill falls between those two renames, the next run finds the source
            // present and the target gone, skips the first rename and does the second.
            fs::create_directories(target.parent_path());
            fs::rename(source, target);
            syncDirectory(target.parent_path());
            reporter.log("Geri yüklendi: " + target.string());
        }
        // Moving the record out also marks the file moves as finished: a repeated run finds it
        // gone, takes an empty entry list and goes straight to the removal.
        if (present(kept / kRecord)) {
            fs::rename(kept / kRecord, InstalledState::pathIn(workDir));
            syncDirectory(workDir);
            reporter.log("installed.json geri yüklendi: " + InstalledState::pathIn(workDir).string());
        }
    } catch (const std::exception& e) {
        throw UpdaterException("Önceki sürüm geri yüklenemedi: " + std::string(e.what()));
    }
    removeTree(kept, reporter);
    try {
        syncDirectory(workDir);
    } catch (const std::exception& e) {
        reporter.log("Dizin diske yazılamadı: " + workDir.string() + " (" + e.what() + ")");
    }
}

// Settles what an interrupted run left behind. A folder still under the building name is deleted
// unread, since it may be incomplete.
void settleKeptRelease(const fs::path& workDir, Reporter& reporter) {
    if (present(workDir / kKeptReleaseBuildingName)) {
        removeTree(workDir / kKeptReleaseBuildingName, reporter);
        reporter.log("Yarım kalan önceki sürüm kopyası silindi: " + (workDir / kKeptReleaseBuildingName).string());
    }
    const fs::path kept = workDir / kKeptReleaseName;
    if (!present(kept))
        return;
    if (!present(kept / kRestoring)) {
        // The run that kept it ended before the new signer was judged; the new installation is the recorded one.
        dropKeptRelease(workDir, reporter);
        return;
    }
    reporter.log("Yarım kalan geri yükleme tamamlanıyor: " + kept.string());
    // A failed restore is logged, not thrown. The marker written before the first move lets a
    // later call pick up with the entries still under "files".
    try {
        restoreKeptRelease(workDir, reporter);
    } catch (const std::exception& e) {
        reporter.log(e.what());
    }
}

} // namespace velaron
