#pragma once

#include <QWidget>

namespace velaron {

// The program's one window. Its size is fixed; closing it ends the process at once, even with the update
// run blocked in a transfer (the worker is not joined and no static destructor runs against it).
class HostWindow final : public QWidget {
public:
    HostWindow();

    static constexpr int kWidth = 600;
    static constexpr int kHeight = 660;

protected:
    void closeEvent(QCloseEvent* event) override;
};

} // namespace velaron
