/*
 * Supports installing by patch: picks the patch that fits what is installed, downloads it, and
 * words the log line for falling back to the full file. The download is dressed up as an ordinary
 * artifact so that it takes the same path as a full one. Nothing here applies a patch or starts
 * the fallback; errors go to the caller, which does both.
 */
#include "core/install/patch_download.h"
#include "core/durable.h"
#include "core/errors.h"
#include "core/format_size.h"
#include "core/transfer/download.h"

#include <system_error>

namespace velaron {

std::optional<PatchArtifact> patchFrom(const ReleaseArtifact& artifact, const std::string& installed) {
    // An exact string match; with duplicates the first one listed wins.
    for (const auto& patch : artifact.patches)
        if (patch.from == installed)
            return patch;
    return std::nullopt;
}

std::filesystem::path patchDownloadPath(const std::filesystem::path& workDir) {
    return workDir / ("patch-download." + uniqueTempSuffix() + ".part");
}

void downloadPatch(const ReleaseArtifact& artifact, const PatchArtifact& patch, const std::string& shownName,
                   HttpClient& client, const std::filesystem::path& file, double progress,
                   const TransferTimings& timings, Reporter& reporter) {
    // Address, size and hash come from the patch, so the check is made against the patch and not
    // the full file.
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

std::string patchFallbackLine(const ReleaseArtifact& artifact, const std::exception& error) {
    const auto* updater = dynamic_cast<const UpdaterException*>(&error);
    return patchFallbackLine(artifact, updater ? updater->message() : std::string(error.what()));
}

std::string patchFallbackLine(const ReleaseArtifact& artifact, std::string reason) {
    // The line adds its own full stop: "timeout..." becomes "timeout" and is then followed by a
    // single one.
    while (!reason.empty() && reason.back() == '.')
        reason.pop_back();
    return "Yama kullanılamadı (" + displayName(artifact.component) + "): " + reason + ". Tam dosya indiriliyor.";
}

void removeQuietly(const std::filesystem::path& path) {
    // Filesystem errors are dropped so that cleanup inside a catch block does not hide the
    // original error.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

} // namespace velaron
