/*
 * Draws the outlined error glyph over its whole fixed-size square, so a parent only has to
 * position it.
 */
#include "ui/dialog/error_icon.h"

#include "ui/style/glyph.h"
#include "ui/style/theme.h"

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
