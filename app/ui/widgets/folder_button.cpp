#include "ui/widgets/folder_button.h"

#include "ui/style/glyph.h"
#include "ui/style/theme.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace velaron {

FolderButton::FolderButton(QWidget* parent) : QWidget(parent) {
    setToolTip(kToolTip);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Reached with Tab, not taken by a click.
    setFocusPolicy(Qt::TabFocus);
}

void FolderButton::showEvent(QShowEvent* event) {
    // The tooltip's look, once the button is first shown: a style sheet costs the window's first frame, which
    // shows no log row yet.
    if (styleSheet().isEmpty())
        setStyleSheet(toolTipStyleSheet());
    QWidget::showEvent(event);
}

QSize FolderButton::sizeHint() const {
    return {kIconSize + 2 * kPadding, kIconSize + 2 * kPadding};
}

void FolderButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hovered_ || pressed_) {
        QColor ink = argb(palette::accentCyan);
        ink.setAlphaF(pressed_ ? 0.16 : 0.08);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    paintGlyph(painter, openFolderGlyph(), QRectF(kPadding, kPadding, kIconSize, kIconSize), argb(palette::accentCyan));
    if (focusRingVisible())
        paintFocusRing(painter, QRectF(rect()), 4);
}

void FolderButton::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (!event->isAutoRepeat())
            emit clicked();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void FolderButton::focusInEvent(QFocusEvent* event) {
    focusRing_ = focusRingShown(event->reason(), focusRing_);
    update();
    QWidget::focusInEvent(event);
}

void FolderButton::focusOutEvent(QFocusEvent* event) {
    if (event->reason() != Qt::ActiveWindowFocusReason)
        focusRing_ = false;
    update();
    QWidget::focusOutEvent(event);
}

void FolderButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pressed_ = true;
    update();
}

void FolderButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_)
        return QWidget::mouseReleaseEvent(event);
    pressed_ = false;
    update();
    if (rect().contains(event->position().toPoint()))
        emit clicked();
}

void FolderButton::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void FolderButton::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

} // namespace velaron
