/*
 * Replaces the runtime tree below the work directory with the contents of a downloaded zip.
 * installRuntime drives the steps in a fixed order: verified download, removal of the old trees,
 * unpacking, deletion of the archive, executable bits, final check. Shortage of space aside, what
 * stops an installation is a failed download, a failed unzip or a tree that verifyRuntimeTree
 * refuses; trouble while deleting old files is only logged. The helpers share no state and work
 * from paths alone, so the order of the calls is what makes them correct together.
 */
#include "core/install_runtime.h"
#include "core/disk_space.h"
#include "core/download.h"
#include "core/errors.h"
#include "core/format_size.h"
#include "core/tools.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace velaron {

namespace {

// Both separators count and empty pieces vanish: "/jre\bin//java" gives jre, bin, java, and "/"
// gives an empty list.
std::vector<std::string> nonEmptySegments(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    std::vector<std::string> segments;
    // A view into the by-value copy, so path must not change from here on; the returned segments
    // are strings of their own.
    std::string_view rest = path;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        // For the last piece slash is npos, and substr then takes all that is left.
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
    // Nothing may escape from here: installRuntime calls this inside its catch block, where a new
    // exception would replace the one that tells why the installation failed.
    try {
        if (!std::filesystem::exists(archivePath))
            return;
        std::filesystem::remove(archivePath);
        reporter.log("Arşiv silindi: " + archivePath);
    } catch (const std::exception& e) {
        reporter.log("Arşiv silinemedi: " + archivePath + " (" + e.what() + ")");
    }
}

// Looks at the direct parent only: "jre/bin/java" counts, "jre/bin/sub/tool" does not.
bool parentIsBin(const std::filesystem::path& file) {
    return file.parent_path().filename() == "bin";
}

// Doubling a large signed value would overflow, which is undefined, so anything above half the
// maximum yields the maximum; 60 gives 120.
std::int64_t twice(std::int64_t size) {
    return size > std::numeric_limits<std::int64_t>::max() / 2 ? std::numeric_limits<std::int64_t>::max() : 2 * size;
}

} // namespace

void installRuntime(HttpClient& client, const RuntimeArtifact& artifact, const std::filesystem::path& workDir,
                    const std::optional<InstalledRuntime>& installed, const TransferTimings& timings,
                    Reporter& reporter) {
    const std::string archivePath = workDir.string() + "/runtime-download." + uniqueTempSuffix() + ".zip";
    // This check covers the archive alone; the unpacked files get their own check once the old
    // tree is gone.
    ensureFreeSpace(workDir, artifact.size, "arşivi indirmek", reporter);
    reporter.status("Velaron çalışma ortamı indiriliyor (" + formatSize(artifact.size) + ")...", 0.12);

    // Spans everything from the download to the unpacking, so each failure in between deletes the
    // archive and then passes on unchanged.
    try {
        downloadVerified(artifact, client, archivePath, timings, reporter);
        // The old runtime goes only once its successor is verified on disk.
        removeRuntimeTree(workDir, installed ? std::optional(installed->executable) : std::nullopt, "Eski", reporter);
        // The new tree's folder can differ from the old one's: with "jre-a/bin/java" recorded and
        // "jre-b/bin/java" coming, the first call clears jre-a and this one clears what an
        // interrupted installation left in jre-b.
        removeRuntimeTree(workDir, artifact.executable, "Yarım kalmış", reporter);
        // Asked after the removals, so the space they gave back counts. Twice the archive size is
        // an estimate of the unpacked tree.
        ensureFreeSpace(workDir, twice(artifact.size), "arşivi açmak", reporter);
        reporter.status("Velaron çalışma ortamı açılıyor...", 0.45);
        extractZip(archivePath, workDir.string(), reporter);
    } catch (...) {
        deleteArchive(archivePath, reporter);
        throw;
    }
    deleteArchive(archivePath, reporter);

    // Must come before the check, which refuses an executable without any execute bit.
    restoreExecutableBits(workDir, reporter);
    verifyRuntimeTree(workDir, artifact, reporter);
}

// Deletes the whole top folder of the executable's path: "jre/bin/java" removes jre in the work
// directory. A failure is logged and not thrown, and extractZip then overwrites the files that
// stayed.
void removeRuntimeTree(const std::filesystem::path& workDir, const std::optional<std::string>& executable,
                       const std::string& label, Reporter& reporter) {
    if (!executable)
        return;
    const auto segments = nonEmptySegments(*executable);
    // A lone name such as "java" has no folder of its own to delete, and an empty path has no
    // first segment to read.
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
    // -o overwrites existing files without asking, as a question would stall the run. Any exit
    // code but 0 counts as failure, even the 1 that unzip uses for warnings.
    const ProcessResult result = runTool("unzip", {"-o", archivePath, "-d", targetDirectory});
    if (result.exitCode != 0)
        throw UpdaterException("Zip açma başarısız (çıkış kodu " + std::to_string(result.exitCode) +
                               "): " + result.standardError);
    // On macOS the quarantine attribute can keep unpacked programs from starting. The result is
    // not examined, so a nonzero exit code does not fail the extraction.
    runToolBestEffort("xattr", {"-dr", "com.apple.quarantine", targetDirectory}, reporter);
    reporter.log("Quarantine kaldırıldı: " + targetDirectory);
    reporter.log("Extraction tamamlandı: " + archivePath);
}

void restoreExecutableBits(const std::filesystem::path& workDir, Reporter& reporter) {
    const std::string root = workDir.string();
    // The "+" form hands many files to each chmod, and "-type f" leaves links out, just as the
    // walk below does.
    const auto found = runToolBestEffort(
        "find", {root, "-path", "*/bin/*", "-type", "f", "-exec", "chmod", "+x", "{}", "+"}, reporter);
    if (found && found->exitCode == 0) {
        reporter.log("chmod +x: " + root + " altındaki bin/ dosyaları (find)");
        return;
    }

    // Without a working find: our own walk, links neither followed nor changed.
    std::vector<std::string> collected;
    try {
        // An error in mid-walk ends the loop through the catch, but the files collected up to then
        // still get their bit.
        for (auto it = std::filesystem::recursive_directory_iterator(workDir);
             it != std::filesystem::recursive_directory_iterator(); ++it) {
            // symlink_status describes the entry itself; status would follow a link and report its
            // target as a regular file.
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

void verifyRuntimeTree(const std::filesystem::path& workDir, const RuntimeArtifact& artifact, Reporter& reporter) {
    const std::string executable = resolveWorkPath(workDir, artifact.executable);
    if (!std::filesystem::is_regular_file(executable))
        throw UpdaterException("Velaron çalışma ortamı açıldı ancak çalıştırılabilir dosya bulunamadı: " + executable);
    // A file that was created but never filled passes the test above, so its size is checked
    // separately.
    if (std::filesystem::file_size(executable) == 0)
        throw UpdaterException("Velaron çalışma ortamı eksik açıldı: \"" + executable +
                               "\" 0 bayt. Hedefteki dosyalar başka bir program (çalışan java.exe, antivirüs "
                               "taraması veya ikinci bir güncelleyici) tarafından kilitlenmiş olabilir. Bunları "
                               "kapatıp yeniden deneyin.");
    using std::filesystem::perms;
    // One execute bit of the three is enough: 0744 passes, 0644 is refused.
    const auto mode = std::filesystem::status(executable).permissions();
    if ((mode & (perms::owner_exec | perms::group_exec | perms::others_exec)) == perms::none)
        throw UpdaterException("Çalışma ortamının çalıştırılabilir dosyasına çalıştırma izni verilemedi: " +
                               executable + ". \"chmod +x\" komutunun sistemde bulunduğundan emin olun.");
    reporter.log("runtime kuruldu: " + executable);
}

} // namespace velaron
