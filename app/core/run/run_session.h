#pragma once

#include "core/run/screen.h"
#include "core/run/session_options.h"

#include <memory>
#include <string>

namespace velaron {

class DirectoryProvider;

// What the window holds of the run: the session seen from outside the engine. The window is drawn before the
// engine (TLS, transfers, archives) is loaded, so it reaches the session only through this.
class RunSession {
public:
    virtual ~RunSession() = default;

    // Either may happen from any thread at any time.
    virtual void attachScreen(std::shared_ptr<Screen> screen) = 0;
    virtual void detachScreen() = 0;
    // The one run per start. Returns only when the process goes on living (no screen, or the screen went away).
    virtual void startUpdateProcess() = 0;
    // A line of the session log.
    virtual void log(const std::string& line) = 0;
};

// A new session over the host's work-directory service, which it keeps alive.
std::shared_ptr<RunSession> openRunSession(std::shared_ptr<DirectoryProvider> directories, SessionOptions options);

} // namespace velaron
