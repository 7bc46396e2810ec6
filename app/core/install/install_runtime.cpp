#include "core/install/install_runtime.h"
#include "core/durable.h"
#include "core/errors.h"
#include "core/format_size.h"
#include "core/install/archive_entries.h"
#include "core/install/disk_space.h"
#include "core/install/install_file.h"
#include "core/install/tools.h"
#include "core/install/zip_directory.h"
#include "core/runtime_staging.h"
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

// The archive's own account of its uncompressed sizes, from its central directory. When it cannot be read the
// archive's size stands in; the unpacking itself will then tell what is wrong.
std::int64_t unpackedSize(const std::string& archivePath, std::int64_t archiveSize) {
    try {
        std::int64_t total = 0;
        for (const auto& entry : readZipDirectory(archivePath))
            total =
                sum(total, entry.uncompressedSize > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                               ? std::numeric_limits<std::int64_t>::max()
                               : static_cast<std::int64_t>(entry.uncompressedSize));
        return total;
    } catch (const std::exception&) {
        return archiveSize;
    }
}

void createStagingFolder(const std::filesystem::path& staging) {
    if (::mkdir(staging.c_str(), 0700) != 0)
        throw std::filesystem::filesystem_error("cannot create directory", staging,
                                                std::error_code(errno, std::generic_category()));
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

// Old tree aside, new tree in, old tree gone. A crash between the two renames leaves the old tree under its
// aside name, which the next start puts back.
void swapIntoPlace(const std::filesystem::path& workDir, const std::filesystem::path& staged, const std::string& top,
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
        throw UpdaterException(moveFailureMessage(top, target.string(), e));
    }
    try {
        syncDirectory(workDir);
    } catch (const std::exception& e) {
        reporter.log("Dizin diske yazılamadı: " + workDir.string() + " (" + e.what() + ")");
    }
    reporter.log("Yeni runtime yerine kondu: " + target.string());
    if (!occupied)
        return;
    fs::remove_all(aside, ec);
    if (ec)
        reporter.log("Eski runtime dizini silinemedi: " + aside.string() + " (" + ec.message() + ")");
    else
        reporter.log("Eski runtime dizini silindi: " + aside.string());
}

} // namespace

void installRuntime(HttpClient& client, const RuntimeArtifact& artifact, const std::filesystem::path& workDir,
                    const std::optional<InstalledRuntime>& installed, const TransferTimings& timings,
                    Reporter& reporter) {
    const std::string suffix = uniqueTempSuffix();
    const std::string archivePath = workDir.string() + "/runtime-download." + suffix + ".zip";
    const auto top = runtimeTopFolder(artifact.executable);
    if (!top)
        throw UpdaterException("Velaron çalışma ortamı açıldı ancak çalıştırılabilir dosya bulunamadı: " +
                               resolveWorkPath(workDir, artifact.executable));
    ensureFreeSpace(workDir, artifact.size, "arşivi indirmek", reporter);
    reporter.status("Velaron çalışma ortamı indiriliyor (" + formatSize(artifact.size) + ")...", 0.12);

    // The new tree is built and checked in a folder of its own; the installed runtime stays whole and runnable
    // until one rename swaps the new one in.
    const std::filesystem::path staging = workDir / stagingFolderName(suffix);
    try {
        downloadVerified(artifact, client, archivePath, timings, reporter);
        checkRuntimeArchive(archivePath, *top);
        // The archive stays on disk while it is unpacked beside it.
        ensureFreeSpace(workDir, sum(unpackedSize(archivePath, artifact.size), artifact.size), "arşivi açmak",
                        reporter);
        reporter.status("Velaron çalışma ortamı açılıyor...", 0.45);
        createStagingFolder(staging);
        extractZip(archivePath, staging.string(), reporter);
    } catch (...) {
        deleteArchive(archivePath, reporter);
        discardStaging(staging, reporter);
        throw;
    }
    deleteArchive(archivePath, reporter);

    try {
        restoreExecutableBits(staging, reporter);
        removeGroupAndOtherWrite(staging);
        verifyRuntimeTree(staging, artifact);
        syncTree(staging);
        swapIntoPlace(workDir, staging / *top, *top, workDir / asideFolderName(suffix, *top), reporter);
    } catch (...) {
        discardStaging(staging, reporter);
        throw;
    }
    // Whatever else the archive held at its top level is not part of the runtime.
    discardStaging(staging, reporter, /*quiet=*/true);
    if (installed && runtimeTopFolder(installed->executable) != top)
        removeRuntimeTree(workDir, installed->executable, "Eski", reporter);
    reporter.log("runtime kuruldu: " + resolveWorkPath(workDir, artifact.executable));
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
    try {
        if (!std::filesystem::is_directory(directory))
            return;
        std::filesystem::remove_all(directory);
        reporter.log(label + " runtime dizini silindi: " + directory);
    } catch (const std::exception& e) {
        reporter.log(label + " runtime dizini silinemedi: " + directory + " (" + e.what() + ")");
    }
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

void verifyRuntimeTree(const std::filesystem::path& root, const RuntimeArtifact& artifact) {
    const std::string executable = resolveWorkPath(root, artifact.executable);
    if (!std::filesystem::is_regular_file(executable))
        throw UpdaterException("Velaron çalışma ortamı açıldı ancak çalıştırılabilir dosya bulunamadı: " + executable);
    if (std::filesystem::file_size(executable) == 0)
        throw UpdaterException("Velaron çalışma ortamı eksik açıldı: \"" + executable +
                               "\" 0 bayt. Hedefteki dosyalar başka bir program (çalışan java.exe, antivirüs "
                               "taraması veya ikinci bir güncelleyici) tarafından kilitlenmiş olabilir. Bunları "
                               "kapatıp yeniden deneyin.");
    using std::filesystem::perms;
    const auto mode = std::filesystem::status(executable).permissions();
    if ((mode & (perms::owner_exec | perms::group_exec | perms::others_exec)) == perms::none)
        throw UpdaterException("Çalışma ortamının çalıştırılabilir dosyasına çalıştırma izni verilemedi: " +
                               executable + ". \"chmod +x\" komutunun sistemde bulunduğundan emin olun.");
}

} // namespace velaron
