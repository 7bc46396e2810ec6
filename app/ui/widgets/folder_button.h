#pragma once

#include <QWidget>

namespace velaron {

// The open-folder button of the log row: a click, or Return or Space while it has the keyboard focus.
class FolderButton : public QWidget {
    Q_OBJECT
public:
    explicit FolderButton(QWidget* parent = nullptr);

    static constexpr int kIconSize = 14;
    static constexpr int kPadding = 4;
    static inline const QString kToolTip = QStringLiteral("Finder'da aç");

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Whether the focus ring is drawn: the keyboard brought the focus here.
    bool focusRingVisible() const { return hasFocus() && focusRing_; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool pressed_ = false;
    bool hovered_ = false;
    bool focusRing_ = false;
};

} // namespace velaron
