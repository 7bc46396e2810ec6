#pragma once

#include "ui/style/animation.h"
#include "ui/style/theme.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QRegion>
#include <QStringList>
#include <QTransform>
#include <QWidget>

#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class QPainter;
class QVariantAnimation;

namespace velaron {

// The logo list of the screen: asset paths below the folder that holds "assets".
inline const QStringList kLogoPaths = {QStringLiteral("assets/images/velaron_signer_446x278.png")};

// The soft cyan band that crosses the card; position -1 puts its centre on the top edge, +1 on the bottom.
class ScanLinePainter {
public:
    explicit ScanLinePainter(double position) : position(position) {}

    double position;

    void paint(QPainter& painter, const QSizeF& size) const;
    // True when old's position differs (NaN on either side counts as different).
    bool shouldRepaint(const ScanLinePainter& old) const { return !(old.position == position); }

    static constexpr double kHalfHeight = 14;
};

// What the card shows when the logo image cannot be loaded: a robot-arm outline and "Velaron" in cyan.
class LogoFallback {
public:
    static void paint(QPainter& painter, const QRectF& rect);
    static inline const QString kCaption = QStringLiteral("Velaron");
    static constexpr qreal kIconSize = 64;
    static constexpr qreal kGap = 8;
};

// The animated logo: a dark card with the logo image, a cyan halo and card glow that follow glow, a pulse,
// the entrance fade and scale, and the scan band. It keeps no animation of its own apart from the cross-fade
// between logo images; everything else is set from outside (or followed from the screen's controllers).
//
// The logo area is 320 x 260; the widget is kGlowMargin larger on every side (its contents margins) so the
// glows have room to fade out, and the screen lets it overhang its neighbours (OverhangSlot) so that
// logoArea() lands where the layout wants the logo.
//
// Painting at display rate stays cheap: the glows are one picture blurred once, the card (fill, image,
// border) is drawn once per size step of the pulse, and a frame repaints only what visibly moved: the scan
// band's strip, the border's corners and edges, the whole logo only when the glow or the pulse changed by a
// visible step.
class AnimatedLogo : public QWidget {
    Q_OBJECT
public:
    // imageFiles: one file per logo (absolute or relative to the working directory).
    explicit AnimatedLogo(const QStringList& imageFiles, QWidget* parent = nullptr);
    ~AnimatedLogo() override;

    void setOpacity(double opacity);
    void setScale(double scale);
    void setPulse(double pulse);
    void setGlow(double glow);
    void setScanLine(double position);
    void setLogoIndex(int index);

    // A still logo, for a user who asked for reduced motion: full size and opacity, a steady glow, no scan band;
    // the values set meanwhile are ignored until it moves again.
    void setStill(bool still);
    bool still() const { return still_; }
    static constexpr double kStillGlow = 0.65;

    // Draws everything anew (the look changed).
    void restyle();

    // Follows the screen's animated values; each tick repaints only the logo.
    void follow(const AnimatedValue& opacity, const AnimatedValue& scale, const AnimatedValue& pulse,
                const AnimatedValue& glow, const AnimatedValue& scanLine);

    double opacity() const { return opacity_; }
    double scale() const { return scale_; }
    double pulse() const { return pulse_; }
    double glow() const { return glow_; }
    double scanLine() const { return scan_.position; }
    int logoIndex() const { return logoIndex_; }

    // Derived looks at the current glow.
    // Opaque in high contrast.
    QColor borderColor() const;
    double haloOpacity() const { return glow_ * 0.18; }
    double cardShadowOpacity() const { return glow_ * 0.12; }
    static QColor borderColorAt(double glow);

    // Per logo layer: whether its image failed to load, and its current cross-fade opacity.
    bool showsFallback(int layer) const;
    double layerOpacity(int layer) const;
    int layerCount() const { return static_cast<int>(layers_.size()); }

    // Geometry in widget coordinates before the transforms (scale and pulse, about the area's centre).
    QRectF logoArea() const;
    QRectF cardRect() const;
    // The clipped content of the card (inside the border), where the image layers and the scan band lie.
    QRectF contentRect() const;
    // Where image layer `layer` is drawn inside contentRect (after the 16 padding, aspect kept).
    QRectF imageRect(int layer) const;

    static constexpr int kAreaWidth = 320;
    static constexpr int kAreaHeight = 260;
    static constexpr int kGlowMargin = 120;
    static constexpr qreal kCardWidth = 320;
    static constexpr qreal kCardHeight = 200;
    static constexpr qreal kCardRadius = 24;
    static constexpr qreal kBorderWidth = 1.5;
    static constexpr qreal kContentRadius = 23;
    static constexpr qreal kImagePadding = 16;
    static constexpr qreal kHaloDiameter = 260;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Layer {
        QString file;
        QSize size;           // from the file's header; invalid when it cannot be read
        mutable QImage image; // decoded when first drawn: the first frame shows the logo fully transparent
        mutable bool decoded = false;
        double opacity = 0.0;
        std::unique_ptr<QVariantAnimation> fade;
    };

    // What the card looks like at one scale, aligned to the widget's pixels.
    const QImage& layerImage(int layer) const; // null when the file could not be loaded

    struct CardPictures {
        double scale = 0;
        QPoint origin;
        QImage card; // fill and logo layers
        // The border in opaque cyan, drawn at the border's alpha: its four sides, each with where it goes. The
        // inside of the border would be a megabyte of transparent pixels at every size step.
        std::vector<std::pair<QPointF, QImage>> ring;
        QImage mask; // the clipped content, where the scan band may show (alpha only)
    };
    // The state the last whole repaint drew; partial repaints draw the same so no seam shows.
    struct Painted {
        bool valid = false;
        double scale = 1;
        double glow = 0;
    };

    void paintLogo(QPainter& painter) const;
    void paintCard(QPainter& painter) const;
    void paintLayers(QPainter& painter) const;
    // The scan band clipped to the card's content, and where it goes.
    struct ScanBand {
        QRect bounds;
        QImage image;
    };

    void paintFast(QPainter& painter, const QRegion& dirty);
    ScanBand scanBand(const CardPictures& card) const;
    QRect bandBounds(const CardPictures& card) const;
    const CardPictures& cardPictures(double scale);
    const Shadow& glowPicture();
    // The glow at the current size step: the part of glowBuffer_ to draw, and where.
    struct ShownGlow {
        double scale = 0;
        QPointF origin;
        QRect source;
    };
    ShownGlow scaledGlow(double scale);
    Shadow glowShape(double scale);
    void makeShadows();
    void fadeLayers();
    void changed();
    QRect cardBounds() const;
    QRect drawnBounds(double scale);
    QTransform scaledAboutCentre(double scale) const;
    QRegion ringBounds() const;
    static std::vector<QRect> ringSides(const QRect& card, double scale);
    static int cornerSize(double scale);
    static double sizeStep(double scale);

    bool still_ = false;
    double opacity_ = 1.0;
    double scale_ = 1.0;
    double pulse_ = 1.0;
    double glow_ = 0.3;
    ScanLinePainter scan_{-1.0};
    int logoIndex_ = 0;
    std::vector<Layer> layers_;
    Shadow haloShadow_;
    Shadow cardShadow_;
    Shadow glowPicture_;
    int glowPeak_ = 255;   // the glow picture's highest alpha
    double glowReach_ = 0; // its farthest pixel from the logo's centre
    QImage glowBuffer_;    // the only reference to its pixels, so tinting never copies them
    ShownGlow scaledGlow_;
    CardPictures cardPictures_;
    std::map<double, CardPictures> cardCache_; // by size step
    std::map<double, Shadow> glowCache_;       // by size step, alpha only
    Painted painted_;
    bool wholeAsked_ = false;
    // What the last repaint drew: the scan band's place and position, the border's alpha.
    QRect shownBand_;
    ScanLinePainter shownScan_{std::numeric_limits<double>::quiet_NaN()};
    int shownBorderAlpha_ = -1;
};

} // namespace velaron
