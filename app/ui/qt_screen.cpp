#include "ui/qt_screen.h"

#include "ui/home_screen.h"

#include <QMetaObject>
#include <QString>

#include <future>

namespace velaron {

namespace {

// Wakes the waiting worker when the last holder lets go: after the dialog has gone, or when the posted call
// is dropped because the screen went away first.
class DialogClosed {
public:
    DialogClosed() = default;
    DialogClosed(const DialogClosed&) = delete;
    DialogClosed& operator=(const DialogClosed&) = delete;
    ~DialogClosed() { closed_.set_value(); }
    std::future<void> future() { return closed_.get_future(); }

private:
    std::promise<void> closed_;
};

} // namespace

QtScreen::QtScreen(HomeScreen& home) : home_(&home) {}

void QtScreen::detach() {
    std::lock_guard lock(mutex_);
    home_ = nullptr;
}

template <class Call>
bool QtScreen::post(Call call) {
    std::lock_guard lock(mutex_);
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

void QtScreen::setLogPath(const std::string& path) {
    post([path = QString::fromStdString(path)](HomeScreen& home) { home.setLogPath(path); });
}

void QtScreen::showErrorDialog(const std::string& text) {
    std::future<void> closed;
    {
        auto guard = std::make_shared<DialogClosed>();
        closed = guard->future();
        post([guard, message = QString::fromStdString(text)](HomeScreen& home) mutable {
            home.showErrorDialog(message, [guard = std::move(guard)]() mutable { guard.reset(); });
        });
    }
    // Not mounted: the post was refused and the guard is already gone, so this returns at once.
    closed.wait();
}

void QtScreen::exitProcess(int code) {
    post([code](HomeScreen& home) { home.exitProcess(code); });
}

} // namespace velaron
