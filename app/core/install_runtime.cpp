#include "core/errors.h"
#include "core/format_size.h"
#include "core/update_session.h"

#include <algorithm>
#include <limits>
#include <string_view>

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
void deleteArchive(UpdateSession& session, const std::string& archivePath) {
    try {
        if (!std::filesystem::exists(archivePath))
            return;
        std::filesystem::remove(archivePath);
        session.writeLog("Arşiv silindi: " + archivePath);
    } catch (const std::exception& e) {
        session.writeLog("Arşiv silinemedi: " + archivePath + " (" + e.what() + ")");
    }
}

bool parentIsBin(const std::filesystem::path& file) {
    return file.parent_path().filename() == "bin";
}

std::int64_t twice(std::int64_t size) {
    return size > std::numeric_limits<std::int64_t>::max() / 2 ? std::numeric_limits<std::int64_t>::max() : 2 * size;
}

} // namespace

void UpdateSession::installRuntime(HttpClient& client, const RuntimeArtifact& artifact,
                                   const std::filesystem::path& workDir,
                                   const std::optional<InstalledRuntime>& installed) {
    const std::string archivePath = workDir.string() + "/runtime-download." + uniqueTempSuffix() + ".zip";
    ensureFreeSpace(workDir, artifact.size, "arşivi indirmek");
    setStatus("Velaron çalışma ortamı indiriliyor (" + formatSize(artifact.size) + ")...", 0.12);

    try {
        downloadVerified(artifact, client, archivePath);
        // The old runtime goes only once its successor is verified on disk.
        removeRuntimeTree(workDir, installed ? std::optional(installed->executable) : std::nullopt, "Eski");
        removeRuntimeTree(workDir, artifact.executable, "Yarım kalmış");
        ensureFreeSpace(workDir, twice(artifact.size), "arşivi açmak");
        setStatus("Velaron çalışma ortamı açılıyor...", 0.45);
        extractZip(archivePath, workDir.string());
    } catch (...) {
        deleteArchive(*this, archivePath);
        throw;
    }
    deleteArchive(*this, archivePath);

    restoreExecutableBits(workDir);
    verifyRuntimeTree(workDir, artifact);
}

void UpdateSession::removeRuntimeTree(const std::filesystem::path& workDir,
                                      const std::optional<std::string>& executable, const std::string& label) {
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
        writeLog(label + " runtime dizini silindi: " + directory);
    } catch (const std::exception& e) {
        writeLog(label + " runtime dizini silinemedi: " + directory + " (" + e.what() + ")");
    }
}

void UpdateSession::extractZip(const std::string& archivePath, const std::string& targetDirectory) {
    writeLog("Extracting: " + archivePath + " \u2192 " + targetDirectory);
    const ProcessResult result = runTool("unzip", {"-o", archivePath, "-d", targetDirectory});
    if (result.exitCode != 0)
        throw UpdaterException("Zip açma başarısız (çıkış kodu " + std::to_string(result.exitCode) +
                               "): " + result.standardError);
    runToolBestEffort("xattr", {"-dr", "com.apple.quarantine", targetDirectory});
    writeLog("Quarantine kaldırıldı: " + targetDirectory);
    writeLog("Extraction tamamlandı: " + archivePath);
}

void UpdateSession::restoreExecutableBits(const std::filesystem::path& workDir) {
    const std::string root = workDir.string();
    const auto found =
        runToolBestEffort("find", {root, "-path", "*/bin/*", "-type", "f", "-exec", "chmod", "+x", "{}", "+"});
    if (found && found->exitCode == 0) {
        writeLog("chmod +x: " + root + " altındaki bin/ dosyaları (find)");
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
        writeLog(std::string("bin/ taraması başarısız: ") + e.what());
    }
    if (collected.empty())
        return;

    std::vector<std::string> arguments{"+x"};
    arguments.insert(arguments.end(), collected.begin(), collected.end());
    runToolBestEffort("chmod", arguments);
    writeLog("chmod +x: " + std::to_string(collected.size()) + " dosya (dahili taraması)");
}

void UpdateSession::verifyRuntimeTree(const std::filesystem::path& workDir, const RuntimeArtifact& artifact) {
    const std::string executable = resolveWorkPath(workDir, artifact.executable);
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
    writeLog("runtime kuruldu: " + executable);
}

} // namespace velaron
