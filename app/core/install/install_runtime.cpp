#include "core/install/install_runtime.h"
#include "core/durable.h"
#include "core/errors.h"
#include "core/format_size.h"
#include "core/install/disk_space.h"
#include "core/install/install_file.h"
#include "core/install/runtime_archive.h"
#include "core/install/runtime_patch.h"
#include "core/own_files.h"
#include "core/runtime_staging.h"
#include "core/state/runtime_seal.h"
#include "core/transfer/download.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <limits>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace velaron {

namespace {

std::vector<std::string> nonEmptySegments(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    std::vector<std::string> segments;
    std::string_view rest = path;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const auto segment = rest.substr(0, slash);
        if (!segment.empty())
            segments.emplace_back(segment);
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    return segments;
}

// The verified archive is never kept, whatever became of the unpacking; a leftover would cost its full size.
void deleteArchive(const std::string& archivePath, Reporter& reporter) {
    try {
        if (!std::filesystem::exists(archivePath))
            return;
        std::filesystem::remove(archivePath);
        reporter.log("Arşiv silindi: " + archivePath);
    } catch (const std::exception& e) {
        reporter.log("Arşiv silinemedi: " + archivePath + " (" + e.what() + ")");
    }
}

// The executable's path as the seal writes it ("jre/bin/java"): "." and empty segments left out.
std::string sealedExecutablePath(const std::string& executable) {
    std::string path;
    for (const auto& segment : nonEmptySegments(executable))
        if (segment != ".")
            path += (path.empty() ? "" : "/") + segment;
    return path;
}

std::string sealFailureMessage(const std::string& shownTarget, const std::exception& error) {
    return "Velaron çalışma ortamı mühürlenemedi: " + shownTarget + " (" + error.what() + ")";
}

// Keeps the list of what was written in the staged tree, so the tree can be proven later; returns the seal.
std::string sealStagedTree(const std::filesystem::path& staging, const std::string& top,
                           const std::vector<SealedFile>& files, const std::string& shownTarget) {
    try {
        return writeSeal(staging, top, files);
    } catch (const std::exception& e) {
        throw UpdaterException(sealFailureMessage(shownTarget, e));
    }
}

// Takes a written tree back by name: unlinking and removing folders needs no descriptor, so a process that ran
// out of them still leaves nothing behind. What is left (folders the archive listed empty) goes with the walk.
void unlinkStagedTree(const std::filesystem::path& staging, const std::string& top,
                      const std::vector<SealedFile>& sealed) {
    std::set<std::string, std::greater<>> folders{top};
    for (const auto& file : sealed) {
        ::unlink((staging / file.path).c_str());
        for (auto slash = file.path.rfind('/'); slash != std::string::npos && slash > 0;
             slash = file.path.rfind('/', slash - 1))
            folders.insert(file.path.substr(0, slash));
    }
    ::unlink(sealListPath(staging, top).c_str());
    // Deepest first: in reverse byte order a folder comes before the folder that holds it.
    for (const auto& folder : folders)
        ::rmdir((staging / folder).c_str());
}

void discardStaging(const std::filesystem::path& staging, Reporter& reporter, bool quiet = false) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(staging, ec)))
        return;
    if (::rmdir(staging.c_str()) != 0)
        std::filesystem::remove_all(staging, ec);
    if (ec)
        reporter.log("Geçici açma dizini silinemedi: " + staging.string() + " (" + ec.message() + ")");
    else if (!quiet)
        reporter.log("Geçici açma dizini silindi: " + staging.string());
}

// Old tree aside, new tree in. A crash between the two renames leaves the old tree under its aside name, which
// the next start puts back. Returns whether a tree was set aside.
bool swapIntoPlace(const std::filesystem::path& workDir, const std::filesystem::path& staged, const std::string& top,
                   const std::filesystem::path& aside, Reporter& reporter) {
    namespace fs = std::filesystem;
    const fs::path target = workDir / top;
    std::error_code ec;
    const bool occupied = fs::exists(fs::symlink_status(target, ec));
    try {
        if (occupied) {
            fs::rename(target, aside);
            reporter.log("Runtime dizini kenara alındı: " + target.string() + " \u2192 " + aside.string());
        }
        try {
            fs::rename(staged, target);
        } catch (...) {
            if (occupied)
                fs::rename(aside, target, ec);
            throw;
        }
    } catch (const fs::filesystem_error& e) {
        // The target is always a folder here: only whether someone holds it, or the reason, helps.
        throw UpdaterException(busyOrPlainMoveMessage(top, target.string(), e));
    }
    try {
        syncDirectory(workDir);
    } catch (const std::exception& e) {
        reporter.log("Dizin diske yazılamadı: " + workDir.string() + " (" + e.what() + ")");
    }
    reporter.log("Yeni runtime yerine kondu: " + target.string());
    return occupied;
}

// A replaced tree is first renamed to a name that the next start only deletes: a crash while it is deleted
// never leaves a half tree under a name that a record or a restore could point at.
void retireRuntimeTree(const std::filesystem::path& workDir, const std::filesystem::path& directory,
                       const std::string& top, const std::string& label, Reporter& reporter) {
    namespace fs = std::filesystem;
    const fs::path retired = workDir / retiredFolderName(uniqueTempSuffix(), top);
    std::error_code ec;
    fs::rename(directory, retired, ec);
    if (ec) {
        reporter.log(label + " runtime dizini silinemedi: " + directory.string() + " (" + ec.message() + ")");
        return;
    }
    try {
        syncDirectory(workDir);
    } catch (const std::exception&) {
        // Deleted either way; after a power cut the next start finds it under one name or the other.
    }
    fs::remove_all(retired, ec);
    if (ec)
        reporter.log(label + " runtime dizini silinemedi: " + retired.string() + " (" + ec.message() + ")");
    else
        reporter.log(label + " runtime dizini silindi: " + directory.string());
}

// What the archive holds beyond its files that the log should tell: metadata left out, modes it did not carry.
void logArchiveNotes(const RuntimeArchivePlan& plan, Reporter& reporter) {
    if (plan.metadataEntries > 0)
        reporter.log("macOS üst verisi atlandı: " + std::to_string(plan.metadataEntries) +
                     " girdi (AppleDouble \"._\" dosyaları, __MACOSX/)");
    if (plan.modeless)
        reporter.log("Arşiv dosya kipi (Unix izinleri) taşımıyor: bin/ altındaki dosyalar ile lib/jspawnhelper ve "
                     "lib/jexec çalıştırılabilir yapılıyor.");
}

// The unpacked tree with its seal list (about a hundred bytes a line) and the staging folder that holds it.
TreeShape unpackedShape(const RuntimeArchivePlan& plan) {
    std::vector<std::pair<std::string, std::uint64_t>> files;
    std::vector<std::string> folders;
    std::uint64_t sealList = 0;
    for (const auto& e : plan.entries) {
        if (e.kind == EntryKind::Folder) {
            folders.push_back(e.path);
            continue;
        }
        files.emplace_back(e.path, e.size);
        sealList += e.path.size() + 100;
    }
    auto shape = treeShape(files, folders);
    shape.fileSizes.push_back(sealList);
    shape.folders += 1;
    return shape;
}

// The full download: the archive downloaded and verified, read and checked as a whole, then written into
// `staging`; returns the seal list of what was written. The archive is left for the caller to delete.
std::vector<SealedFile> unpackFullArchive(HttpClient& client, const RuntimeArtifact& artifact,
                                          const std::string& archivePath, const std::string& top,
                                          const std::filesystem::path& staging, const TransferTimings& timings,
                                          Reporter& reporter) {
    ensureFreeSpace(staging.parent_path(), artifact.size, "arşivi indirmek", reporter);
    reporter.status("Velaron çalışma ortamı indiriliyor (" + formatSize(artifact.size) + ")...", 0.12);
    downloadVerified(artifact, client, archivePath, timings, reporter);
    const auto plan = planRuntimeArchive(archivePath, top);
    logArchiveNotes(plan, reporter);
    // The archive already occupies its own space: only the unpacked tree needs more.
    ensureRoomForTree(staging.parent_path(), unpackedShape(plan), "arşivi açmak", reporter);
    reporter.status("Velaron çalışma ortamı açılıyor...", 0.45);
    createStagingFolder(staging);
    reporter.log("Extracting: " + archivePath + " \u2192 " + staging.string());
    auto sealed = writeRuntimeArchive(archivePath, plan, staging);
    reporter.log("Extraction tamamlandı: " + archivePath);
    return sealed;
}

} // namespace

InstalledRuntime installRuntime(HttpClient& client, const RuntimeArtifact& artifact,
                                const std::filesystem::path& workDir, const std::optional<InstalledRuntime>& installed,
                                const TransferTimings& timings, Reporter& reporter, const RuntimeInPlace& inPlace) {
    const std::string suffix = uniqueTempSuffix();
    const std::string archivePath = workDir.string() + "/" + std::string(kRuntimeDownloadPrefix) + "." + suffix +
                                    std::string(kRuntimeDownloadExtension);
    // Taken now: the caller's record may already name the new runtime when the replaced tree is removed.
    const auto replacedExecutable = installed ? std::optional<std::string>(installed->executable) : std::nullopt;
    const auto top = runtimeTopFolder(artifact.executable);
    if (!top)
        throw UpdaterException("Velaron çalışma ortamı açıldı ancak çalıştırılabilir dosya bulunamadı: " +
                               resolveWorkPath(workDir, artifact.executable));
    // The new tree is built and checked in a folder of its own; the installed runtime stays whole and runnable
    // until one rename swaps the new one in.
    const std::filesystem::path staging = workDir / stagingFolderName(suffix);
    const std::string target = (workDir / *top).string();
    std::vector<SealedFile> sealed;
    try {
        // A patch against the installed tree, when the release has one for it; any failure of it ends in the
        // full download below.
        if (auto patched =
                patchInstalledRuntime(client, artifact, workDir, installed, *top, staging, timings, reporter))
            sealed = std::move(*patched);
        else
            sealed = unpackFullArchive(client, artifact, archivePath, *top, staging, timings, reporter);
    } catch (...) {
        deleteArchive(archivePath, reporter);
        discardStaging(staging, reporter);
        throw;
    }
    deleteArchive(archivePath, reporter);

    InstalledRuntime record;
    bool setAside = false;
    try {
        verifyRuntimeTree(staging, artifact, workDir);
        // What the seal does not hold an offline start could not prove.
        const auto executable = sealedExecutablePath(artifact.executable);
        if (std::none_of(sealed.begin(), sealed.end(), [&](const SealedFile& f) { return f.path == executable; }))
            throw UpdaterException("Velaron çalışma ortamı açıldı ancak çalıştırılabilir dosya bulunamadı: " +
                                   resolveWorkPath(workDir, artifact.executable));
        record = InstalledRuntime::from(artifact, sealStagedTree(staging, *top, sealed, target));
        try {
            // Every file written reaches the disk before the swap and the record name the tree.
            syncFileSystemOf(staging);
        } catch (const std::filesystem::filesystem_error& e) {
            throw UpdaterException(syncFailureMessage(*top, target, e));
        }
        setAside = swapIntoPlace(workDir, staging / *top, *top, workDir / asideFolderName(suffix, *top), reporter);
    } catch (...) {
        unlinkStagedTree(staging, *top, sealed);
        discardStaging(staging, reporter);
        throw;
    }
    // Whatever else the archive held at its top level is not part of the runtime.
    discardStaging(staging, reporter, /*quiet=*/true);
    // The record names the new tree before any old one is deleted. When it cannot, the old tree it still names
    // stays aside, and the next start puts it back.
    const bool recorded = !inPlace || inPlace(record);
    if (!recorded) {
        if (setAside)
            reporter.log("Eski runtime dizini kayıt yazılamadığı için kenarda bırakıldı: " +
                         (workDir / asideFolderName(suffix, *top)).string());
    } else {
        if (setAside)
            retireRuntimeTree(workDir, workDir / asideFolderName(suffix, *top), *top, "Eski", reporter);
        if (replacedExecutable && runtimeTopFolder(*replacedExecutable) != top)
            removeRuntimeTree(workDir, replacedExecutable, "Eski", reporter);
    }
    reporter.log("runtime kuruldu: " + resolveWorkPath(workDir, artifact.executable));
    return record;
}

void removeRuntimeTree(const std::filesystem::path& workDir, const std::optional<std::string>& executable,
                       const std::string& label, Reporter& reporter) {
    if (!executable)
        return;
    const auto segments = nonEmptySegments(*executable);
    if (segments.size() < 2)
        return;
    const std::string& top = segments.front();
    // Only a directory inside the work directory may go: "/jre/bin/java" still means <work>/jre.
    if (top == "." || top == ".." || matchesDrivePattern(top))
        return;

    const std::string directory = resolveWorkPath(workDir, top);
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(directory, ec)))
        return;
    retireRuntimeTree(workDir, directory, top, label, reporter);
}

void verifyRuntimeTree(const std::filesystem::path& root, const RuntimeArtifact& artifact,
                       const std::filesystem::path& shownRoot) {
    const std::string path = resolveWorkPath(root, artifact.executable);
    // The messages name where the runtime will live, not the staging folder that is gone when they are read.
    const std::string executable = resolveWorkPath(shownRoot, artifact.executable);
    if (!std::filesystem::is_regular_file(path))
        throw UpdaterException("Velaron çalışma ortamı açıldı ancak çalıştırılabilir dosya bulunamadı: " + executable);
    if (std::filesystem::file_size(path) == 0)
        throw UpdaterException("Velaron çalışma ortamı eksik açıldı: \"" + executable +
                               "\" 0 bayt. Hedefteki dosyalar başka bir program (çalışan java.exe, antivirüs "
                               "taraması veya ikinci bir güncelleyici) tarafından kilitlenmiş olabilir. Bunları "
                               "kapatıp yeniden deneyin.");
    using std::filesystem::perms;
    const auto mode = std::filesystem::status(path).permissions();
    if ((mode & (perms::owner_exec | perms::group_exec | perms::others_exec)) == perms::none)
        throw UpdaterException("Çalışma ortamının çalıştırılabilir dosyasına çalıştırma izni verilemedi: " +
                               executable + ". \"chmod +x\" komutunun sistemde bulunduğundan emin olun.");
}

} // namespace velaron
