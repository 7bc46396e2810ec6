/*
 * Turns the run's log lines, statuses and transfer counts into log entries, screen updates and the
 * outcome report, and decides when the instance lock is given up. One mutex guards the screen, the
 * displayed values and the run flag; calls into the screen are made after it is let go. It is not
 * recursive, so code that holds it must not call screen() or another getter that locks.
 */
#include "core/run/update_session.h"

#include "core/housekeeping/directory_provider.h"
#include "core/shown_text.h"

namespace velaron {

UpdateSession::UpdateSession(DirectoryProvider& directories, SessionOptions options)
    : directories_(directories), options_(std::move(options)) {
    if (!options_.executablePath)
        options_.executablePath = currentExecutablePath;
    if (!options_.proxies)
        options_.proxies = std::make_shared<EnvironmentProxyService>();
}

UpdateSession::~UpdateSession() {
    lock_.release();
    log_.flush();
    log_.close();
}

void UpdateSession::attachScreen(std::shared_ptr<Screen> screen) {
    std::lock_guard lock(mutex_);
    screen_ = std::move(screen);
}

void UpdateSession::detachScreen() {
    std::unique_lock lock(mutex_);
    // Cleared before the idle check, which would otherwise still see the screen and keep the
    // instance lock.
    screen_.reset();
    releaseIfIdle(lock);
}

bool UpdateSession::mounted() const {
    return screen() != nullptr;
}

std::shared_ptr<Screen> UpdateSession::screen() const {
    std::lock_guard lock(mutex_);
    return screen_;
}

// Nobody is left to end the process: it lives on, so another updater must be able to start.
void UpdateSession::releaseIfIdle(std::unique_lock<std::mutex>& held) {
    // Entered with the mutex held, so no screen can be attached between this test and the release.
    // On the early return the caller's lock object unlocks it.
    if (running_ || screen_)
        return;
    lock_.release();
    // The flush runs without the mutex, so readers such as progress() do not wait for it.
    held.unlock();
    log_.flush();
}

void UpdateSession::finishRun() {
    std::unique_lock lock(mutex_);
    running_ = false;
    releaseIfIdle(lock);
}

// Every line and status passes the scrubber on its way out: addresses lose their secrets, and a server's text
// cannot start a line of its own.
void UpdateSession::log(const std::string& line) {
    log_.write(loggable(line));
}

void UpdateSession::flush() {
    log_.flush();
}

void UpdateSession::downloaded(std::size_t bytes) {
    outcome_.downloaded(bytes);
}

void UpdateSession::patched(Component component) {
    outcome_.patched(component);
}

void UpdateSession::reportOutcome(const char* outcome, const std::string& error) {
    std::string lastStatus;
    {
        std::lock_guard lock(mutex_);
        lastStatus = lastStatus_;
    }
    outcome_.send(outcome, lastStatus, activeManifestUrl(), directories_, error);
}

void UpdateSession::status(const std::string& text, double progress) {
    showStatus(loggable(text), progress);
}

void UpdateSession::showStatus(const std::string& text, double progress) {
    log_.write(text);
    // Noted even without a screen, since the outcome report sends the last status; progress_ keeps
    // its old value in that case.
    noteStatus(text);
    auto s = screen();
    if (!s)
        return;
    {
        std::lock_guard lock(mutex_);
        progress_ = progress;
    }
    // `s` is this call's own reference, so the screen stays alive here even if another thread
    // detaches it now.
    s->setProgress(progress);
    s->runGlitch(text);
}

void UpdateSession::noteStatus(const std::string& text) {
    std::lock_guard lock(mutex_);
    lastStatus_ = text;
}

void UpdateSession::fileProgress(double value) {
    if (auto s = screen())
        s->setFileProgress(value);
}

void UpdateSession::fileBytes(std::int64_t received, std::int64_t total) {
    if (auto s = screen())
        s->setFileBytes(received, total);
}

void UpdateSession::openLog(const std::filesystem::path& workDir) {
    if (!log_.open(workDir))
        return;
    // Without a screen the log is open all the same, but logPath_ is left as it was.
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
    std::lock_guard lock(mutex_);
    return lock_.held();
}

} // namespace velaron
