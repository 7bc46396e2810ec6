/*
 * Paints the error glyph over a fixed square, so a layout can place it by kSize alone.
 */
#include "ui/error_icon.h"

#include "ui/glyph.h"
#include "ui/theme.h"

#include <QPainter>

namespace velaron {

ErrorIcon::ErrorIcon(QWidget* parent) : QWidget(parent) {
    setFixedSize(kSize, kSize);
}

void ErrorIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintGlyph(painter, errorOutlineGlyph(), rect(), argb(kColor));
}

} // namespace velaron
