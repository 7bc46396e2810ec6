#include "ui/widgets/cyber_progress_bar.h"

#include "ui/style/animation.h"
#include "ui/style/paint_by_rects.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace velaron {

namespace {

constexpr qreal kRadius = 3;
constexpr qreal kShadowBlur = 10;
constexpr QRgb kFillStart = 0xFF00B8CC;
constexpr QRgb kFillEnd = 0xFF69FF47;

QPainterPath roundedRect(const QRectF& rect) {
    QPainterPath path;
    path.addRoundedRect(rect, kRadius, kRadius);
    return path;
}

} // namespace

CyberProgressBar::CyberProgressBar(QWidget* parent)
    : QWidget(parent), percentageHeight_(std::ceil(QFontMetricsF(percentageStyle_.font).height())) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CyberProgressBar::setProgress(double progress) {
    if (progress == progress_) {
        return;
    }
    const int before = percent();
    progress_ = progress;
    update();
    // A screen reader hears the value the percentage shows, not every step of a download.
    if (percent() != before && QAccessible::isActive()) {
        QAccessibleValueChangeEvent changed(this, percent());
        QAccessible::updateAccessibility(&changed);
    }
}

int CyberProgressBar::percent() const {
    const double cut = std::isfinite(progress_) ? std::trunc(progress_ * 100) : 0.0;
    return static_cast<int>(std::clamp(cut, 0.0, 100.0));
}

void CyberProgressBar::setShimmer(double shimmer) {
    if (shimmer == shimmer_) {
        return;
    }
    shimmer_ = shimmer;
    if (shimmerShown_ && highlightVisible()) {
        update(highlightRect().toAlignedRect().adjusted(-1, 0, 1, 0));
    }
}

void CyberProgressBar::followShimmer(const AnimationController& shimmer) {
    setShimmer(shimmer.value());
    connect(&shimmer, &AnimationController::valueChanged, this, &CyberProgressBar::setShimmer);
}

void CyberProgressBar::setShimmerShown(bool shown) {
    if (shown == shimmerShown_) {
        return;
    }
    shimmerShown_ = shown;
    if (highlightVisible()) {
        update(highlightRect().toAlignedRect().adjusted(-1, 0, 1, 0));
    }
}

QString CyberProgressBar::percentageText() const {
    // Cut towards zero: 0.999 is still 99%.
    const double percent = std::isfinite(progress_) ? std::trunc(progress_ * 100) : 0.0;
    return QString::number(static_cast<long long>(percent)) + QStringLiteral("%");
}

QRectF CyberProgressBar::barRect() const {
    const QRectF box = contentsRect();
    const qreal columnWidth = std::min<qreal>(kMaxWidth, box.width());
    return {box.left() + (box.width() - columnWidth) / 2, box.top() + percentageHeight() + kGapBelowPercentage,
            columnWidth, kBarHeight};
}

double CyberProgressBar::fillWidth() const {
    const double fraction = std::isfinite(progress_) ? std::clamp(progress_, 0.0, 1.0) : 0.0;
    return barRect().width() * fraction;
}

QList<QColor> CyberProgressBar::fillColors() const {
    QList<QColor> colors{argb(kFillStart), argb(palette::accentCyan)};
    if (progress_ > 0.9) {
        colors.append(argb(kFillEnd));
    }
    return colors;
}

bool CyberProgressBar::highlightVisible() const {
    return progress_ > 0.01 && progress_ < 0.99;
}

QRectF CyberProgressBar::highlightRect() const {
    const QRectF bar = barRect();
    const double fill = fillWidth();
    const double strip = fill * 0.12;
    return {bar.left() + fill - strip, bar.top(), strip, bar.height()};
}

QSize CyberProgressBar::sizeHint() const {
    const QMargins margins = contentsMargins();
    return QSize(kMaxWidth, static_cast<int>(percentageHeight()) + kGapBelowPercentage + kBarHeight + kShadowRoom)
        .grownBy(margins);
}

QSize CyberProgressBar::minimumSizeHint() const {
    return {contentsMargins().left() + contentsMargins().right(), sizeHint().height()};
}

void CyberProgressBar::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bar = barRect();

    // The shimmer repaints only its strip; laying out the percentage for it would be wasted.
    const QRectF text(bar.left(), contentsRect().top(), bar.width(), percentageHeight());
    if (event->rect().intersects(text.toAlignedRect())) {
        painter.setFont(percentageStyle_.font);
        painter.setPen(percentageStyle_.color);
        painter.drawText(text, Qt::AlignRight | Qt::AlignTop, percentageText());
    }

    const QImage& still = stillPicture();
    paintByRects(painter, event->region(), [&](const QRect&) { painter.drawImage(QPoint(0, 0), still); });

    if (shimmerShown_ && fillWidth() > 0 && highlightVisible()) {
        const QRectF strip = highlightRect();
        QLinearGradient shine(strip.topLeft(), strip.topRight());
        QColor clear(Qt::white);
        clear.setAlphaF(0);
        QColor bright(Qt::white);
        bright.setAlphaF(std::clamp(shimmer_ * 0.4, 0.0, 1.0));
        shine.setColorAt(0.0, clear);
        shine.setColorAt(0.5, bright);
        shine.setColorAt(1.0, clear);
        painter.fillPath(roundedRect(strip), shine);
    }
}

// The track, the fill and its glow change only with the progress and the size; the shimmer moves over them
// on every frame.
const QImage& CyberProgressBar::stillPicture() const {
    const qreal ratio = devicePixelRatioF();
    if (still_.size() == size() * ratio && stillProgress_ == progress_) {
        return still_;
    }
    still_ = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    still_.setDevicePixelRatio(ratio);
    still_.fill(Qt::transparent);
    stillProgress_ = progress_;
    QPainter painter(&still_);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bar = barRect();
    painter.fillPath(roundedRect(bar), argb(palette::trackNavy));

    const double fill = fillWidth();
    if (fill <= 0) {
        return still_;
    }
    const QRectF fillRect(bar.left(), bar.top(), fill, bar.height());
    QColor glow = argb(palette::accentCyan);
    glow.setAlphaF(0.5);
    const Shadow shadow = makeShadow(roundedRect(QRectF(0, 0, fill, bar.height())), kShadowBlur, glow);
    painter.save();
    painter.translate(fillRect.topLeft());
    shadow.paint(painter);
    painter.restore();

    const QList<QColor> colors = fillColors();
    QLinearGradient gradient(fillRect.topLeft(), fillRect.topRight());
    for (qsizetype i = 0; i < colors.size(); ++i) {
        gradient.setColorAt(static_cast<qreal>(i) / (colors.size() - 1), colors[i]);
    }
    painter.fillPath(roundedRect(fillRect), gradient);
    return still_;
}

} // namespace velaron
