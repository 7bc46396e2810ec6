/*
 * Tries to build the new version of a file from the installed one and a patch, and falls back by
 * returning false. The installed file's SHA-256 picks the patch, which is downloaded into the work
 * directory and applied into a separate result file, so the installed file is only read here.
 * Missing prerequisites and failed attempts lead to the same answer, and the caller then downloads
 * the whole file.
 */
#include "core/install/file_patch.h"
#include "core/digest.h"
#include "core/errors.h"
#include "core/install/patch_download.h"
#include "core/install/zstd_patch.h"

#include <algorithm>
#include <system_error>

namespace velaron {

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
        // The size becomes unsigned here; a negative one would turn into a huge number, so it is
        // raised to 0 first.
        applyZstdPatch(installed, patchFile, result,
                       static_cast<std::uint64_t>(std::max<std::int64_t>(artifact.size, 0)));
        removeQuietly(patchFile);
        const auto length = static_cast<std::int64_t>(std::filesystem::file_size(result));
        // The size is compared first, which spares hashing a result of the wrong length.
        if (length != artifact.size)
            throw UpdaterException("yama sonucu " + std::to_string(length) + " bayt, beklenen " +
                                   std::to_string(artifact.size) + " bayt");
        if (const auto digest = sha256File(result); digest != artifact.sha256)
            throw UpdaterException("yama sonucunun SHA-256 özeti uyuşmuyor (beklenen " + artifact.sha256 + ", alınan " +
                                   digest + ")");
    } catch (const std::exception& e) {
        // Reached from a failure at any stage, so either file may be partial or absent. The
        // caller's full download uses the same result path.
        removeQuietly(patchFile);
        removeQuietly(result);
        reporter.log(patchFallbackLine(artifact, e));
        return false;
    }
    reporter.patched(artifact.component);
    reporter.log("Yama uygulandı ve doğrulandı: " + relativeFile + " (" + artifact.sha256 + ")");
    return true;
}

} // namespace velaron
