#pragma once

#include <QWidget>

namespace velaron {

// The error dialog's title icon: Material's outlined error (a ring with an exclamation mark) in 0xFFFF5370.
class ErrorIcon final : public QWidget {
    Q_OBJECT
public:
    explicit ErrorIcon(QWidget* parent = nullptr);

    static constexpr int kSize = 22;
    static constexpr QRgb kColor = 0xFFFF5370;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace velaron
