#pragma once

#include <QScrollBar>

class QAbstractScrollArea;

namespace velaron {

// A thin scroll bar in the theme (dark track, cyan handle) laid over the right edge of a scroll area's
// content, so it takes no width from the layout: content that grows past the area neither narrows nor moves
// anything. It follows the area's own vertical bar, which stays hidden and keeps doing the scrolling (wheel,
// keys).
class OverlayScrollBar final : public QScrollBar {
    Q_OBJECT
public:
    explicit OverlayScrollBar(QAbstractScrollArea& area);

    static constexpr int kWidth = 6;
    static constexpr QRgb kTrack = 0xB4252C3D;  // track navy, a little see-through
    static constexpr QRgb kHandle = 0xCC00E5FF; // accent cyan

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void follow(int minimum, int maximum);
    void place();

    QAbstractScrollArea& area_;
};

} // namespace velaron
