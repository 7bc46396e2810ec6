#pragma once

#include "core/run/run_session.h"
#include "core/run/settings_check.h"

#include <memory>
#include <string>

namespace velaron {

class DirectoryProvider;

// The engine library beside this one, loaded on first use (once per process, from any thread; concurrent
// callers wait for the one load). Throws UpdaterException with the reason when it cannot be loaded.
void loadEngineLibrary();

// A session made by the engine library, loading it first when needed.
std::shared_ptr<RunSession> openEngineSession(std::shared_ptr<DirectoryProvider> directories, SessionOptions options);

// The engine's --version text, loading it first when needed.
std::string engineVersionText();

// The settings check, run by the engine library (which holds the settings' readers), loading it first.
SettingsCheckResult checkSettingsInEngine(const SettingsCheckSetup& setup);

} // namespace velaron
