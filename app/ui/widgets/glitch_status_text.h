#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

namespace velaron {

// The status line: one centred paragraph, at most 480 wide, wrapping when longer. The widget takes the full
// width it is given and centres the paragraph in it; its height follows the wrapped status. A screen reader
// reads the status, never a scramble frame, and hears each new status once.
class GlitchStatusText : public QWidget {
    Q_OBJECT
public:
    explicit GlitchStatusText(QWidget* parent = nullptr);

    // A new status, shown at once.
    void setText(const QString& text);
    // A new status whose scramble is about to run: the line is laid out for it and a screen reader is told,
    // while the screen keeps showing what it shows until the first frame.
    void setStatus(const QString& status);
    // One frame of the scramble: only what is drawn changes, never the layout or what a screen reader reads.
    void showFrame(const QString& frame);

    // What is drawn, and the status a screen reader reads.
    const QString& text() const { return text_; }
    const QString& status() const { return status_; }

    // The text of each laid-out line at the current width; line feeds end a line and are not part of it.
    QStringList lines() const;
    // Where the paragraph is laid out for the current width.
    QRect paragraphRect() const;

    static constexpr int kMaxWidth = 480;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QString status_;
};

} // namespace velaron
