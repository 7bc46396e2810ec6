/*
 * Connects a run's reporting to its log and to a screen that may come and go meanwhile. A status
 * goes to the log first; then, if a screen is attached, the value is stored under the mutex and
 * passed to the screen after the mutex is released. The getters read the stored values under the
 * same mutex.
 */
#include "core/update_session.h"

#include "core/directory_provider.h"

namespace velaron {

UpdateSession::UpdateSession(DirectoryProvider& directories, SessionOptions options)
    : directories_(directories), options_(std::move(options)) {}

UpdateSession::~UpdateSession() {
    releaseInstanceLock();
    log_.flush();
    log_.close();
}

void UpdateSession::attachScreen(std::shared_ptr<Screen> screen) {
    std::lock_guard lock(mutex_);
    screen_ = std::move(screen);
}

void UpdateSession::detachScreen() {
    std::lock_guard lock(mutex_);
    screen_.reset();
}

bool UpdateSession::mounted() const {
    return screen() != nullptr;
}

// Hands out a shared copy, so a screen detached in the middle of a report stays alive until that
// report ends. Takes mutex_, which is not recursive: calling this with the mutex held would
// deadlock.
std::shared_ptr<Screen> UpdateSession::screen() const {
    std::lock_guard lock(mutex_);
    return screen_;
}

void UpdateSession::setStatus(const std::string& text, double progress) {
    writeLog(text);
    auto s = screen();
    if (!s)
        return;
    {
        // Without a screen progress_ keeps its old value. The lock ends before the screen calls,
        // so a screen that reads progress() from them does not block on itself.
        std::lock_guard lock(mutex_);
        progress_ = progress;
    }
    s->setProgress(progress);
    s->runGlitch(text);
}

void UpdateSession::setFileProgress(double value) {
    auto s = screen();
    if (!s)
        return;
    {
        std::lock_guard lock(mutex_);
        fileProgress_ = value;
    }
    s->setFileProgress(value);
}

void UpdateSession::writeLog(const std::string& message) {
    log_.write(message);
}

void UpdateSession::flushLog() {
    log_.flush();
}

std::filesystem::path UpdateSession::getWorkDir() {
    return directories_.applicationSupportDirectory();
}

void UpdateSession::openLog(const std::filesystem::path& workDir) {
    if (!log_.open(workDir))
        return;
    auto s = screen();
    if (!s)
        return;
    const auto path = log_.path();
    {
        std::lock_guard lock(mutex_);
        logPath_ = path;
    }
    s->setLogPath(path);
}

double UpdateSession::progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
}

double UpdateSession::fileProgress() const {
    std::lock_guard lock(mutex_);
    return fileProgress_;
}

std::string UpdateSession::logPath() const {
    std::lock_guard lock(mutex_);
    return logPath_;
}

std::vector<std::string> UpdateSession::manifestUrls() const {
    std::lock_guard lock(mutex_);
    return manifestUrls_;
}

std::string UpdateSession::activeManifestUrl() const {
    std::lock_guard lock(mutex_);
    return activeManifestUrl_;
}

bool UpdateSession::holdsInstanceLock() const {
    return lockFd_ >= 0;
}

} // namespace velaron
