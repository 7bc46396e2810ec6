/*
 * Draws a selectable plain-text message and answers how it breaks into lines at a given width.
 * Painting, hit testing, line listing and height measuring each build a fresh QTextLayout through
 * the same two helpers, so a click lands on the character that was drawn and the measured height
 * fits the painted text. The selection is an anchor and a cursor offset into text_; the mouse
 * handlers and setSelection() move them and then call selectionChanged(), which repaints and tells
 * the accessibility and clipboard sides.
 */
#include "ui/dialog/dialog_message.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace velaron {

namespace {

// QTextLayout breaks a paragraph only at the Unicode line separator, not at a line feed.
QString withLineSeparators(QString text) {
    // One character replaces one character, so offsets in the layout are also valid offsets into
    // text_.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

// Stacks the lines from y = 0 and returns their total height. createLine() gives an invalid line
// once the text is used up, which ends the loop.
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
    // The size policy has to carry the height-for-width flag as well: a resizable QScrollArea
    // looks there when its widget has no layout of its own.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCursor(Qt::IBeamCursor);
}

void DialogMessage::setRightInset(int inset) {
    if (inset == rightInset_)
        return;
    rightInset_ = inset;
    // The inset changes where lines break and so the height for the same width; the surroundings
    // have to ask again.
    updateGeometry();
    update();
}

int DialogMessage::lineWidth(int width) const {
    // Never below 1, so the layout keeps a positive width: a width of 10 with an inset of 12 gives
    // 1.
    return std::max(width - rightInset_, 1);
}

void DialogMessage::setSelection(int start, int end) {
    const int size = static_cast<int>(text_.size());
    // The ends may come in either order and out of range: (9, 4) on a text of 6 characters gives
    // anchor 6 and cursor 4, which reads as the selection 4 to 6.
    anchor_ = std::clamp(start, 0, size);
    cursor_ = std::clamp(end, 0, size);
    selectionChanged();
}

QString DialogMessage::selectedText() const {
    return text_.mid(selectionStart(), selectionEnd() - selectionStart());
}

void DialogMessage::copy() const {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(hasSelection() ? selectedText() : text_);
}

int DialogMessage::offsetAt(QPointF point) const {
    QTextLayout layout(withLineSeparators(text_), style_.font);
    layOut(layout, lineWidth(width()));
    if (layout.lineCount() == 0)
        return 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // A point above the text falls to the first line and one below it to the last, so a drag
        // beyond the edges still gives an offset.
        if (point.y() < line.y() + line.height() || i == layout.lineCount() - 1)
            return line.xToCursor(point.x());
    }
    return 0;
}

void DialogMessage::selectionChanged() {
    update();
    if (QAccessible::isActive()) {
        QAccessibleTextSelectionEvent changed(this, selectionStart(), selectionEnd());
        changed.setCursorPosition(cursor_);
        QAccessible::updateAccessibility(&changed);
    }
    // An X11 desktop pastes the selection with the middle button.
    if (hasSelection()) {
        // An empty selection does not get here, so a plain click leaves the desktop's earlier
        // middle-button text in place.
        if (QClipboard* clipboard = QGuiApplication::clipboard(); clipboard && clipboard->supportsSelection())
            clipboard->setText(selectedText(), QClipboard::Selection);
    }
}

void DialogMessage::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const int at = offsetAt(event->position());
    // Shift keeps the anchor and moves only the cursor, extending the selection from where it
    // began.
    if (event->modifiers() & Qt::ShiftModifier)
        cursor_ = at;
    else
        anchor_ = cursor_ = at;
    selectionChanged();
}

void DialogMessage::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    // The anchor stays where the press put it, so dragging backwards selects too.
    cursor_ = offsetAt(event->position());
    selectionChanged();
}

void DialogMessage::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseDoubleClickEvent(event);
    // The word under the pointer: a digest or an address is one word.
    const int at = offsetAt(event->position());
    // Grows both ways from the click until a blank or an end of the text. In "ab cd" with offset
    // 4, start steps back to 3 and end on to 5, selecting "cd". Between two blanks neither moves
    // and the selection is empty.
    int start = at;
    int end = at;
    const auto inWord = [this](int i) { return i >= 0 && i < text_.size() && !text_[i].isSpace(); };
    while (inWord(start - 1))
        --start;
    while (inWord(end))
        ++end;
    setSelection(start, end);
}

QStringList DialogMessage::lines(int width) const {
    const QString shown = withLineSeparators(text_);
    QTextLayout layout(shown, style_.font);
    layOut(layout, lineWidth(width));
    QStringList result;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // A line's textLength() counts the separator that ended it, hence the removal.
        QString part = shown.mid(line.textStart(), line.textLength());
        part.remove(QChar::LineSeparator);
        result << part;
    }
    return result;
}

int DialogMessage::heightForWidth(int width) const {
    QTextLayout layout(withLineSeparators(text_), style_.font);
    // Rounded up, so a fractional height does not cut off the last line.
    return static_cast<int>(std::ceil(layOut(layout, lineWidth(width))));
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
    layOut(layout, lineWidth(width()));
    QList<QTextLayout::FormatRange> selections;
    if (hasSelection()) {
        QTextLayout::FormatRange selected;
        selected.start = selectionStart();
        selected.length = selectionEnd() - selectionStart();
        selected.format.setBackground(argb(palette::focusCyan));
        // Black on the focus cyan: white reads at 2.3:1 there.
        selected.format.setForeground(argb(palette::black));
        selections << selected;
    }
    layout.draw(&painter, QPointF(0, 0), selections);
}

} // namespace velaron
