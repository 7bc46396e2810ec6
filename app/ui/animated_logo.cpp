/*
 * Paints a glowing card whose logo images cross-fade while a scan line passes over them. Animated
 * values reach the setters through follow(), and each setter asks for a repaint only when its
 * value changes; setLogoIndex() starts one fade per layer that has to move. Painting goes from
 * paintEvent() to paintLogo(), which scales about the centre and lays down the two glows, and then
 * to paintCard() for border, images and scan line. All rectangles derive from logoArea(), so the
 * parts stay aligned.
 */
#include "ui/animated_logo.h"

#include "ui/theme.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace velaron {

namespace {

// The two colours differ in alpha alone, 0x22 (34) against 0x99 (153), so the glow makes the
// border denser without changing its hue.
constexpr QRgb kBorderAtNoGlow = 0x2200E5FF;
constexpr QRgb kBorderAtFullGlow = 0x9900E5FF;
// A spread enlarges the shape before it is blurred; a blur softens the edge of the enlarged shape.
constexpr qreal kHaloSpread = 16;
constexpr qreal kHaloBlur = 56;
constexpr qreal kCardShadowSpread = 2;
constexpr qreal kCardShadowBlur = 28;
constexpr int kCrossFadeMs = 800;

QPainterPath rounded(const QRectF& rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// The outline of a thick line with round ends. The caps reach half the width past both points, so
// a width of 3.6 adds 1.8 at each end and the segment runs into the joint circles.
QPainterPath capsule(QPointF from, QPointF to, qreal width) {
    QPainterPath line(from);
    line.lineTo(to);
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    return stroker.createStroke(line);
}

QPainterPath circle(QPointF centre, qreal radius) {
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

// An industrial robot arm on a 24-unit grid: base plate, pedestal, two arm segments and a gripper.
void paintRobotArm(QPainter& painter, const QRectF& rect, const QColor& color) {
    // The parts are united into one shape so that a single outline is drawn, without the edges
    // where they overlap. y grows downwards: the base plate sits at 19.5 and the elbow at 6.5.
    QPainterPath body = rounded(QRectF(3, 19.5, 12, 2.5), 1);
    body = body.united(rounded(QRectF(6.5, 16, 5, 3.5), 0.8));
    body = body.united(circle(QPointF(9, 14.5), 2.6));
    body = body.united(capsule(QPointF(9, 14.5), QPointF(13.5, 6.5), 3.6));
    body = body.united(circle(QPointF(13.5, 6.5), 2.4));
    body = body.united(capsule(QPointF(13.5, 6.5), QPointF(19, 9.5), 3.0));
    body = body.united(circle(QPointF(19, 9.5), 1.6));
    body = body.united(capsule(QPointF(18.6, 10.4), QPointF(17.6, 13.6), 1.4));
    body = body.united(capsule(QPointF(19.6, 10.4), QPointF(21.2, 13.2), 1.4));

    painter.save();
    // Moving before scaling puts grid point (0, 0) on the rectangle's corner. The pen is scaled as
    // well: in a rectangle 48 wide, its 1.5 units become 3.
    painter.translate(rect.topLeft());
    painter.scale(rect.width() / 24.0, rect.height() / 24.0);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(body.simplified());
    // The joint pins are drawn on their own because they lie wholly inside the body; united with
    // it, they would vanish.
    painter.drawEllipse(QPointF(9, 14.5), 0.9, 0.9);
    painter.drawEllipse(QPointF(13.5, 6.5), 0.8, 0.8);
    painter.restore();
}

// The largest rectangle of the image's proportions that fits in space, centred. A 200x100 image in
// a 100x100 space becomes 100x50, with 25 free above and below. An empty image or space has no
// proportions to keep and gives an empty rectangle.
QRectF fitContained(QSizeF image, const QRectF& space) {
    if (image.isEmpty() || space.isEmpty()) {
        return {};
    }
    const QSizeF fitted = image.scaled(space.size(), Qt::KeepAspectRatio);
    return {space.center().x() - fitted.width() / 2, space.center().y() - fitted.height() / 2, fitted.width(),
            fitted.height()};
}

} // namespace

// Maps position -1 to the top edge, 0 to the middle and 1 to the bottom: at height 200 they give y
// = 0, 100 and 200. At either end half of the band lies outside, so the caller has to clip.
void ScanLinePainter::paint(QPainter& painter, const QSizeF& size) const {
    const qreal y = size.height() * (position + 1) / 2;
    const QRectF band(0, y - kHalfHeight, size.width(), 2 * kHalfHeight);
    // The outer stops are the same cyan with alpha 0, so the band fades out without shifting
    // towards another colour.
    QLinearGradient gradient(band.topLeft(), band.bottomLeft());
    gradient.setColorAt(0.0, argb(0x0000E5FF));
    gradient.setColorAt(0.5, argb(0x4400E5FF));
    gradient.setColorAt(1.0, argb(0x0000E5FF));
    painter.fillRect(band, gradient);
}

// Icon, gap and caption are measured as one column and centred together, so a different caption
// font moves the icon too and the whole stays in the middle.
void LogoFallback::paint(QPainter& painter, const QRectF& rect) {
    painter.fillRect(rect, argb(palette::panelBlack));
    const TextStyle caption = fallbackLogoCaptionStyle();
    const QFontMetricsF metrics(caption.font);
    const qreal columnHeight = kIconSize + kGap + metrics.height();
    const qreal top = rect.center().y() - columnHeight / 2;

    paintRobotArm(painter, QRectF(rect.center().x() - kIconSize / 2, top, kIconSize, kIconSize),
                  argb(palette::accentCyan));
    painter.setFont(caption.font);
    painter.setPen(caption.color);
    painter.drawText(QRectF(rect.left(), top + kIconSize + kGap, rect.width(), metrics.height()),
                     Qt::AlignHCenter | Qt::AlignTop, kCaption);
}

// Builds one layer per file, in the given order, which is also the painting order. The fixed size
// policy makes sizeHint() the size that layouts use, and mouse events pass through to what lies
// beneath.
AnimatedLogo::AnimatedLogo(const QStringList& imageFiles, QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);

    for (int i = 0; i < imageFiles.size(); ++i) {
        Layer layer;
        // A file that cannot be loaded gives a null image. Its layer is kept, so indexes still
        // match the list, and paintCard() draws the fallback in its place.
        layer.image = QImage(imageFiles[i]);
        // The current logo starts fully shown, so the first picture appears without a fade.
        layer.opacity = i == logoIndex_ ? 1.0 : 0.0;
        layer.fade = std::make_unique<QVariantAnimation>();
        layer.fade->setDuration(kCrossFadeMs);
        layer.fade->setEasingCurve(curves::easeInOut());
        layers_.push_back(std::move(layer));
    }
    // The slot holds the layer's index, not its address, so it does not depend on where the vector
    // keeps its elements.
    for (size_t i = 0; i < layers_.size(); ++i) {
        connect(layers_[i].fade.get(), &QVariantAnimation::valueChanged, this, [this, i](const QVariant& value) {
            layers_[i].opacity = value.toDouble();
            update();
        });
    }

    // The glows are fixed shapes; only their opacity follows glow, so they are blurred once.
    const QRectF area = logoArea();
    haloShadow_ =
        makeShadow(circle(area.center(), kHaloDiameter / 2 + kHaloSpread), kHaloBlur, argb(palette::accentCyan));
    // The corner radius grows by the same amount as the sides, which keeps the shadow's corners
    // concentric with the card's.
    cardShadow_ = makeShadow(
        rounded(cardRect().adjusted(-kCardShadowSpread, -kCardShadowSpread, kCardShadowSpread, kCardShadowSpread),
                kCardRadius + kCardShadowSpread),
        kCardShadowBlur, argb(palette::accentCyan));
}

// Stops the fades while layers_ is still whole, since their slots write into it.
AnimatedLogo::~AnimatedLogo() {
    for (Layer& layer : layers_) {
        layer.fade->stop();
    }
}

void AnimatedLogo::setOpacity(double opacity) {
    if (opacity != opacity_) {
        opacity_ = opacity;
        update();
    }
}

void AnimatedLogo::setScale(double scale) {
    if (scale != scale_) {
        scale_ = scale;
        update();
    }
}

void AnimatedLogo::setPulse(double pulse) {
    if (pulse != pulse_) {
        pulse_ = pulse;
        update();
    }
}

void AnimatedLogo::setGlow(double glow) {
    if (glow != glow_) {
        glow_ = glow;
        update();
    }
}

// Whether a new position is worth a repaint is decided by ScanLinePainter, not by a plain
// comparison here.
void AnimatedLogo::setScanLine(double position) {
    const ScanLinePainter next(position);
    if (next.shouldRepaint(scan_)) {
        scan_ = next;
        update();
    }
}

void AnimatedLogo::setLogoIndex(int index) {
    if (index == logoIndex_) {
        return;
    }
    logoIndex_ = index;
    fadeLayers();
}

// A fade starts from the opacity reached so far, so changing the logo in mid-fade causes no jump:
// a layer at 0.4 that becomes current again goes from 0.4 to 1 over the full 800 ms. An index that
// no layer has fades them all out.
void AnimatedLogo::fadeLayers() {
    for (size_t i = 0; i < layers_.size(); ++i) {
        Layer& layer = layers_[i];
        const double target = static_cast<int>(i) == logoIndex_ ? 1.0 : 0.0;
        layer.fade->stop();
        // Already there, so no animation is run; the old one was stopped above in case it was
        // heading elsewhere.
        if (layer.opacity == target) {
            continue;
        }
        layer.fade->setStartValue(layer.opacity);
        layer.fade->setEndValue(target);
        layer.fade->start();
    }
}

void AnimatedLogo::follow(const AnimatedValue& opacity, const AnimatedValue& scale, const AnimatedValue& pulse,
                          const AnimatedValue& glow, const AnimatedValue& scanLine) {
    // Applies the value at once, then again whenever its controller moves. The signal's own number
    // is ignored in favour of value.value(). Connections add up, so a second call to follow()
    // would leave the first values driving the logo as well.
    const auto bind = [this](const AnimatedValue& value, void (AnimatedLogo::*setter)(double)) {
        (this->*setter)(value.value());
        connect(&value.controller(), &AnimationController::valueChanged, this,
                [this, value, setter](double) { (this->*setter)(value.value()); });
    };
    bind(opacity, &AnimatedLogo::setOpacity);
    bind(scale, &AnimatedLogo::setScale);
    bind(pulse, &AnimatedLogo::setPulse);
    bind(glow, &AnimatedLogo::setGlow);
    bind(scanLine, &AnimatedLogo::setScanLine);
}

// Blends channel by channel. At glow 0.5 the alpha is 34 + 119 * 0.5 = 93.5, rounded to 94. A glow
// outside 0 to 1 runs past the end colours, and the clamp keeps each channel within what QColor
// accepts.
QColor AnimatedLogo::borderColorAt(double glow) {
    const QColor from = argb(kBorderAtNoGlow);
    const QColor to = argb(kBorderAtFullGlow);
    const auto lerp = [glow](int a, int b) {
        return std::clamp(static_cast<int>(std::lround(a + (b - a) * glow)), 0, 255);
    };
    return QColor(lerp(from.red(), to.red()), lerp(from.green(), to.green()), lerp(from.blue(), to.blue()),
                  lerp(from.alpha(), to.alpha()));
}

// at() throws for an index without a layer, here and in the other per-layer queries.
bool AnimatedLogo::showsFallback(int layer) const {
    return layers_.at(layer).image.isNull();
}

double AnimatedLogo::layerOpacity(int layer) const {
    return layers_.at(layer).opacity;
}

// The margin around the area belongs to the widget, so the glows have room before its edge cuts
// them off.
QRectF AnimatedLogo::logoArea() const {
    return {kGlowMargin, kGlowMargin, kAreaWidth, kAreaHeight};
}

QRectF AnimatedLogo::cardRect() const {
    const QPointF centre = logoArea().center();
    return {centre.x() - kCardWidth / 2, centre.y() - kCardHeight / 2, kCardWidth, kCardHeight};
}

QRectF AnimatedLogo::contentRect() const {
    return cardRect().adjusted(kBorderWidth, kBorderWidth, -kBorderWidth, -kBorderWidth);
}

// The fallback takes the whole padded space, because it arranges its own contents; a loaded image
// is fitted into it without distortion.
QRectF AnimatedLogo::imageRect(int layer) const {
    const QRectF space = contentRect().adjusted(kImagePadding, kImagePadding, -kImagePadding, -kImagePadding);
    const QImage& image = layers_.at(layer).image;
    return image.isNull() ? space : fitContained(image.size(), space);
}

QSize AnimatedLogo::sizeHint() const {
    return {kAreaWidth + 2 * kGlowMargin, kAreaHeight + 2 * kGlowMargin};
}

// Chooses between three ways: nothing at opacity 0, straight to the widget at 1, and through an
// offscreen picture in between.
void AnimatedLogo::paintEvent(QPaintEvent*) {
    if (opacity_ <= 0) {
        return;
    }
    QPainter painter(this);
    if (opacity_ >= 1) {
        paintLogo(painter);
        return;
    }
    // The fade applies to the logo as one picture, not to each overlapping layer on its own.
    const qreal ratio = devicePixelRatioF();
    // The picture has the screen's real pixels: at ratio 2, a 300x200 widget needs 600x400.
    // Setting the ratio on it lets paintLogo() go on using widget coordinates.
    QImage picture(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    {
        // The inner block ends this painter before the picture is drawn, so its work is complete
        // by then.
        QPainter offscreen(&picture);
        paintLogo(offscreen);
    }
    painter.setOpacity(opacity_);
    painter.drawImage(QPointF(0, 0), picture);
}

void AnimatedLogo::paintLogo(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = logoArea().center();
    // Moves the centre to the origin, scales, and moves it back. Without the two moves the logo
    // would grow away from the top left corner instead of about its middle.
    painter.translate(centre);
    painter.scale(scale_ * pulse_, scale_ * pulse_);
    painter.translate(-centre);

    // The glows are blurred already: filtering them again when scaled costs much and shows nothing.
    haloShadow_.paint(painter, haloOpacity());
    cardShadow_.paint(painter, cardShadowOpacity());
    // Turned on only now, so that the images are smoothed but the glows are not.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    paintCard(painter);
}

// Paints from the back: panel, border, images, scan line. The translucent border lies on the black
// panel, so the halo behind does not tint it.
void AnimatedLogo::paintCard(QPainter& painter) const {
    const QRectF card = cardRect();
    const QPainterPath outer = rounded(card, kCardRadius);
    painter.fillPath(outer, argb(palette::panelBlack));

    const QRectF content = contentRect();
    // The ring between the two outlines is the border. Taking its width off the inner radius keeps
    // it equally thick round the corners.
    const QPainterPath inner = rounded(content, kCardRadius - kBorderWidth);
    painter.fillPath(outer.subtracted(inner), borderColor());

    // Clip, opacity and the shifted origin below all end at restore().
    painter.save();
    painter.setClipPath(rounded(content, kContentRadius));
    for (int i = 0; i < layerCount(); ++i) {
        const Layer& layer = layers_[static_cast<size_t>(i)];
        if (layer.opacity <= 0) {
            continue;
        }
        // setOpacity() replaces what was set before and does not multiply with it. A fade set by
        // the caller would be lost here, which is why paintEvent() applies it to the finished
        // picture.
        painter.setOpacity(layer.opacity);
        if (layer.image.isNull()) {
            LogoFallback::paint(painter, imageRect(i));
        } else {
            painter.drawImage(imageRect(i), layer.image);
        }
    }
    // Back to full, or the scan line would take on the opacity of the last layer drawn.
    painter.setOpacity(1.0);
    // The scan line paints from (0, 0), so the origin moves to the content's corner.
    painter.translate(content.topLeft());
    scan_.paint(painter, content.size());
    painter.restore();
}

} // namespace velaron
