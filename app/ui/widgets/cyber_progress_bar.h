#pragma once

#include "ui/style/theme.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>

namespace velaron {

class AnimationController;

// The overall progress: the percentage (cut, not rounded) above a 6-high bar with a gradient fill, a cyan
// glow and a shimmering highlight at the fill's leading edge. The bar column is at most 480 wide and centred
// in the widget; the widget's bottom kShadowRoom pixels only hold the fill's glow, so the gap below it on
// the screen is shortened by that much.
class CyberProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit CyberProgressBar(QWidget* parent = nullptr);

    void setProgress(double progress);
    double progress() const { return progress_; }

    // The shimmer controller's raw value, 0 to 1.
    void setShimmer(double shimmer);
    double shimmer() const { return shimmer_; }
    // Follows the controller: each of its ticks repaints only this bar.
    void followShimmer(const AnimationController& shimmer);
    // Without the shimmer (reduced motion) the bar shows no highlight and only moves with the progress.
    void setShimmerShown(bool shown);
    bool shimmerShown() const { return shimmerShown_; }

    // The percentage as a screen reader reads it: cut like the text, within 0 to 100.
    int percent() const;

    // What is drawn, for the current size.
    QString percentageText() const;
    QRectF barRect() const;
    double fillWidth() const;
    QList<QColor> fillColors() const;
    bool highlightVisible() const;
    QRectF highlightRect() const;

    static constexpr int kMaxWidth = 480;
    static constexpr int kBarHeight = 6;
    static constexpr int kGapBelowPercentage = 6;
    static constexpr int kShadowRoom = 12;
    // How far the fill's glow reaches past the bar (blur radius 10: three sigma); the screen lets the bar
    // overhang its neighbours by this much.
    static constexpr int kGlowReach = 20;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal percentageHeight() const { return percentageHeight_; }

    // The percentage's style and line height, fixed for the widget's life: the shimmer asks for the bar's
    // place on every frame.
    const TextStyle percentageStyle_ = overallPercentageStyle();
    const qreal percentageHeight_;
    double progress_ = 0.0;
    double shimmer_ = 0.0;
    bool shimmerShown_ = true;
    const QImage& stillPicture() const;
    mutable QImage still_;
    mutable double stillProgress_ = -1;
};

} // namespace velaron
