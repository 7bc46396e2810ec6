#include "core/install/file_patch.h"
#include "core/digest.h"
#include "core/durable.h"
#include "core/errors.h"
#include "core/format_size.h"
#include "core/install/zstd_patch.h"
#include "core/transfer/download.h"

#include <optional>
#include <system_error>

namespace velaron {

namespace {

void removeQuietly(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
}

// The patch of `artifact` whose "from" is `installedDigest`; none when the release offers no such patch.
std::optional<PatchArtifact> patchFrom(const ReleaseArtifact& artifact, const std::string& installedDigest) {
    for (const auto& patch : artifact.patches)
        if (patch.from == installedDigest)
            return patch;
    return std::nullopt;
}

// At the top of the work directory, as a "*.part" the next start removes.
std::filesystem::path patchDownloadPath(const std::filesystem::path& workDir) {
    return workDir / ("patch-download." + uniqueTempSuffix() + ".part");
}

// Under the rules of any download, with its own status line; `file` is removed on failure.
void downloadPatch(const ReleaseArtifact& artifact, const PatchArtifact& patch, const std::string& shownName,
                   HttpClient& client, const std::filesystem::path& file, double progress,
                   const TransferTimings& timings, Reporter& reporter) {
    ReleaseArtifact download;
    download.component = artifact.component;
    download.id = artifact.id;
    download.url = patch.url;
    download.size = patch.size;
    download.sha256 = patch.sha256;
    reporter.status("Yama indiriliyor: " + shownName + " (" + formatSize(patch.size) + ")", progress);
    try {
        downloadChecked(download, client, file, timings, reporter);
    } catch (...) {
        removeQuietly(file);
        reporter.fileProgress(0.0);
        throw;
    }
    reporter.fileProgress(0.0);
}

// The full download follows this line.
std::string patchFallbackLine(const ReleaseArtifact& artifact, std::string reason) {
    while (!reason.empty() && reason.back() == '.')
        reason.pop_back();
    return "Yama kullanılamadı (" + displayName(artifact.component) + "): " + reason + ". Tam dosya indiriliyor.";
}

} // namespace

bool patchInstalledFile(HttpClient& client, const ReleaseArtifact& artifact, const std::string& relativeFile,
                        const std::filesystem::path& installed, const std::filesystem::path& result,
                        const std::filesystem::path& workDir, double progress, const TransferTimings& timings,
                        Reporter& reporter) {
    if (artifact.patches.empty())
        return false;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(installed, ec))
        return false;
    std::string installedDigest;
    try {
        installedDigest = sha256File(installed);
    } catch (const std::exception& e) {
        reporter.log(patchFallbackLine(artifact, std::string("kurulu dosya okunamadı: ") + e.what()));
        return false;
    }
    const auto patch = patchFrom(artifact, installedDigest);
    if (!patch) {
        reporter.log(patchFallbackLine(artifact, "kurulu sürüme (" + installedDigest + ") uyan yama yok"));
        return false;
    }

    const auto patchFile = patchDownloadPath(workDir);
    try {
        downloadPatch(artifact, *patch, relativeFile, client, patchFile, progress, timings, reporter);
        applyZstdPatch(installed, patchFile, result);
        removeQuietly(patchFile);
        const auto length = static_cast<std::int64_t>(std::filesystem::file_size(result));
        if (length != artifact.size)
            throw UpdaterException("yama sonucu " + std::to_string(length) + " bayt, beklenen " +
                                   std::to_string(artifact.size) + " bayt");
        if (const auto digest = sha256File(result); digest != artifact.sha256)
            throw UpdaterException("yama sonucunun SHA-256 özeti uyuşmuyor (beklenen " + artifact.sha256 + ", alınan " +
                                   digest + ")");
    } catch (const std::exception& e) {
        removeQuietly(patchFile);
        removeQuietly(result);
        const auto* updater = dynamic_cast<const UpdaterException*>(&e);
        reporter.log(patchFallbackLine(artifact, updater ? updater->message() : std::string(e.what())));
        return false;
    }
    reporter.log("Yama uygulandı ve doğrulandı: " + relativeFile + " (" + artifact.sha256 + ")");
    return true;
}

} // namespace velaron
