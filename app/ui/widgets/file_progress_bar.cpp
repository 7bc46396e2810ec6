#include "ui/widgets/file_progress_bar.h"

#include "ui/style/theme.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace velaron {

namespace {

constexpr QRgb kTrack = 0x1AFFFFFF;
constexpr QRgb kAmber = 0xFFFFD740;
constexpr qreal kClipRadius = 2;

qreal captionHeight() {
    return std::ceil(QFontMetricsF(fileProgressCaptionStyle().font).height());
}

} // namespace

FileProgressBar::FileProgressBar(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FileProgressBar::setProgress(double progress) {
    if (progress == progress_) {
        return;
    }
    const double before = percent();
    progress_ = progress;
    update();
    if (percent() != before && QAccessible::isActive()) {
        QAccessibleValueChangeEvent changed(this, percent());
        QAccessible::updateAccessibility(&changed);
    }
}

double FileProgressBar::percent() const {
    const double fraction = std::isfinite(progress_) ? std::clamp(progress_, 0.0, 1.0) : 0.0;
    return std::round(fraction * 10'000) / 100;
}

double FileProgressBar::shownProgress(double fileProgress) {
    return fileProgress > 0 && fileProgress < 1 ? fileProgress : 0.0;
}

QString FileProgressBar::captionText() const {
    return QStringLiteral("Dosya İndirme: ") + QString::number(progress_ * 100, 'f', 2) + QStringLiteral("%");
}

QRectF FileProgressBar::barRect() const {
    return {0, captionHeight() + kGapBelowCaption, static_cast<qreal>(width()), kBarHeight};
}

double FileProgressBar::fillWidth() const {
    const double fraction = std::isfinite(progress_) ? std::clamp(progress_, 0.0, 1.0) : 0.0;
    return barRect().width() * fraction;
}

void FileProgressBar::setTransferText(const QString& text) {
    if (text == transferText_)
        return;
    transferText_ = text;
    update(transferTextRect().toAlignedRect());
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

QRectF FileProgressBar::transferTextRect() const {
    return {0, barRect().bottom() + kGapBelowBar, static_cast<qreal>(width()), captionHeight()};
}

int FileProgressBar::transferRoom() const {
    return kGapBelowBar + static_cast<int>(captionHeight());
}

QSize FileProgressBar::sizeHint() const {
    return {480, static_cast<int>(captionHeight()) + kGapBelowCaption + kBarHeight + transferRoom()};
}

QSize FileProgressBar::minimumSizeHint() const {
    return {0, sizeHint().height()};
}

void FileProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const TextStyle caption = fileProgressCaptionStyle();
    painter.setFont(caption.font);
    painter.setPen(caption.color);
    painter.drawText(QRectF(0, 0, width(), captionHeight()), Qt::AlignLeft | Qt::AlignTop, captionText());
    if (!transferText_.isEmpty())
        painter.drawText(transferTextRect(), Qt::AlignLeft | Qt::AlignTop, transferText_);

    const QRectF bar = barRect();
    QPainterPath clip;
    clip.addRoundedRect(bar, kClipRadius, kClipRadius);
    painter.setClipPath(clip);
    painter.fillRect(bar, argb(kTrack));
    const double fill = fillWidth();
    if (fill > 0) {
        painter.fillRect(QRectF(bar.left(), bar.top(), fill, bar.height()), argb(kAmber));
    }
}

} // namespace velaron
