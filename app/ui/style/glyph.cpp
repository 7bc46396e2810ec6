#include "ui/style/glyph.h"

#include <QPainter>
#include <QPainterPathStroker>

namespace velaron {

// An outlined open folder in the 24-unit grid: the back with its tab, and the front flap tipped forward.
QPainterPath openFolderGlyph() {
    QPainterPath back;
    back.moveTo(3, 18.5);
    back.lineTo(3, 6);
    back.quadTo(3, 5, 4, 5);
    back.lineTo(9.5, 5);
    back.lineTo(11.5, 7);
    back.lineTo(19, 7);
    back.quadTo(20, 7, 20, 8);
    back.lineTo(20, 10);
    QPainterPath flap;
    flap.moveTo(3, 19);
    flap.lineTo(6.5, 10.5);
    flap.lineTo(22.5, 10.5);
    flap.lineTo(19, 19);
    flap.closeSubpath();
    QPainterPathStroker pen;
    pen.setWidth(2);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    QPainterPath outline = pen.createStroke(back).united(pen.createStroke(flap)).simplified();
    outline.setFillRule(Qt::WindingFill);
    return outline;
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
