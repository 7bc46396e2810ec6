#pragma once

// The update engine as a library of its own: the window loads it after its first frame, so the libraries the
// run needs (TLS, HTTP, archives, the journal) cost the first frame nothing. The library exports one symbol,
// kEngineEntrySymbol, a function that returns its EngineEntry.

#include "core/run/run_session.h"
#include "core/run/settings_check.h"

#include <memory>
#include <string>

namespace velaron {

class DirectoryProvider;

struct EngineEntry {
    // Raised when the entry changes shape, so a library from another build is refused instead of misread.
    int version;
    // Opens the run's session; the first call also puts off reading the bundled certificates until the run.
    std::shared_ptr<RunSession> (*openSession)(std::shared_ptr<DirectoryProvider> directories, SessionOptions options);
    // What --version prints: the version, the platform and the build's identity.
    std::string (*versionText)();
    // The settings check of "--check-settings".
    SettingsCheckResult (*checkSettings)(const SettingsCheckSetup& setup);
};

inline constexpr int kEngineEntryVersion = 3;
inline constexpr const char* kEngineEntrySymbol = "velaron_engine_entry";
using EngineEntryFunction = const EngineEntry* (*)();

} // namespace velaron
