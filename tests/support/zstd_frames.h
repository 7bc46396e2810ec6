#pragma once
// Patches as publishers make them with the zstd tool, and frames no publisher should make.
#include "support/test_support.h"

#include <zstd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace velaron::testing {

// `zstd --patch-from=from to -o out`, as a publisher runs it; returns the patch.
inline std::string zstdToolPatch(const std::filesystem::path& from, const std::filesystem::path& to,
                                 const std::filesystem::path& out) {
    const std::string command =
        "zstd -q -f --patch-from='" + from.string() + "' '" + to.string() + "' -o '" + out.string() + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("zstd failed: " + command);
    return readFile(out);
}

// A valid frame of `data` whose header asks for a 1 GiB window: the size is unknown when compression starts, so
// zstd keeps the window that was asked for.
inline std::string frameWithHugeWindow(const std::string& data) {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, 30);
    std::string out(ZSTD_compressBound(data.size()) + 64, '\0');
    ZSTD_inBuffer in{data.data(), data.size(), 0};
    ZSTD_outBuffer o{out.data(), out.size(), 0};
    // Fed before it is ended, so zstd cannot know the size up front and shrink the window to it.
    while (in.pos < in.size)
        ZSTD_compressStream2(cctx, &o, &in, ZSTD_e_continue);
    ZSTD_inBuffer none{nullptr, 0, 0};
    while (ZSTD_compressStream2(cctx, &o, &none, ZSTD_e_end) != 0) {
    }
    ZSTD_freeCCtx(cctx);
    out.resize(o.pos);
    return out;
}

} // namespace velaron::testing
