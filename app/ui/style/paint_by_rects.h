#pragma once

#include <QPainter>
#include <QRegion>

namespace velaron {

// Paints a region one rectangle at a time, each under a plain rectangular clip. Under a clip of several
// rectangles Qt blends span by span and hands tall areas to its thread pool, which costs far more per frame
// than the pixels; under one rectangle every image draw stays a plain blit.
template <typename Paint>
void paintByRects(QPainter& painter, const QRegion& region, Paint&& paint) {
    for (const QRect& rect : region) {
        painter.setClipRect(rect);
        paint(rect);
    }
    painter.setClipping(false);
}

} // namespace velaron
