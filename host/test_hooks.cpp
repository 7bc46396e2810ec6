/*
 * Turns environment variables into timers on the shown window, so a test can drive and picture the
 * program from outside. Installing the hooks only schedules work and returns; the pictures, the
 * click and the close happen later, inside the event loop that main starts afterwards. The timers'
 * callbacks have the window as their context object, so none runs once it is destroyed. The dialog
 * and the awaited file are found by polling, since neither announces itself here.
 */
#include "test_hooks.h"

#include "ui/dialog/error_dialog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <optional>

namespace velaron {

namespace {

constexpr int kPollMs = 20;

// A variable set to the empty string counts as unset.
std::optional<QString> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return QString::fromLocal8Bit(value);
}

// Falls back when the variable is unset or not a whole number: with a fallback of 2000, "250"
// gives 250 and "2s" gives 2000.
int milliseconds(const char* name, int fallback) {
    const auto text = variable(name);
    bool ok = false;
    const int value = text ? text->toInt(&ok) : fallback;
    return ok || !text ? value : fallback;
}

// What the screen shows: the window system's picture where it has one, else the window's own rendering.
void saveScreenshot(QWidget& window, const QString& file) {
    QPixmap picture;
    if (QScreen* screen = window.screen())
        picture = screen->grabWindow(window.winId());
    if (picture.isNull())
        picture = window.grab();
    picture.save(file, "PNG");
}

// A press and a release delivered to the window at the widget's centre, so they take the same path as a
// real click (the dialog's barrier included).
void clickThroughWindow(QWidget& window, QWidget& target) {
    QWindow* handle = window.windowHandle();
    const QPointF local = target.mapTo(&window, target.rect().center());
    const QPointF global = window.mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // Without a native window there is nothing to send the events to, so the button is clicked
    // directly; the cast requires `target` to be a QPushButton.
    if (handle != nullptr) {
        QCoreApplication::sendEvent(handle, &press);
        QCoreApplication::sendEvent(handle, &release);
    } else {
        static_cast<QPushButton&>(target).click();
    }
}

void watchForDialog(QWidget& window, int delayMs) {
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, delayMs] {
        auto* dialog = window.findChild<ErrorDialog*>();
        if (dialog == nullptr || !dialog->isVisible())
            return;
        // Stopped before the delay starts, so later ticks cannot schedule a second click.
        poll->stop();
        QTimer::singleShot(delayMs, &window, [&window] {
            // Looked up again because the dialog may have gone during the delay.
            auto* shown = window.findChild<ErrorDialog*>();
            if (shown == nullptr)
                return;
            if (const auto file = variable("VELARON_TEST_DIALOG_SCREENSHOT"))
                saveScreenshot(window, *file);
            clickThroughWindow(window, *shown->exitButton());
        });
    });
    poll->start(kPollMs);
}

void closeWhenExists(QWidget& window, const QString& file) {
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, file] {
        // The timer is not stopped here: closing HostWindow ends the process.
        if (QFileInfo::exists(file))
            window.close();
    });
    poll->start(kPollMs);
}

// Eleven pictures a tenth of a second apart: one second of what the window shows.
void saveFrames(QWidget& window, const QString& prefix, int startMs) {
    constexpr int kFrames = 11;
    constexpr int kGapMs = 100;
    for (int i = 0; i < kFrames; ++i) {
        // Each delay counts from the same moment, so lateness does not add up: with a start of
        // 1500, picture 10 is due at 2500 ms.
        QTimer::singleShot(startMs + i * kGapMs, Qt::PreciseTimer, &window, [&window, prefix, i] {
            saveScreenshot(window, QStringLiteral("%1-%2.png").arg(prefix).arg(i, 2, 10, QLatin1Char('0')));
        });
    }
}

} // namespace

void installTestHooks(QWidget& window) {
    if (const auto prefix = variable("VELARON_TEST_FRAMES"))
        saveFrames(window, *prefix, milliseconds("VELARON_TEST_FRAMES_MS", 1500));
    if (const auto file = variable("VELARON_TEST_SCREENSHOT")) {
        // The path is copied into the callback, which runs after the local `file` is gone.
        QTimer::singleShot(milliseconds("VELARON_TEST_SCREENSHOT_MS", 2000), &window,
                           [&window, file = *file] { saveScreenshot(window, file); });
    }
    if (variable("VELARON_TEST_AUTOCLICK_EXIT_MS"))
        watchForDialog(window, milliseconds("VELARON_TEST_AUTOCLICK_EXIT_MS", 0));
    if (const auto file = variable("VELARON_TEST_CLOSE_WHEN_EXISTS"))
        closeWhenExists(window, *file);
}

} // namespace velaron
