#pragma once

#include "ui/theme.h"

#include <QString>
#include <QStringList>
#include <QWidget>

namespace velaron {

// The error dialog's message as plain text, unshortened: lines break at blanks, inside a word that is wider
// than the line (a 64-character digest, an address), and at every line feed. Its height follows its width, so
// the scroll area around it scrolls when the text is taller than the dialog.
class DialogMessage final : public QWidget {
    Q_OBJECT
public:
    DialogMessage(const QString& text, TextStyle style, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    // The text of each laid-out line at `width`, in order; line feeds are not part of a line.
    QStringList lines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    TextStyle style_;
};

} // namespace velaron
