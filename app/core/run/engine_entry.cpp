#include "core/run/engine_entry.h"

#include "core/transfer/trust_store.h"

#include <cerrno>
#include <mutex>
#include <unistd.h>

namespace velaron {

namespace {

// One write of the whole text, so the line never interleaves with another writer's output.
void writeToStandardError(const std::string& line) {
    const std::string text = line + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        written += static_cast<std::size_t>(n);
    }
}

std::shared_ptr<RunSession> openSession(std::shared_ptr<DirectoryProvider> directories, SessionOptions options) {
    static std::once_flag certificates;
    std::call_once(certificates, [&] { loadBundledCertificatesLater(options.assetsRoot, writeToStandardError); });
    return openRunSession(std::move(directories), std::move(options));
}

const EngineEntry kEntry{kEngineEntryVersion, &openSession};

} // namespace

} // namespace velaron

extern "C" __attribute__((visibility("default"))) const velaron::EngineEntry* velaron_engine_entry() {
    return &velaron::kEntry;
}
