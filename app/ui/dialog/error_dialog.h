#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QKeyEvent;
class QLabel;
class QPushButton;
class QScrollArea;

namespace velaron {

class DialogMessage;
class OverlayScrollBar;

// The modal error dialog, drawn over the whole screen on a dimmed barrier. A click beside it and Escape do
// nothing; its one action (Return, keypad Enter, Space or a click) asks to leave (exitRequested). `done` runs
// when the dialog is destroyed.
class ErrorDialog : public QWidget {
    Q_OBJECT
public:
    ErrorDialog(const QString& message, std::function<void()> done, QWidget* parent);
    ~ErrorDialog() override;

    static inline const QString kTitle = QStringLiteral("Güncelleme Hatası");
    static inline const QString kExitLabel = QStringLiteral("ÇIKIŞ");

    const QString& message() const { return message_; }
    QPushButton* exitButton() const { return exitButton_; }
    // The message as laid out, and the area that scrolls it when it is taller than the panel.
    DialogMessage* messageView() const { return text_; }
    QScrollArea* messageArea() const { return content_; }
    OverlayScrollBar* scrollBar() const { return scrollBar_; }
    // Where the panel stands; worked out on layout, since text measuring is too dear for every frame.
    QRect panelRect() const { return panel_; }

signals:
    void exitRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // Return and keypad Enter press the action, the arrows and page keys scroll the message, the copy keys
    // copy it; true when the key was taken.
    bool handleKey(const QKeyEvent& event);
    QRect computePanelRect() const;
    // The height the message has inside `panel`.
    int contentHeight(const QRect& panel) const;
    void layoutPanel();

    QRect panel_;
    QString message_;
    std::function<void()> done_;
    QWidget* icon_;
    QLabel* title_;
    QScrollArea* content_;
    DialogMessage* text_;
    QPushButton* exitButton_;
    OverlayScrollBar* scrollBar_ = nullptr;
};

} // namespace velaron
