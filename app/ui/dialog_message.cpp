/*
 * Wraps and draws a plain-text message whose height follows its width. Measuring, listing the
 * lines and painting each build a fresh QTextLayout and run it through the same helper, so the
 * height given to the surrounding layout matches what is painted. Nothing is cached: each call
 * lays out the whole text again.
 */
#include "ui/dialog_message.h"

#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace velaron {

namespace {

// QTextLayout breaks a paragraph only at the Unicode line separator, not at a line feed.
QString withLineSeparators(QString text) {
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

// Stacks the lines from y = 0 and returns the sum of their heights, so three lines of 18 give 54.
// createLine returns an invalid line once the text is used up, which ends the loop.
qreal layOut(QTextLayout& layout, qreal width) {
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

} // namespace

DialogMessage::DialogMessage(const QString& text, TextStyle style, QWidget* parent)
    : QWidget(parent), text_(text), style_(std::move(style)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QStringList DialogMessage::lines(int width) const {
    const QString shown = withLineSeparators(text_);
    QTextLayout layout(shown, style_.font);
    layOut(layout, std::max(width, 1));
    QStringList result;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        QString part = shown.mid(line.textStart(), line.textLength());
        part.remove(QChar::LineSeparator);
        result << part;
    }
    return result;
}

int DialogMessage::heightForWidth(int width) const {
    QTextLayout layout(withLineSeparators(text_), style_.font);
    // Rounded up, since a dropped fraction would clip the last line: 53.2 gives 54.
    return static_cast<int>(std::ceil(layOut(layout, std::max(width, 1))));
}

QSize DialogMessage::sizeHint() const {
    return {width(), heightForWidth(width())};
}

QSize DialogMessage::minimumSizeHint() const {
    return {0, 0};
}

void DialogMessage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(style_.color);
    QTextLayout layout(withLineSeparators(text_), style_.font);
    layOut(layout, std::max(width(), 1));
    layout.draw(&painter, QPointF(0, 0));
}

} // namespace velaron
