#include "patch_maker.h"

#include "core/install/zstd_patch.h"

#include <zstd.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

struct CctxDeleter {
    void operator()(ZSTD_CCtx* cctx) const { ZSTD_freeCCtx(cctx); }
};

void check(std::size_t rc) {
    if (ZSTD_isError(rc))
        throw std::runtime_error(std::string("zstd: ") + ZSTD_getErrorName(rc));
}

// The window must reach from the end of the new content back over the whole previous one.
int windowLogFor(std::size_t size) {
    int log = 10; // zstd's smallest window
    while (log < 63 && (std::size_t{1} << log) < size)
        ++log;
    return log;
}

} // namespace

std::string makeZstdPatch(const std::string& previous, const std::string& next) {
    const int windowLog = windowLogFor(std::max(previous.size(), next.size()) + 1);
    if (windowLog > velaron::kPatchWindowLogMax)
        throw std::runtime_error("yama için içerik 512 MiB sınırını aşıyor");
    std::unique_ptr<ZSTD_CCtx, CctxDeleter> cctx(ZSTD_createCCtx());
    if (!cctx)
        throw std::runtime_error("zstd: bellek ayrılamadı");
    // The strongest level takes half a minute on a whole runtime for a patch only a few percent smaller.
    const int level = next.size() > (16u << 20) ? 9 : 19;
    check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level));
    check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_windowLog, windowLog));
    // Long-distance matching finds the unchanged stretches of a large previous content cheaply.
    check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_enableLongDistanceMatching, 1));
    check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1));
    check(ZSTD_CCtx_refPrefix(cctx.get(), previous.data(), previous.size()));
    std::string patch(ZSTD_compressBound(next.size()), '\0');
    const std::size_t size = ZSTD_compress2(cctx.get(), patch.data(), patch.size(), next.data(), next.size());
    check(size);
    patch.resize(size);
    return patch;
}
