#include "entry/engine_library.h"

#include "core/errors.h"
#include "core/run/engine_entry.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <string>

namespace velaron {

namespace {

struct LoadedEngine {
    const EngineEntry* entry = nullptr;
    std::string failure;
};

std::string lastLoaderError() {
    const char* text = dlerror();
    return text ? text : "bilinmeyen neden";
}

// Beside this library, by its full path: a library of that name on the loader's search path or in the working
// folder is never taken for it. Empty when this library cannot tell where it lies.
std::filesystem::path engineFile() {
    Dl_info self{};
    if (dladdr(reinterpret_cast<const void*>(&engineFile), &self) == 0 || self.dli_fname == nullptr)
        return {};
    return std::filesystem::path(self.dli_fname).parent_path() / VELARON_ENGINE_FILE;
}

LoadedEngine load() {
    const std::filesystem::path file = engineFile();
    if (file.empty())
        return {nullptr, std::string("Güncelleyicinin bir parçası yüklenemedi (") + VELARON_ENGINE_FILE +
                             "): yanındaki libApp'in yeri bulunamadı. Programı yeniden kurun."};
    // Never unloaded: the run's threads live as long as the process.
    void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return {nullptr, "Güncelleyicinin bir parçası yüklenemedi (" + file.string() + "): " + lastLoaderError() +
                             ". Programı yeniden kurun."};
    auto function = reinterpret_cast<EngineEntryFunction>(dlsym(library, kEngineEntrySymbol));
    const EngineEntry* entry = function ? function() : nullptr;
    if (entry == nullptr || entry->version != kEngineEntryVersion || entry->openSession == nullptr ||
        entry->versionText == nullptr || entry->checkSettings == nullptr)
        return {nullptr,
                "Güncelleyicinin bir parçası bu sürüme ait değil (" + file.string() + "). Programı yeniden kurun."};
    return {entry, {}};
}

const EngineEntry& engine() {
    static std::once_flag once;
    static LoadedEngine loaded;
    std::call_once(once, [] { loaded = load(); });
    if (loaded.entry == nullptr)
        throw UpdaterException(loaded.failure);
    return *loaded.entry;
}

} // namespace

void loadEngineLibrary() {
    engine();
}

std::shared_ptr<RunSession> openEngineSession(std::shared_ptr<DirectoryProvider> directories, SessionOptions options) {
    return engine().openSession(std::move(directories), std::move(options));
}

std::string engineVersionText() {
    return engine().versionText();
}

SettingsCheckResult checkSettingsInEngine(const SettingsCheckSetup& setup) {
    return engine().checkSettings(setup);
}

} // namespace velaron
