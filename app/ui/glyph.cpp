#include "ui/glyph.h"

#include <QPainter>

namespace velaron {

// Material's outlined open folder, in its 24-unit design grid.
QPainterPath openFolderGlyph() {
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.moveTo(4, 4);
    path.lineTo(10, 4);
    path.lineTo(12, 6);
    path.lineTo(20, 6);
    path.quadTo(22, 6, 22, 8);
    path.lineTo(22, 18);
    path.quadTo(22, 20, 20, 20);
    path.lineTo(4, 20);
    path.quadTo(2, 20, 2, 18);
    path.lineTo(2, 6);
    path.quadTo(2, 4, 4, 4);
    path.closeSubpath();
    path.addRect(4, 8, 16, 10);
    return path;
}

// Material's outlined error: a ring with an exclamation mark, in its 24-unit design grid.
QPainterPath errorOutlineGlyph() {
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addEllipse(QPointF(12, 12), 10, 10);
    path.addEllipse(QPointF(12, 12), 8, 8);
    path.addRect(11, 7, 2, 6);
    path.addRect(11, 15, 2, 2);
    return path;
}

void paintGlyph(QPainter& painter, const QPainterPath& glyph, const QRectF& box, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    painter.scale(box.width() / 24.0, box.height() / 24.0);
    painter.fillPath(glyph, color);
    painter.restore();
}

} // namespace velaron
