#pragma once

#include <QMargins>
#include <QWidget>

namespace velaron {

// Lets a widget draw past the box the layout gives it, so its glow fades out over its neighbours and only the
// scroll view clips it. The slot stands in the layout with the content's size less `overhang`; the content
// (a sibling put under every sibling made before it, blind to the mouse) covers the slot's box grown by `overhang`.
class OverhangSlot final : public QWidget {
    Q_OBJECT
public:
    OverhangSlot(QWidget* content, QMargins overhang, QWidget* parent);

    QWidget* content() const { return content_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QWidget* content_;
    QMargins overhang_;
};

} // namespace velaron
