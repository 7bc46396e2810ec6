/*
 * A small icon button built on raw mouse events. A left press sets pressed_; the release clears it
 * and emits clicked only when the pointer is still inside. Hover and press change nothing but the
 * ink painted behind the glyph.
 */
#include "ui/folder_button.h"

#include "ui/glyph.h"
#include "ui/theme.h"

#include <QMouseEvent>
#include <QPainter>

namespace velaron {

FolderButton::FolderButton(QWidget* parent) : QWidget(parent) {
    setToolTip(kToolTip);
    setStyleSheet(toolTipStyleSheet());
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize FolderButton::sizeHint() const {
    return {kIconSize + 2 * kPadding, kIconSize + 2 * kPadding};
}

void FolderButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hovered_ || pressed_) {
        QColor ink = argb(palette::accentCyan);
        // Press wins over hover and doubles the ink from 8 to 16 percent.
        ink.setAlphaF(pressed_ ? 0.16 : 0.08);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    paintGlyph(painter, openFolderGlyph(), QRectF(kPadding, kPadding, kIconSize, kIconSize), argb(palette::accentCyan));
}

void FolderButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pressed_ = true;
    update();
}

void FolderButton::mouseReleaseEvent(QMouseEvent* event) {
    // A release with no left press begun here goes to the base class, so clicked needs a full
    // press and release.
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
