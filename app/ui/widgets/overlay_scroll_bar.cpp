#include "ui/widgets/overlay_scroll_bar.h"

#include "ui/style/theme.h"

#include <QAbstractScrollArea>
#include <QEvent>

namespace velaron {

namespace {

QString css(QRgb value) {
    const QColor c = argb(value);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// The dark track and the cyan handle, as a style sheet.
QString barLook() {
    return QStringLiteral("QScrollBar:vertical { background: %1; width: %2px; margin: 0; border: none;"
                          " border-radius: %3px; }"
                          "QScrollBar::handle:vertical { background: %4; border-radius: %3px;"
                          " min-height: 24px; }"
                          "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: "
                          "none; background: none; }"
                          "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
        .arg(css(OverlayScrollBar::kTrack))
        .arg(OverlayScrollBar::kWidth)
        .arg(OverlayScrollBar::kWidth / 2)
        .arg(css(OverlayScrollBar::kHandle));
}

} // namespace

OverlayScrollBar::OverlayScrollBar(QAbstractScrollArea& area) : QScrollBar(Qt::Vertical, &area), area_(area) {
    setObjectName(QStringLiteral("overlayScrollBar"));
    setFocusPolicy(Qt::NoFocus);
    QScrollBar* own = area.verticalScrollBar();
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(own, &QScrollBar::rangeChanged, this, &OverlayScrollBar::follow);
    connect(own, &QScrollBar::valueChanged, this, &QScrollBar::setValue);
    connect(this, &QScrollBar::valueChanged, own, &QScrollBar::setValue);
    area.installEventFilter(this);
    follow(own->minimum(), own->maximum());
}

void OverlayScrollBar::follow(int minimum, int maximum) {
    const QScrollBar* own = area_.verticalScrollBar();
    setRange(minimum, maximum);
    setPageStep(own->pageStep());
    setSingleStep(own->singleStep());
    setValue(own->value());
    place();
    setVisible(maximum > minimum);
    // The area sets its page step after the range; take it once that is done.
    QMetaObject::invokeMethod(
        this, [this] { setPageStep(area_.verticalScrollBar()->pageStep()); }, Qt::QueuedConnection);
}

void OverlayScrollBar::place() {
    // The area's frame, not its viewport: a filter sees the resize before the viewport follows it.
    const QRect view = area_.contentsRect();
    setGeometry(view.right() + 1 - kWidth, view.top(), kWidth, view.height());
    raise();
}

void OverlayScrollBar::showEvent(QShowEvent* event) {
    // Its look, once it is first shown: a style sheet costs the window's first frame, and the bar shows only when
    // the content outgrows the window.
    if (styleSheet().isEmpty())
        setStyleSheet(barLook());
    QScrollBar::showEvent(event);
}

bool OverlayScrollBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &area_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        place();
    return QScrollBar::eventFilter(watched, event);
}

} // namespace velaron
