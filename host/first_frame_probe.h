#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velaron {

// Start-up measurement (bench/startup): with VELARON_BENCH_FIRST_FRAME set, prints
// "first_frame_epoch_us: N" once the first paint of `window` has been flushed, and ends the process when the
// variable says "exit". Does nothing otherwise.
inline void watchFirstFrame(QWidget& window) {
    const char* mode = std::getenv("VELARON_BENCH_FIRST_FRAME");
    if (!mode)
        return;
    // Watches every widget of the window: an opaque child that covers it keeps the window itself from ever
    // being painted.
    struct Probe : QObject {
        QWidget* window = nullptr;
        bool quit = false;
        bool eventFilter(QObject* object, QEvent* event) override {
            if (event->type() == QEvent::Paint && object->isWidgetType() &&
                static_cast<QWidget*>(object)->window() == window) {
                QCoreApplication::instance()->removeEventFilter(this);
                QTimer::singleShot(0, [this] {
                    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count();
                    std::printf("first_frame_epoch_us: %lld\n", static_cast<long long>(us));
                    std::fflush(stdout);
                    if (quit)
                        std::_Exit(0);
                });
            }
            return QObject::eventFilter(object, event);
        }
    };
    static Probe probe; // lives as long as the process
    probe.window = &window;
    probe.quit = std::strcmp(mode, "exit") == 0;
    QCoreApplication::instance()->installEventFilter(&probe);
}

} // namespace velaron
