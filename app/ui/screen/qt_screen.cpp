#include "ui/screen/qt_screen.h"

#include "ui/screen/home_screen.h"

#include <QMetaObject>
#include <QString>

#include <utility>

namespace velaron {

namespace {

// Marks the dialog closed when the last holder lets go: after the dialog has gone, or when the posted call is
// dropped because the screen went away first.
template <class Sync>
class DialogClosed {
public:
    DialogClosed(std::shared_ptr<Sync> sync, std::shared_ptr<bool> closed)
        : sync_(std::move(sync)), closed_(std::move(closed)) {}
    DialogClosed(const DialogClosed&) = delete;
    DialogClosed& operator=(const DialogClosed&) = delete;
    ~DialogClosed() {
        {
            std::lock_guard lock(sync_->mutex);
            *closed_ = true;
        }
        sync_->changed.notify_all();
    }

private:
    std::shared_ptr<Sync> sync_;
    std::shared_ptr<bool> closed_;
};

} // namespace

QtScreen::QtScreen(HomeScreen& home) : home_(&home) {}

void QtScreen::detach() {
    {
        std::lock_guard lock(sync_->mutex);
        home_ = nullptr;
    }
    sync_->changed.notify_all();
}

template <class Call>
bool QtScreen::post(Call call) {
    std::lock_guard lock(sync_->mutex);
    if (home_ == nullptr)
        return false;
    HomeScreen* home = home_;
    // Queued with the screen as context: Qt drops the call if the screen is deleted before it runs.
    QMetaObject::invokeMethod(
        home,
        [home, call = std::move(call)]() mutable {
            if (home->mounted())
                call(*home);
        },
        Qt::QueuedConnection);
    return true;
}

void QtScreen::setProgress(double progress) {
    post([progress](HomeScreen& home) { home.setProgress(progress); });
}

void QtScreen::runGlitch(const std::string& text) {
    post([text = QString::fromStdString(text)](HomeScreen& home) { home.runGlitch(text); });
}

void QtScreen::setFileProgress(double progress) {
    fileProgress_->value.store(progress);
    if (fileProgress_->queued.exchange(true))
        return;
    const bool posted = post([latest = fileProgress_](HomeScreen& home) {
        latest->queued.store(false); // before reading, so a newer value posts again
        home.setFileProgress(latest->value.load());
    });
    if (!posted)
        fileProgress_->queued.store(false);
}

void QtScreen::setFileBytes(std::int64_t received, std::int64_t total) {
    {
        std::lock_guard lock(fileBytes_->mutex);
        fileBytes_->received = received;
        fileBytes_->total = total;
        if (std::exchange(fileBytes_->queued, true))
            return;
    }
    const bool posted = post([latest = fileBytes_](HomeScreen& home) {
        std::unique_lock lock(latest->mutex);
        latest->queued = false; // before reading, so a newer value posts again
        const std::int64_t received = latest->received;
        const std::int64_t total = latest->total;
        lock.unlock();
        home.setFileBytes(received, total);
    });
    if (!posted) {
        std::lock_guard lock(fileBytes_->mutex);
        fileBytes_->queued = false;
    }
}

void QtScreen::setLogPath(const std::string& path) {
    post([path = QString::fromStdString(path)](HomeScreen& home) { home.setLogPath(path); });
}

void QtScreen::showErrorDialog(const std::string& text) {
    auto closed = std::make_shared<bool>(false);
    {
        auto guard = std::make_shared<DialogClosed<Sync>>(sync_, closed);
        post([guard, message = QString::fromStdString(text)](HomeScreen& home) mutable {
            home.showErrorDialog(message, [guard = std::move(guard)]() mutable { guard.reset(); });
        });
    }
    std::unique_lock lock(sync_->mutex);
    sync_->changed.wait(lock, [&] { return *closed || home_ == nullptr; });
}

void QtScreen::exitProcess(int code) {
    post([code](HomeScreen& home) { home.exitProcess(code); });
}

} // namespace velaron
