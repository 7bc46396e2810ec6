/*
 * Gathers the engine's functions in one constant table and exports a single C-named function
 * returning its address, so a loader needs just one symbol lookup.
 */
#include "core/run/engine_entry.h"

#include "core/run/build_identity.h"
#include "core/standard_error.h"
#include "core/transfer/trust_store.h"

#include <mutex>

namespace velaron {

namespace {

std::shared_ptr<RunSession> openSession(std::shared_ptr<DirectoryProvider> directories, SessionOptions options) {
    static std::once_flag certificates;
    // Runs once per process, so the first session's assets folder decides. It must stay before the
    // move below, after which the options can no longer be relied on.
    std::call_once(certificates, [&] {
        loadBundledCertificatesLater(options.assetsRoot,
                                     [](const std::string& line) { writeToStandardError(line + "\n"); });
    });
    return openRunSession(std::move(directories), std::move(options));
}

std::string programVersionText() {
    return versionText(buildIdentity(programAssetsRoot()));
}

const EngineEntry kEntry{kEngineEntryVersion, &openSession, &programVersionText, &checkSettings};

} // namespace

} // namespace velaron

extern "C" __attribute__((visibility("default"))) const velaron::EngineEntry* velaron_engine_entry() {
    return &velaron::kEntry;
}
