#include "ui/logo/animated_logo.h"

#include "ui/style/paint_by_rects.h"
#include "ui/style/theme.h"

#include <QFile>
#include <QFontMetricsF>
#include <QImageReader>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRegion>
#include <QTransform>
#include <QVariantAnimation>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <vector>

namespace velaron {

namespace {

constexpr QRgb kBorderAtNoGlow = 0x2200E5FF;
constexpr QRgb kBorderAtFullGlow = 0x9900E5FF;
constexpr qreal kHaloSpread = 16;
constexpr qreal kHaloBlur = 56;
constexpr qreal kCardShadowSpread = 2;
constexpr qreal kCardShadowBlur = 28;
constexpr int kCrossFadeMs = 800;
constexpr double kGlowStep = 3.0;

QPainterPath rounded(const QRectF& rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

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
    painter.translate(rect.topLeft());
    painter.scale(rect.width() / 24.0, rect.height() / 24.0);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(body.simplified());
    painter.drawEllipse(QPointF(9, 14.5), 0.9, 0.9);
    painter.drawEllipse(QPointF(13.5, 6.5), 0.8, 0.8);
    painter.restore();
}

QRectF fitContained(QSizeF image, const QRectF& space) {
    if (image.isEmpty() || space.isEmpty()) {
        return {};
    }
    const QSizeF fitted = image.scaled(space.size(), Qt::KeepAspectRatio);
    return {space.center().x() - fitted.width() / 2, space.center().y() - fitted.height() / 2, fitted.width(),
            fitted.height()};
}

// The pulse passes through a dozen size steps again and again: each step's pictures are made once. The bound
// only matters if the scale ever wandered.
template <typename Picture>
auto remember(std::map<double, Picture>& kept, double scale, const Picture& picture) {
    constexpr size_t kMostSteps = 16;
    if (kept.size() >= kMostSteps) {
        kept.clear();
    }
    return kept.emplace(scale, picture).first;
}

// Accent cyan, premultiplied, at every alpha: the glows and the scan band are that colour throughout.
const std::array<QRgb, 256>& cyanShades() {
    static const std::array<QRgb, 256> shades = [] {
        std::array<QRgb, 256> table{};
        const QColor cyan = argb(palette::accentCyan);
        for (int a = 0; a < 256; ++a) {
            table[static_cast<size_t>(a)] = qPremultiply(qRgba(cyan.red(), cyan.green(), cyan.blue(), a));
        }
        return table;
    }();
    return shades;
}

// An alpha picture in accent cyan at the screen's density `ratio`, ready for a plain blend: an image drawn at
// another density takes the toolkit's scaling blend, several times the cost of a plain one, on every repaint of
// the glow. The alpha is kept at one pixel per unit (a quarter of the memory at 2x) and widened here, pixel for
// pixel as the scaling blend would. Written into the top left of image, which only grows (a new megabyte on
// every size step would cost more than the tinting). Returns the part written.
QRect tintInto(QImage& image, const QImage& alpha, qreal ratio) {
    const std::array<QRgb, 256>& shade = cyanShades();
    const QSize size(static_cast<int>(std::ceil(alpha.width() * ratio)),
                     static_cast<int>(std::ceil(alpha.height() * ratio)));
    if (image.width() < size.width() || image.height() < size.height()) {
        image = QImage(size.expandedTo(image.size()), QImage::Format_ARGB32_Premultiplied);
    }
    image.setDevicePixelRatio(ratio);
    // The source column of each pixel, once; the sizes are not asked per pixel either.
    std::vector<int> columns(static_cast<size_t>(size.width()));
    for (int x = 0; x < size.width(); ++x)
        columns[static_cast<size_t>(x)] = std::min(alpha.width() - 1, static_cast<int>(x / ratio));
    for (int y = 0; y < size.height(); ++y) {
        const uchar* from = alpha.constScanLine(std::min(alpha.height() - 1, static_cast<int>(y / ratio)));
        auto* to = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            to[x] = shade[from[columns[static_cast<size_t>(x)]]];
        }
    }
    return QRect(QPoint(0, 0), size);
}

// An image's size from its header. A PNG's is read directly: asking an image reader first looks through the
// toolkit's image format plug-ins, which the first frame would wait for.
QSize imageSize(const QString& file) {
    QFile in(file);
    if (in.open(QIODevice::ReadOnly)) {
        // Signature, then the IHDR chunk: length, type, width and height (big-endian).
        const QByteArray head = in.read(24);
        static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
        if (head.size() == 24 && head.startsWith(signature) && head.mid(12, 4) == "IHDR") {
            const auto number = [&head](int at) {
                quint32 value = 0;
                for (int i = 0; i < 4; ++i)
                    value = (value << 8) | static_cast<uchar>(head[at + i]);
                return value;
            };
            const quint32 width = number(16);
            const quint32 height = number(20);
            if (width > 0 && height > 0 && width <= 0x7FFFFFFF && height <= 0x7FFFFFFF)
                return {static_cast<int>(width), static_cast<int>(height)};
        }
    }
    return QImageReader(file).size();
}

} // namespace

void ScanLinePainter::paint(QPainter& painter, const QSizeF& size) const {
    if (!std::isfinite(position)) {
        return; // no band
    }
    const qreal y = size.height() * (position + 1) / 2;
    const QRectF band(0, y - kHalfHeight, size.width(), 2 * kHalfHeight);
    QLinearGradient gradient(band.topLeft(), band.bottomLeft());
    gradient.setColorAt(0.0, argb(0x0000E5FF));
    gradient.setColorAt(0.5, argb(0x4400E5FF));
    gradient.setColorAt(1.0, argb(0x0000E5FF));
    painter.fillRect(band, gradient);
}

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

AnimatedLogo::AnimatedLogo(const QStringList& imageFiles, QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);

    for (int i = 0; i < imageFiles.size(); ++i) {
        Layer layer;
        layer.file = imageFiles[i];
        layer.size = imageSize(layer.file);
        layer.opacity = i == logoIndex_ ? 1.0 : 0.0;
        layer.fade = std::make_unique<QVariantAnimation>();
        layer.fade->setDuration(kCrossFadeMs);
        layer.fade->setEasingCurve(curves::easeInOut());
        layers_.push_back(std::move(layer));
    }
    for (size_t i = 0; i < layers_.size(); ++i) {
        connect(layers_[i].fade.get(), &QVariantAnimation::valueChanged, this, [this, i](const QVariant& value) {
            layers_[i].opacity = value.toDouble();
            cardPictures_.scale = 0;
            cardCache_.clear();
            update();
        });
    }
}

// The glows are fixed shapes; only their opacity follows glow, so they are blurred once, and only when first
// needed: the first frame shows the logo fully transparent.
void AnimatedLogo::makeShadows() {
    if (!haloShadow_.image.isNull())
        return;
    const QRectF area = logoArea();
    haloShadow_ =
        makeShadow(circle(area.center(), kHaloDiameter / 2 + kHaloSpread), kHaloBlur, argb(palette::accentCyan));
    cardShadow_ = makeShadow(
        rounded(cardRect().adjusted(-kCardShadowSpread, -kCardShadowSpread, kCardShadowSpread, kCardShadowSpread),
                kCardRadius + kCardShadowSpread),
        kCardShadowBlur, argb(palette::accentCyan));
}

AnimatedLogo::~AnimatedLogo() {
    for (Layer& layer : layers_) {
        layer.fade->stop();
    }
}

void AnimatedLogo::setOpacity(double opacity) {
    if (still_)
        return;
    if (opacity != opacity_) {
        opacity_ = opacity;
        changed();
    }
}

void AnimatedLogo::setScale(double scale) {
    if (still_)
        return;
    if (scale != scale_) {
        scale_ = scale;
        changed();
    }
}

void AnimatedLogo::setPulse(double pulse) {
    if (still_)
        return;
    if (pulse != pulse_) {
        pulse_ = pulse;
        changed();
    }
}

void AnimatedLogo::setGlow(double glow) {
    if (still_)
        return;
    if (glow != glow_) {
        glow_ = glow;
        changed();
    }
}

void AnimatedLogo::setScanLine(double position) {
    if (still_)
        return;
    const ScanLinePainter next(position);
    if (next.shouldRepaint(scan_)) {
        scan_ = next;
        changed();
    }
}

void AnimatedLogo::setStill(bool still) {
    if (still == still_)
        return;
    still_ = still;
    if (still_) {
        opacity_ = 1.0;
        scale_ = 1.0;
        pulse_ = 1.0;
        glow_ = kStillGlow;
        // No band: a position that is not a number draws none.
        scan_ = ScanLinePainter(std::numeric_limits<double>::quiet_NaN());
    }
    restyle();
}

void AnimatedLogo::restyle() {
    painted_.valid = false;
    cardCache_.clear();
    cardPictures_ = {};
    shownBorderAlpha_ = -1;
    update();
}

QColor AnimatedLogo::borderColor() const {
    return highContrast() ? argb(palette::accentCyan) : borderColorAt(glow_);
}

// The card changes on every frame (scan band, border); the glows around it only by a visible step (a size
// step, or kGlowStep levels of alpha at their brightest) now and then. A step of three levels in a faint halo
// cannot be told from a smooth change; each one repaints the logo's whole area.
void AnimatedLogo::changed() {
    if (opacity_ < 1 || !painted_.valid) {
        update();
        return;
    }
    const bool whole =
        sizeStep(scale_ * pulse_) != painted_.scale || std::abs(glow_ - painted_.glow) * glowPeak_ >= kGlowStep;
    if (whole) {
        wholeAsked_ = true;
        // Only where the logo draws anything, at the size it had and the size it takes.
        update(QRegion(drawnBounds(painted_.scale)) + drawnBounds(sizeStep(scale_ * pulse_)));
        return;
    }
    // Between those steps only the band (where it was and where it is) and the border move.
    QRegion dirty;
    const QRect band = bandBounds(cardPictures_);
    // A move within the same pixel rows still shifts the band's gradient.
    if (band != shownBand_ || scan_.shouldRepaint(shownScan_)) {
        dirty += band;
        dirty += shownBand_;
    }
    if (borderColor().alpha() != shownBorderAlpha_) {
        dirty += ringBounds();
    }
    if (!dirty.isEmpty()) {
        update(dirty);
    }
}

// The pulse and the entrance scale the logo about the centre of its area.
QTransform AnimatedLogo::scaledAboutCentre(double scale) const {
    const QPointF centre = logoArea().center();
    QTransform transform;
    transform.translate(centre.x(), centre.y());
    transform.scale(scale, scale);
    transform.translate(-centre.x(), -centre.y());
    return transform;
}

// The glow and the card at one size step; nothing of the logo lies outside.
QRect AnimatedLogo::drawnBounds(double scale) {
    const Shadow& glow = glowPicture();
    const QTransform transform = scaledAboutCentre(scale);
    const QRect glowBounds = transform.mapRect(QRectF(glow.origin, QSizeF(glow.image.size()))).toAlignedRect();
    const QRect cardBounds = transform.mapRect(cardRect()).toAlignedRect().adjusted(-1, -1, 1, 1);
    return glowBounds.united(cardBounds).adjusted(-1, -1, 1, 1);
}

// The pulse drawn in steps of 0.4 %: about a pixel at the glow's faint outer edge, less at the card's edge,
// so the card and glow pictures are remade a few times a second instead of on every frame.
double AnimatedLogo::sizeStep(double scale) {
    constexpr double step = 0.004;
    return std::isfinite(scale) ? std::round(scale / step) * step : scale;
}

// How far a rounded corner of the card reaches in from its bounds, with a pixel of antialiasing to spare.
int AnimatedLogo::cornerSize(double scale) {
    return static_cast<int>(std::ceil(kCardRadius * scale)) + 2;
}

// The border's pixels: the card's rounded corners and a thin strip along each edge.
QRegion AnimatedLogo::ringBounds() const {
    QRegion ring;
    for (const QRect& side : ringSides(cardBounds(), cardPictures_.scale))
        ring += side;
    return ring;
}

// Top and bottom with their corners, then left and right between them.
std::vector<QRect> AnimatedLogo::ringSides(const QRect& card, double scale) {
    const int corner = std::min(cornerSize(scale), card.height() / 2);
    const int edge = std::min(static_cast<int>(std::ceil(kBorderWidth * scale)) + 2, card.width() / 2);
    return {QRect(card.left(), card.top(), card.width(), corner),
            QRect(card.left(), card.bottom() - corner + 1, card.width(), corner),
            QRect(card.left(), card.top() + corner, edge, card.height() - 2 * corner),
            QRect(card.right() - edge + 1, card.top() + corner, edge, card.height() - 2 * corner)};
}

QRect AnimatedLogo::cardBounds() const {
    if (cardPictures_.card.isNull())
        return rect();
    return {cardPictures_.origin, cardPictures_.card.size() / cardPictures_.card.devicePixelRatio()};
}

void AnimatedLogo::setLogoIndex(int index) {
    if (index == logoIndex_) {
        return;
    }
    logoIndex_ = index;
    fadeLayers();
}

void AnimatedLogo::fadeLayers() {
    for (size_t i = 0; i < layers_.size(); ++i) {
        Layer& layer = layers_[i];
        const double target = static_cast<int>(i) == logoIndex_ ? 1.0 : 0.0;
        layer.fade->stop();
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

QColor AnimatedLogo::borderColorAt(double glow) {
    const QColor from = argb(kBorderAtNoGlow);
    const QColor to = argb(kBorderAtFullGlow);
    const auto lerp = [glow](int a, int b) {
        return std::clamp(static_cast<int>(std::lround(a + (b - a) * glow)), 0, 255);
    };
    return QColor(lerp(from.red(), to.red()), lerp(from.green(), to.green()), lerp(from.blue(), to.blue()),
                  lerp(from.alpha(), to.alpha()));
}

const QImage& AnimatedLogo::layerImage(int layer) const {
    const Layer& l = layers_.at(layer);
    if (!l.decoded) {
        l.image = QImage(l.file);
        l.decoded = true;
    }
    return l.image;
}

bool AnimatedLogo::showsFallback(int layer) const {
    return layerImage(layer).isNull();
}

double AnimatedLogo::layerOpacity(int layer) const {
    return layers_.at(layer).opacity;
}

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

QRectF AnimatedLogo::imageRect(int layer) const {
    const QRectF space = contentRect().adjusted(kImagePadding, kImagePadding, -kImagePadding, -kImagePadding);
    const QSize size = layers_.at(layer).size;
    return size.isValid() ? fitContained(size, space) : space;
}

QSize AnimatedLogo::sizeHint() const {
    return {kAreaWidth + 2 * kGlowMargin, kAreaHeight + 2 * kGlowMargin};
}

void AnimatedLogo::paintEvent(QPaintEvent* event) {
    if (opacity_ <= 0) {
        return;
    }
    QPainter painter(this);
    if (opacity_ >= 1) {
        paintFast(painter, event->region());
        return;
    }
    // The entrance, 1.2 s: drawn exactly on every frame. The fade applies to the logo as one picture, not to
    // each overlapping layer on its own.
    painted_.valid = false;
    makeShadows();
    const qreal ratio = devicePixelRatioF();
    QImage picture(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    {
        QPainter offscreen(&picture);
        paintLogo(offscreen);
    }
    painter.setOpacity(opacity_);
    painter.drawImage(QPointF(0, 0), picture);
}

void AnimatedLogo::paintFast(QPainter& painter, const QRegion& dirty) {
    // The entrance is over: its two glows live on in the glow picture.
    if (!glowPicture_.image.isNull() && !haloShadow_.image.isNull()) {
        haloShadow_ = {};
        cardShadow_ = {};
    }
    // A repaint of the card alone keeps the glow and the size the last whole repaint drew.
    // Neighbours repainting over the glow draw what is there; only a repaint asked for by a visible step of
    // the glow or the pulse takes the new values.
    if (!painted_.valid || wholeAsked_) {
        painted_ = {true, sizeStep(scale_ * pulse_), glow_};
        wholeAsked_ = false;
    }
    const CardPictures& card = cardPictures(painted_.scale);
    const QRect cardArea = cardBounds();
    // Inside the card, away from its rounded corners, the opaque card hides the glow.
    const int inset = cornerSize(painted_.scale);
    const QRect hidesGlow = cardArea.adjusted(inset, inset, -inset, -inset);
    const ScanBand band = scanBand(card);
    shownBand_ = band.bounds;
    shownScan_ = scan_;
    shownBorderAlpha_ = borderColor().alpha();
    const qreal borderOpacity = borderColor().alphaF();
    paintByRects(painter, dirty, [&](const QRect& rect) {
        if (!hidesGlow.contains(rect)) {
            // Drawn unscaled: Qt spreads a scaled image draw over its thread pool, which costs more than the
            // draw.
            const ShownGlow glow = scaledGlow(painted_.scale);
            painter.setOpacity(painted_.glow);
            painter.drawImage(glow.origin, glowBuffer_, glow.source);
        }
        if (!rect.intersects(cardArea)) {
            return;
        }
        painter.setOpacity(1.0);
        painter.drawImage(card.origin, card.card);
        painter.setOpacity(borderOpacity);
        for (const auto& [at, side] : card.ring)
            painter.drawImage(at, side);
        painter.setOpacity(1.0);
        if (rect.intersects(band.bounds)) {
            painter.drawImage(band.bounds.topLeft(), band.image);
        }
    });
    painter.setOpacity(1.0);
}

QRect AnimatedLogo::bandBounds(const CardPictures& card) const {
    if (card.mask.isNull()) {
        return {};
    }
    const qreal ratio = card.mask.devicePixelRatio();
    const QPointF centre = logoArea().center();
    const QRectF content = contentRect();
    const qreal middle =
        centre.y() + (content.top() + content.height() * (scan_.position + 1) / 2 - centre.y()) * card.scale;
    const qreal half = ScanLinePainter::kHalfHeight * card.scale;
    if (!std::isfinite(middle)) {
        return {};
    }
    const int maskHeight = static_cast<int>(card.mask.height() / ratio);
    const int top = std::max(static_cast<int>(std::floor(middle - half)), card.origin.y());
    const int bottom = std::min(static_cast<int>(std::ceil(middle + half)), card.origin.y() + maskHeight);
    if (bottom <= top) {
        return {};
    }
    return {card.origin.x(), top, static_cast<int>(card.mask.width() / ratio), bottom - top};
}

// The band written pixel by pixel: each row is one level of the gradient (0x0000E5FF at the band's edges,
// 0x4400E5FF along its centre line), cut by the card's rounded content. A painter with a gradient and a
// composed mask costs several times as much, on every frame.
AnimatedLogo::ScanBand AnimatedLogo::scanBand(const CardPictures& card) const {
    const QRect bounds = bandBounds(card);
    if (bounds.isEmpty()) {
        return {};
    }
    const qreal ratio = card.mask.devicePixelRatio();
    const QPointF centre = logoArea().center();
    const QRectF content = contentRect();
    const qreal s = card.scale;
    const qreal middle = centre.y() + (content.top() + content.height() * (scan_.position + 1) / 2 - centre.y()) * s;
    const qreal half = ScanLinePainter::kHalfHeight * s;
    constexpr int kPeakAlpha = 0x44;
    const std::array<QRgb, 256>& shade = cyanShades();

    QImage band(bounds.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    band.setDevicePixelRatio(ratio);
    const int maskTop = static_cast<int>(std::lround((bounds.top() - card.origin.y()) * ratio));
    const int width = std::min(band.width(), card.mask.width());
    for (int row = 0; row < band.height(); ++row) {
        const qreal y = bounds.top() + (row + 0.5) / ratio;
        const qreal along = (y - (middle - half)) / (2 * half); // 0 at the band's top edge, 1 at its bottom
        const int level =
            along <= 0 || along >= 1 ? 0 : static_cast<int>(std::lround(kPeakAlpha * (1 - std::abs(2 * along - 1))));
        auto* to = reinterpret_cast<QRgb*>(band.scanLine(row));
        const int maskRow = maskTop + row;
        if (level <= 0 || maskRow < 0 || maskRow >= card.mask.height()) {
            std::fill(to, to + band.width(), QRgb(0));
            continue;
        }
        const uchar* mask = card.mask.constScanLine(maskRow);
        for (int x = 0; x < width; ++x) {
            to[x] = shade[static_cast<size_t>((level * mask[x] + 127) / 255)];
        }
        std::fill(to + width, to + band.width(), QRgb(0));
    }
    return {bounds, band};
}

const AnimatedLogo::CardPictures& AnimatedLogo::cardPictures(double scale) {
    if (!cardPictures_.card.isNull() && cardPictures_.card.devicePixelRatio() != devicePixelRatioF()) {
        cardCache_.clear();
        cardPictures_ = {};
    }
    if (cardPictures_.scale == scale && !cardPictures_.card.isNull()) {
        return cardPictures_;
    }
    if (const auto kept = cardCache_.find(scale); kept != cardCache_.end()) {
        cardPictures_ = kept->second;
        return cardPictures_;
    }
    const QTransform transform = scaledAboutCentre(scale);
    const QRect bounds = transform.mapRect(cardRect()).toAlignedRect().adjusted(-1, -1, 1, 1);
    const qreal ratio = devicePixelRatioF();
    const auto draw = [&](const auto& paint, QImage::Format format = QImage::Format_ARGB32_Premultiplied) {
        QImage image(bounds.size() * ratio, format);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        p.translate(-bounds.topLeft());
        p.setTransform(transform, true);
        paint(p);
        return image;
    };
    const QPainterPath outer = rounded(cardRect(), kCardRadius);
    const QPainterPath inner = rounded(contentRect(), kCardRadius - kBorderWidth);
    cardPictures_.scale = scale;
    cardPictures_.origin = bounds.topLeft();
    cardPictures_.card = draw([&](QPainter& p) {
        p.fillPath(outer, argb(palette::panelBlack));
        p.setClipPath(rounded(contentRect(), kContentRadius));
        paintLayers(p);
    });
    const QImage ring = draw([&](QPainter& p) { p.fillPath(outer.subtracted(inner), argb(palette::accentCyan)); });
    cardPictures_.ring.clear();
    for (const QRect& side : ringSides(QRect(QPoint(0, 0), bounds.size()), scale)) {
        const QRect pixels(
            QPoint(static_cast<int>(std::floor(side.left() * ratio)), static_cast<int>(std::floor(side.top() * ratio))),
            QPoint(static_cast<int>(std::ceil((side.right() + 1) * ratio)) - 1,
                   static_cast<int>(std::ceil((side.bottom() + 1) * ratio)) - 1));
        QImage piece = ring.copy(pixels);
        piece.setDevicePixelRatio(ratio);
        cardPictures_.ring.emplace_back(QPointF(bounds.topLeft()) + QPointF(pixels.topLeft()) / ratio, piece);
    }
    cardPictures_.mask =
        draw([&](QPainter& p) { p.fillPath(rounded(contentRect(), kContentRadius), QColor(Qt::black)); },
             QImage::Format_Alpha8);
    remember(cardCache_, scale, cardPictures_);
    return cardPictures_;
}

AnimatedLogo::ShownGlow AnimatedLogo::scaledGlow(double scale) {
    // On a screen of another density the glow is tinted again.
    if (scaledGlow_.scale == scale && !scaledGlow_.source.isEmpty() &&
        glowBuffer_.devicePixelRatio() == devicePixelRatioF()) {
        return scaledGlow_;
    }
    auto kept = glowCache_.find(scale);
    if (kept == glowCache_.end()) {
        kept = remember(glowCache_, scale, glowShape(scale));
    }
    const QImage& shape = kept->second.image;
    scaledGlow_ = {scale, kept->second.origin, tintInto(glowBuffer_, shape, devicePixelRatioF())};
    return scaledGlow_;
}

// The glow picture at one size step, kept as its alpha alone (a quarter of the memory); the colour is the
// same everywhere.
Shadow AnimatedLogo::glowShape(double scale) {
    const Shadow& glow = glowPicture();
    const QTransform transform = scaledAboutCentre(scale);
    const QRect bounds = transform.mapRect(QRectF(glow.origin, QSizeF(glow.image.size()))).toAlignedRect();
    QImage image(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.translate(-bounds.topLeft());
        p.setTransform(transform, true);
        p.drawImage(glow.origin, glow.image);
    }
    return {image.convertToFormat(QImage::Format_Alpha8), QPointF(bounds.topLeft())};
}

// The halo and the card's shadow in one picture at full glow; drawn at the glow's opacity. (Two layers whose
// opacities both follow glow, composed once: the difference is below one level of alpha.)
const Shadow& AnimatedLogo::glowPicture() {
    if (!glowPicture_.image.isNull()) {
        return glowPicture_;
    }
    makeShadows();
    const QRect bounds = QRectF(haloShadow_.origin, QSizeF(haloShadow_.image.size()))
                             .united(QRectF(cardShadow_.origin, QSizeF(cardShadow_.image.size())))
                             .toAlignedRect();
    QImage image(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.translate(-bounds.topLeft());
        haloShadow_.paint(p, 0.18);
        cardShadow_.paint(p, 0.12);
    }
    // Rows and columns that stay fully transparent cost blending on every repaint: cut them off.
    const int width = image.width();
    const int height = image.height();
    int left = width, right = -1, top = height, bottom = -1, peak = 0;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const int alpha = qAlpha(row[x]);
            if (alpha == 0)
                continue;
            peak = std::max(peak, alpha);
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) {
        glowPicture_ = {QImage(1, 1, QImage::Format_ARGB32_Premultiplied), QPointF()};
        glowPicture_.image.fill(Qt::transparent);
        glowPeak_ = 0;
        return glowPicture_;
    }
    const QRect kept(left, top, right - left + 1, bottom - top + 1);
    // Kept as its alpha alone: the colour is the same everywhere, and each size step keeps only the alpha.
    glowPicture_ = {image.copy(kept).convertToFormat(QImage::Format_Alpha8),
                    QPointF(bounds.topLeft() + kept.topLeft())};
    glowPeak_ = peak;
    const QPointF centre = logoArea().center();
    const QRectF area(glowPicture_.origin, QSizeF(kept.size()));
    glowReach_ = std::max({std::hypot(area.left() - centre.x(), area.top() - centre.y()),
                           std::hypot(area.right() - centre.x(), area.bottom() - centre.y())});
    return glowPicture_;
}

void AnimatedLogo::paintLogo(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = logoArea().center();
    painter.translate(centre);
    painter.scale(scale_ * pulse_, scale_ * pulse_);
    painter.translate(-centre);

    // The glows are blurred already: filtering them again when scaled costs much and shows nothing.
    haloShadow_.paint(painter, haloOpacity());
    cardShadow_.paint(painter, cardShadowOpacity());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    paintCard(painter);
}

void AnimatedLogo::paintCard(QPainter& painter) const {
    const QRectF card = cardRect();
    const QPainterPath outer = rounded(card, kCardRadius);
    painter.fillPath(outer, argb(palette::panelBlack));

    const QRectF content = contentRect();
    const QPainterPath inner = rounded(content, kCardRadius - kBorderWidth);
    painter.fillPath(outer.subtracted(inner), borderColor());

    painter.save();
    painter.setClipPath(rounded(content, kContentRadius));
    paintLayers(painter);
    painter.translate(content.topLeft());
    scan_.paint(painter, content.size());
    painter.restore();
}

void AnimatedLogo::paintLayers(QPainter& painter) const {
    for (int i = 0; i < layerCount(); ++i) {
        const Layer& layer = layers_[static_cast<size_t>(i)];
        if (layer.opacity <= 0) {
            continue;
        }
        painter.setOpacity(layer.opacity);
        const QImage& image = layerImage(i);
        if (image.isNull()) {
            LogoFallback::paint(painter, imageRect(i));
        } else {
            painter.drawImage(imageRect(i), image);
        }
    }
    painter.setOpacity(1.0);
}

} // namespace velaron
