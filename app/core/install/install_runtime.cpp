#include "core/install/install_runtime.h"
#include "core/durable.h"
#include "core/errors.h"
#include "core/format_size.h"
#include "core/install/archive_entries.h"
#include "core/install/disk_space.h"
#include "core/install/install_file.h"
#include "core/install/runtime_patch.h"
#include "core/install/tools.h"
#include "core/install/zip_directory.h"
#include "core/runtime_staging.h"
#include "core/state/runtime_seal.h"
#include "core/transfer/download.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string_view>
#include <sys/stat.h>
#include <system_error>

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

bool parentIsBin(const std::filesystem::path& file) {
    return file.parent_path().filename() == "bin";
}

std::int64_t sum(std::int64_t a, std::int64_t b) {
    return a > std::numeric_limits<std::int64_t>::max() - b ? std::numeric_limits<std::int64_t>::max() : a + b;
}

// The archive's own account of what it holds, from its central directory; nothing when it cannot be read (the
// unpacking itself will then tell what is wrong).
std::optional<std::vector<ZipEntry>> archiveEntries(const std::string& archivePath) {
    try {
        return readZipDirectory(archivePath);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The uncompressed sizes the entries declare; the archive's size stands in when they are unknown.
std::int64_t unpackedSize(const std::optional<std::vector<ZipEntry>>& entries, std::int64_t archiveSize) {
    if (!entries)
        return archiveSize;
    std::int64_t total = 0;
    for (const auto& entry : *entries)
        total = sum(total, entry.uncompressedSize > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                               ? std::numeric_limits<std::int64_t>::max()
                               : static_cast<std::int64_t>(entry.uncompressedSize));
    return total;
}

std::string sealFailureMessage(const std::string& shownTarget, const std::exception& error) {
    return "Velaron çalışma ortamı mühürlenemedi: " + shownTarget + " (" + error.what() + ")";
}

// The paths the seal covers, from the archive's entries (read again when they could not be read before the
// unpacking).
std::vector<std::string> sealablePaths(const std::string& archivePath,
                                       const std::optional<std::vector<ZipEntry>>& known, const std::string& top,
                                       const std::string& shownTarget) {
    std::vector<ZipEntry> entries;
    try {
        entries = known ? *known : readZipDirectory(archivePath);
    } catch (const std::exception& e) {
        throw UpdaterException(sealFailureMessage(shownTarget, e));
    }
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (const auto& entry : entries)
        names.push_back(entry.name);
    return sealedPaths(names, top);
}

// Seals the files at `paths` in the staged tree and keeps their list there, so the tree can be proven later;
// returns the seal.
std::string sealStagedTree(const std::filesystem::path& staging, const std::string& top,
                           const std::vector<std::string>& paths, const std::string& shownTarget) {
    try {
        return writeSeal(staging, top, describeFiles(staging, paths));
    } catch (const std::exception& e) {
        throw UpdaterException(sealFailureMessage(shownTarget, e));
    }
}

void discardStaging(const std::filesystem::path& staging, Reporter& reporter, bool quiet = false) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(staging, ec)))
        return;
    std::filesystem::remove_all(staging, ec);
    if (ec)
        reporter.log("Geçici açma dizini silinemedi: " + staging.string() + " (" + ec.message() + ")");
    else if (!quiet)
        reporter.log("Geçici açma dizini silindi: " + staging.string());
}

// Modes are kept as packed, but nobody else may change the code the signer runs.
void removeGroupAndOtherWrite(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    const auto tighten = [](const fs::path& path) {
        fs::permissions(path, fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
    };
    try {
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
            if (!it->is_symlink())
                tighten(it->path());
    } catch (const std::exception& e) {
        throw UpdaterException("Çalışma ortamının izinleri daraltılamadı: " + root.string() + " (" + e.what() + ")");
    }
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

// The full download: the archive downloaded and verified, checked, unpacked into `staging`; returns the paths
// the seal covers. The archive is left for the caller to delete.
std::vector<std::string> unpackFullArchive(HttpClient& client, const RuntimeArtifact& artifact,
                                           const std::string& archivePath, const std::string& top,
                                           const std::filesystem::path& staging, const std::string& target,
                                           const TransferTimings& timings, Reporter& reporter) {
    ensureFreeSpace(staging.parent_path(), artifact.size, "arşivi indirmek", reporter);
    reporter.status("Velaron çalışma ortamı indiriliyor (" + formatSize(artifact.size) + ")...", 0.12);
    downloadVerified(artifact, client, archivePath, timings, reporter);
    checkRuntimeArchive(archivePath, top);
    const auto entries = archiveEntries(archivePath);
    // The archive already occupies its own space: only the unpacked tree needs more.
    ensureFreeSpace(staging.parent_path(), unpackedSize(entries, artifact.size), "arşivi açmak", reporter);
    reporter.status("Velaron çalışma ortamı açılıyor...", 0.45);
    createStagingFolder(staging);
    extractZip(archivePath, staging.string(), reporter);
    return sealablePaths(archivePath, entries, top, target);
}

} // namespace

InstalledRuntime installRuntime(HttpClient& client, const RuntimeArtifact& artifact,
                                const std::filesystem::path& workDir, const std::optional<InstalledRuntime>& installed,
                                const TransferTimings& timings, Reporter& reporter, const RuntimeInPlace& inPlace) {
    const std::string suffix = uniqueTempSuffix();
    const std::string archivePath = workDir.string() + "/runtime-download." + suffix + ".zip";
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
    std::vector<std::string> sealPaths;
    try {
        // A patch against the installed tree, when the release has one for it; any failure of it ends in the
        // full download below.
        if (auto patched =
                patchInstalledRuntime(client, artifact, workDir, installed, *top, staging, timings, reporter))
            sealPaths = std::move(*patched);
        else
            sealPaths = unpackFullArchive(client, artifact, archivePath, *top, staging, target, timings, reporter);
    } catch (...) {
        deleteArchive(archivePath, reporter);
        discardStaging(staging, reporter);
        throw;
    }
    deleteArchive(archivePath, reporter);

    InstalledRuntime record;
    bool setAside = false;
    try {
        restoreExecutableBits(staging, reporter);
        removeGroupAndOtherWrite(staging);
        verifyRuntimeTree(staging, artifact, workDir);
        record = InstalledRuntime::from(artifact, sealStagedTree(staging, *top, sealPaths, target));
        try {
            syncTree(staging);
        } catch (const std::filesystem::filesystem_error& e) {
            throw UpdaterException(syncFailureMessage(*top, target, e));
        }
        setAside = swapIntoPlace(workDir, staging / *top, *top, workDir / asideFolderName(suffix, *top), reporter);
    } catch (...) {
        discardStaging(staging, reporter);
        throw;
    }
    // Whatever else the archive held at its top level is not part of the runtime.
    discardStaging(staging, reporter, /*quiet=*/true);
    // The record names the new tree before any old one is deleted.
    if (inPlace)
        inPlace(record);
    if (setAside)
        retireRuntimeTree(workDir, workDir / asideFolderName(suffix, *top), *top, "Eski", reporter);
    if (replacedExecutable && runtimeTopFolder(*replacedExecutable) != top)
        removeRuntimeTree(workDir, replacedExecutable, "Eski", reporter);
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

void extractZip(const std::string& archivePath, const std::string& targetDirectory, Reporter& reporter) {
    reporter.log("Extracting: " + archivePath + " \u2192 " + targetDirectory);
    const ProcessResult result = runTool("unzip", {"-o", archivePath, "-d", targetDirectory});
    if (result.exitCode != 0)
        throw UpdaterException("Zip açma başarısız (çıkış kodu " + std::to_string(result.exitCode) +
                               "): " + result.standardError);
    runToolBestEffort("xattr", {"-dr", "com.apple.quarantine", targetDirectory}, reporter);
    reporter.log("Quarantine kaldırıldı: " + targetDirectory);
    reporter.log("Extraction tamamlandı: " + archivePath);
}

void restoreExecutableBits(const std::filesystem::path& workDir, Reporter& reporter) {
    const std::string root = workDir.string();
    const auto found = runToolBestEffort(
        "find", {root, "-path", "*/bin/*", "-type", "f", "-exec", "chmod", "+x", "{}", "+"}, reporter);
    if (found && found->exitCode == 0) {
        reporter.log("chmod +x: " + root + " altındaki bin/ dosyaları (find)");
        return;
    }

    // Without a working find: our own walk, links neither followed nor changed.
    std::vector<std::string> collected;
    try {
        for (auto it = std::filesystem::recursive_directory_iterator(workDir);
             it != std::filesystem::recursive_directory_iterator(); ++it) {
            if (it->symlink_status().type() != std::filesystem::file_type::regular)
                continue;
            if (parentIsBin(it->path()))
                collected.push_back(it->path().string());
        }
    } catch (const std::exception& e) {
        reporter.log(std::string("bin/ taraması başarısız: ") + e.what());
    }
    if (collected.empty())
        return;

    std::vector<std::string> arguments{"+x"};
    arguments.insert(arguments.end(), collected.begin(), collected.end());
    runToolBestEffort("chmod", arguments, reporter);
    reporter.log("chmod +x: " + std::to_string(collected.size()) + " dosya (dahili taraması)");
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
