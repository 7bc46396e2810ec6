#pragma once

#include "ui/style/theme.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <algorithm>

namespace velaron {

// The error dialog's message as plain text, unshortened: lines break at blanks, inside a word that is wider
// than the line (a 64-character digest, an address), and at every line feed. Its height follows its width, so
// the scroll area around it scrolls when the text is taller than the dialog. A drag selects part of it (a
// double click one word) to be copied into a ticket.
class DialogMessage final : public QWidget {
    Q_OBJECT
public:
    DialogMessage(const QString& text, TextStyle style, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    // The text of each laid-out line at `width`, in order; line feeds are not part of a line.
    QStringList lines(int width) const;
    // Room kept free at the right of every line (where a scroll bar lies over the text).
    void setRightInset(int inset);
    int rightInset() const { return rightInset_; }

    // The selection, as offsets into text() (start <= end; equal when nothing is selected).
    int selectionStart() const { return std::min(anchor_, cursor_); }
    int selectionEnd() const { return std::max(anchor_, cursor_); }
    bool hasSelection() const { return anchor_ != cursor_; }
    void setSelection(int start, int end);
    QString selectedText() const;
    // Puts the selection, or the whole message when nothing is selected, on the clipboard.
    void copy() const;
    // The offset of the character boundary nearest to a point of the widget.
    int offsetAt(QPointF point) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void selectionChanged();
    int lineWidth(int width) const;

    QString text_;
    TextStyle style_;
    int rightInset_ = 0;
    int anchor_ = 0;
    int cursor_ = 0;
};

} // namespace velaron
