// A bare Qt window of the updater's size: the reference for the start-up and idle benchmarks.
// With VELARON_BENCH_FIRST_FRAME set it prints when its first frame was painted (and quits if it says "exit").
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "first_frame_probe.h" // from host/

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("bare");
    window.resize(520, 720);
    velaron::watchFirstFrame(window);
    window.show();
    return app.exec();
}
