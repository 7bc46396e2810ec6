#include "host_window.h"

#include "ui/screen/end_process.h"

#include <QCloseEvent>

namespace velaron {

HostWindow::HostWindow() {
    setFixedSize(kWidth, kHeight);
}

void HostWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    // Like the last window of an application that terminates with it: a normal end, code 0.
    endProcessNow(0);
}

} // namespace velaron
