#include "core/install/runtime_patch.h"
#include "core/durable.h"
#include "core/errors.h"
#include "core/install/disk_space.h"
#include "core/install/patch_download.h"
#include "core/install/tree_stream.h"
#include "core/install/zstd_patch.h"
#include "core/private_file.h"
#include "core/runtime_staging.h"
#include "core/state/runtime_seal.h"

#include <fstream>
#include <limits>
#include <memory>
#include <system_error>

namespace velaron {

namespace {

namespace fs = std::filesystem;

std::uint64_t totalSize(const std::vector<SealedFile>& files) {
    std::uint64_t total = 0;
    for (const auto& f : files)
        total += f.size;
    return total;
}

// The base stream, the patch and the new tree (about as large as the old one, in blocks and inodes) must fit at
// once. Returns how many bytes the new tree may take: no more than the room left, and no more than the release's
// archive could unpack to (deflate expands at most 1032 times).
std::uint64_t ensureRoomForPatch(const fs::path& workDir, const std::vector<SealedFile>& files, std::int64_t patchSize,
                                 std::int64_t archiveSize, Reporter& reporter) {
    const auto room = diskRoom(workDir, reporter);
    const auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 4);
    const std::uint64_t treeSize = std::min(totalSize(files), limit);
    std::vector<std::pair<std::string, std::uint64_t>> paths;
    paths.reserve(files.size());
    for (const auto& f : files)
        paths.emplace_back(f.path, f.size);
    const auto footprint = treeFootprint(treeShape(paths, {}), room ? room->blockSize : 1);
    const std::uint64_t needed = std::min(footprint.bytes, limit) + treeSize + static_cast<std::uint64_t>(patchSize);
    const std::optional<std::int64_t> free = room ? std::optional<std::int64_t>(room->bytes) : std::nullopt;
    if (free && static_cast<std::uint64_t>(*free) < needed)
        throw PatchError("yama için yeterli boş alan yok (" + std::to_string(needed) + " bayt gerekli, " +
                         std::to_string(*free) + " bayt boş)");
    // The new tree, its seal list, the base stream and the patch.
    const std::uint64_t inodes = footprint.inodes + 3;
    if (room && room->inodes && *room->inodes < inodes)
        throw PatchError("yama için yeterli boş dosya yeri (inode) yok (" + std::to_string(inodes) + " gerekli, " +
                         std::to_string(*room->inodes) + " boş)");
    std::uint64_t budget =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max<std::int64_t>(archiveSize, 0)), limit / 1032) *
        1032;
    if (free)
        budget = std::min(budget, static_cast<std::uint64_t>(*free) - treeSize - static_cast<std::uint64_t>(patchSize));
    return budget;
}

void writeBaseStream(const fs::path& workDir, const std::vector<SealedFile>& files, const fs::path& base) {
    try {
        // A temporary of ours like every other: private from its first moment.
        createPrivateFile(base);
    } catch (const std::exception& e) {
        throw PatchError(std::string("yamanın uygulanacağı akış yazılamadı: ") + e.what());
    }
    std::ofstream out(base, std::ios::binary | std::ios::trunc);
    if (!out)
        throw PatchError("yamanın uygulanacağı akış yazılamadı: " + base.string());
    try {
        writeTreeStream(workDir, files, out);
        out.close();
        if (!out)
            throw std::runtime_error("akış yazılamadı");
    } catch (const PatchError&) {
        throw;
    } catch (const std::exception& e) {
        throw PatchError(std::string("kurulu çalışma ortamı okunamadı: ") + e.what());
    }
}

// The patch that applies to the installed tree, once the tree is proven to be what its seal says; `files`
// receives the sealed list. Throws PatchError with the reason when there is none.
PatchArtifact applicablePatch(const RuntimeArtifact& artifact, const fs::path& workDir,
                              const InstalledRuntime& installed, const std::string& top,
                              std::vector<SealedFile>& files) {
    if (!installed.seal)
        throw PatchError("kurulu çalışma ortamının mührü yok");
    if (runtimeTopFolder(installed.executable) != top)
        throw PatchError("kurulu çalışma ortamı başka bir dizinde");
    const auto patch = patchFrom(artifact, *installed.seal);
    if (!patch)
        throw PatchError("kurulu sürüme (" + *installed.seal + ") uyan yama yok");
    if (const auto difference = checkRuntimeSeal(workDir, top, *installed.seal, files))
        throw PatchError("kurulu çalışma ortamı mührüne uymuyor (" + difference->path + ": " + difference->reason +
                         ")");
    return *patch;
}

} // namespace

std::optional<std::vector<SealedFile>> patchInstalledRuntime(HttpClient& client, const RuntimeArtifact& artifact,
                                                             const fs::path& workDir,
                                                             const std::optional<InstalledRuntime>& installed,
                                                             const std::string& top, const fs::path& staging,
                                                             const TransferTimings& timings, Reporter& reporter) {
    if (artifact.patches.empty() || !artifact.seal || !installed)
        return std::nullopt;
    const std::string suffix = uniqueTempSuffix();
    const fs::path base = workDir / ("patch-base." + suffix + ".part");
    const fs::path patchFile = patchDownloadPath(workDir);
    std::vector<SealedFile> sealed;
    std::unique_ptr<TreeStreamWriter> writer;
    try {
        std::vector<SealedFile> files;
        const auto patch = applicablePatch(artifact, workDir, *installed, top, files);
        const auto budget = ensureRoomForPatch(workDir, files, patch.size, artifact.size, reporter);
        downloadPatch(artifact, patch, displayName(artifact.component), client, patchFile, 0.12, timings, reporter);
        reporter.status("Velaron çalışma ortamı yaması uygulanıyor...", 0.45);
        writeBaseStream(workDir, files, base);
        createStagingFolder(staging);
        writer = std::make_unique<TreeStreamWriter>(staging, top, budget);
        applyZstdPatch(base, patchFile, [&](const char* data, std::size_t size) { writer->write(data, size); });
        writer->finish();
        sealed = writer->sealed();
        removeQuietly(base);
        removeQuietly(patchFile);
        const std::string seal = sealOf(sealText(sealed));
        if (seal != *artifact.seal)
            throw PatchError("yama sonucu sürümün mührüne uymuyor (beklenen " + *artifact.seal + ", alınan " + seal +
                             ")");
    } catch (const std::exception& e) {
        // Taken back by name: a failure for want of descriptors must not leave the tree behind.
        if (writer)
            writer->discard();
        removeQuietly(base);
        removeQuietly(patchFile);
        removeQuietly(staging);
        reporter.log(patchFallbackLine(artifact, e));
        return std::nullopt;
    }
    reporter.patched(artifact.component);
    reporter.log("Yama uygulandı ve doğrulandı: " + top + " (mühür " + *artifact.seal + ")");
    return sealed;
}

} // namespace velaron
