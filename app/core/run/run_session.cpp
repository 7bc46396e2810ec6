#include "core/run/run_session.h"

#include "core/housekeeping/directory_provider.h"
#include "core/run/update_session.h"

namespace velaron {

namespace {

// The session lives as long as its last user (the window or the worker) and keeps its directory service alive.
struct SessionHolder {
    SessionHolder(std::shared_ptr<DirectoryProvider> d, SessionOptions options)
        : directories(std::move(d)), session(*directories, std::move(options)) {}
    std::shared_ptr<DirectoryProvider> directories;
    UpdateSession session;
};

} // namespace

std::shared_ptr<RunSession> openRunSession(std::shared_ptr<DirectoryProvider> directories, SessionOptions options) {
    auto holder = std::make_shared<SessionHolder>(std::move(directories), std::move(options));
    return std::shared_ptr<RunSession>(holder, &holder->session);
}

} // namespace velaron
