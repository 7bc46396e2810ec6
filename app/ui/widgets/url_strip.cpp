/*
 * Draws a clickable chip and centres it in a row. The mouse and focus handlers set the pressed,
 * hovered and focus ring flags and ask for a repaint, and paintEvent() reads them back. A
 * completed click or an activation key ends in activate(), which hands the address to the opener.
 * sizeHint() and paintEvent() build on the same padding, border and icon measures, so a change to
 * the layout must reach both.
 */
#include "ui/widgets/url_strip.h"

#include "ui/style/theme.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <utility>

namespace velaron {

namespace {

constexpr qreal kBorder = 1;
constexpr qreal kPaddingX = 10;
constexpr qreal kPaddingY = 5;
constexpr qreal kRadius = 6;
constexpr qreal kIconSize = 12;
constexpr qreal kIconGap = 5;

// A cloud outline on a 24-unit grid, scaled into rect.
void paintCloud(QPainter& painter, const QRectF& rect, const QColor& color) {
    QPainterPath base;
    base.addRoundedRect(QRectF(2.5, 11.5, 19, 8), 4, 4);
    QPainterPath crown;
    crown.addEllipse(QPointF(12.5, 10.5), 5.5, 5.5);
    QPainterPath left;
    left.addEllipse(QPointF(7.5, 13.5), 3.5, 3.5);
    // Uniting the three shapes removes the edges where they overlap, so the pen traces one outer
    // contour.
    QPainterPath cloud = base.united(crown).united(left).simplified();

    painter.save();
    painter.translate(rect.topLeft());
    // The pen scales along with the path: a 12-pixel icon halves the grid, so the 2-unit stroke
    // comes out 1 pixel wide.
    painter.scale(rect.width() / 24.0, rect.height() / 24.0);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(cloud);
    painter.restore();
}

} // namespace

UrlChip::UrlChip(QString label, QString url, UrlOpener opener, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), url_(std::move(url)), opener_(std::move(opener)) {
    // A layout neither stretches nor squeezes the chip, so sizeHint() decides its size.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // Reached with Tab, not taken by a click.
    setFocusPolicy(Qt::TabFocus);
}

void UrlChip::activate() {
    // The opener answers whether it opened the page; nobody waits for that or shows it.
    if (opener_) {
        opener_(url_);
    }
}

QSize UrlChip::sizeHint() const {
    const QFontMetricsF metrics(addressChipStyle().font);
    // An 80-pixel label gives 12 + 5 + 80 = 97, and 2 * (10 + 1) around it makes 119; rounding up
    // keeps a fractional width from cutting the label.
    const qreal contentWidth = kIconSize + kIconGap + metrics.horizontalAdvance(label_);
    const qreal contentHeight = std::max(kIconSize, metrics.height());
    return {static_cast<int>(std::ceil(contentWidth + 2 * (kPaddingX + kBorder))),
            static_cast<int>(std::ceil(contentHeight + 2 * (kPaddingY + kBorder)))};
}

void UrlChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // The fill reaches the outer edge; the 1-pixel border is drawn over it, inside the edge.
    QPainterPath outer;
    outer.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    QPainterPath inner;
    // The radius shrinks with the border, from 6 to 5, so the ring between the two paths stays
    // even around the corners.
    inner.addRoundedRect(QRectF(rect()).adjusted(kBorder, kBorder, -kBorder, -kBorder), kRadius - kBorder,
                         kRadius - kBorder);
    painter.fillPath(outer, argb(palette::panelBlack));
    painter.fillPath(outer.subtracted(inner), chipBorderColor());
    if (hovered_ || pressed_) {
        // Pressed wins over hovered, and the tint fills only the inner path, so the border keeps
        // its colour.
        painter.fillPath(inner, QColor(255, 255, 255, pressed_ ? 26 : 10));
    }

    const TextStyle style = addressChipStyle();
    const QRectF content = QRectF(rect()).adjusted(kPaddingX + kBorder, kPaddingY + kBorder, -(kPaddingX + kBorder),
                                                   -(kPaddingY + kBorder));
    const QRectF icon(content.left(), content.center().y() - kIconSize / 2, kIconSize, kIconSize);
    paintCloud(painter, icon, style.color);

    painter.setFont(style.font);
    painter.setPen(style.color);
    const QRectF text(icon.right() + kIconGap, content.top(), content.right() - icon.right() - kIconGap,
                      content.height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, label_);
    if (focusRingVisible()) {
        paintFocusRing(painter, QRectF(rect()), kRadius);
    }
}

void UrlChip::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // A held key opens the page once; its repeats are swallowed here and do not reach the
        // parent.
        if (!event->isAutoRepeat()) {
            activate();
        }
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void UrlChip::focusInEvent(QFocusEvent* event) {
    focusRing_ = focusRingShown(event->reason(), focusRing_);
    update();
    QWidget::focusInEvent(event);
}

void UrlChip::focusOutEvent(QFocusEvent* event) {
    // When the whole window loses activation the flag is kept, so focusInEvent() can pass it to
    // focusRingShown() on return; meanwhile hasFocus() hides the ring.
    if (event->reason() != Qt::ActiveWindowFocusReason) {
        focusRing_ = false;
    }
    update();
    QWidget::focusOutEvent(event);
}

void UrlChip::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        update();
    }
}

void UrlChip::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) {
        return;
    }
    pressed_ = false;
    update();
    // Releasing outside the chip cancels the click; the pressed look is cleared either way.
    if (rect().contains(event->position().toPoint())) {
        activate();
    }
}

void UrlChip::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void UrlChip::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

UrlStrip::UrlStrip(UrlOpener opener, QWidget* parent)
    : QWidget(parent), chip_(new UrlChip(kMakerDomain, kMakerUrl, std::move(opener), this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // Equal stretches on both sides share the spare width, which centres the fixed-size chip.
    row->addStretch(1);
    row->addWidget(chip_);
    row->addStretch(1);
}

} // namespace velaron
