#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace velaron {

// Outlined icons drawn from paths in the 24-unit design grid of Material's icon set.
QPainterPath openFolderGlyph();
QPainterPath errorOutlineGlyph();

// Fills `glyph` scaled from its 24-unit grid into `box`.
void paintGlyph(QPainter& painter, const QPainterPath& glyph, const QRectF& box, const QColor& color);

} // namespace velaron
