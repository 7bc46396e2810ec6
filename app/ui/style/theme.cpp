/*
 * Supplies the window's colours, fonts, looks, background, soft shadows, tooltip style and focus
 * ring, all as values built on request. One file-wide flag, set by setHighContrast, picks between
 * the normal and high-contrast values, and functions that depend on it read it at each call. A
 * VelaronTheme fixes its background colours when it is constructed, while dialogLook reads the
 * flag when called, so set the flag before building a theme. Results already handed out, such as
 * an applied palette or a style sheet string, keep the look they were made with. Shadows take a
 * separate path: a shape is rasterised to an alpha mask, blurred, tinted and returned as an image
 * to be drawn later.
 */
#include "ui/style/theme.h"

#include "ui/style/paint_by_rects.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velaron {

namespace {

TextStyle white(const QString& family, qreal size, QFont::Weight weight) {
    return {makeFont(family, size, weight), argb(palette::textWhite)};
}

// The primary equals shade 50. Key 100 gets alpha 0x10, key 200 gets 0x20, and the last key, 1400,
// gets 0xE0, so the alpha stays within a byte; a loop extended past 1500 would leave that range.
ColorSwatch shadeSwatchValues() {
    ColorSwatch swatch{argb(0x05000000), {}};
    swatch.shades[50] = argb(0x05000000);
    // 100 to 1400: black whose alpha rises by 0x10 per step.
    for (int key = 100, alpha = 0x10; key <= 1400; key += 100, alpha += 0x10) {
        swatch.shades[key] = QColor(0, 0, 0, alpha);
    }
    return swatch;
}

// All shades share one cyan and differ only in alpha, so what shows depends on what lies beneath
// them. The primary equals shade 500.
ColorSwatch cyanSwatchValues() {
    return {argb(0xAA00BCD4),
            {{50, argb(0x0500BCD4)},
             {100, argb(0x2200BCD4)},
             {200, argb(0x4400BCD4)},
             {300, argb(0x6600BCD4)},
             {400, argb(0x8800BCD4)},
             {500, argb(0xAA00BCD4)},
             {600, argb(0xBB00BCD4)},
             {700, argb(0xDD00BCD4)},
             {800, argb(0xEE00BCD4)},
             {900, argb(0xFF00BCD4)}}};
}

// The order matters: colorScheme picks its primary by position, so inserting or removing a colour
// before index 13 changes it.
std::vector<QColor> accentColorValues() {
    const QRgb values[] = {0xFFC62828, 0xFF6A1B9A, 0xFF4527A0, 0xFF1565C0, 0xFF0277BD, 0xFF00695C, 0xFF2E7D32,
                           0xFF9E9D24, 0xFFF9A825, 0xFFEF6C00, 0xFFD84315, 0xFF4E342E, 0xFF37474F, 0xFFAD1457,
                           0xFF283593, 0xFF00838F, 0xFF558B2F, 0xFFFF8F00, 0xFF4E342E};
    std::vector<QColor> colors;
    for (QRgb value : values) {
        colors.push_back(argb(value));
    }
    return colors;
}

// Three box blurs approximate a Gaussian; box sizes after Kovesi, "Fast almost-Gaussian filtering".
std::vector<int> boxesForGauss(double sigma) {
    const int passes = 3;
    // This is the width that three equal boxes would need, and it is rarely an odd whole number.
    // The passes therefore mix the odd widths on either side of it. For sigma 2, ideal is 4.12,
    // lower becomes 3 and upper 5; wanted is 1.5, which rounds to 2, giving sizes 3, 3, 5.
    const double ideal = std::sqrt(12.0 * sigma * sigma / passes + 1.0);
    int lower = static_cast<int>(std::floor(ideal));
    // Box sizes must be odd so that a window has a centre pixel and the blur does not shift the
    // image. As ideal is at least 1, lower never drops below 1, which also keeps the divisor below
    // from being zero.
    if (lower % 2 == 0) {
        --lower;
    }
    const int upper = lower + 2;
    const double wanted =
        (12.0 * sigma * sigma - passes * lower * lower - 4.0 * passes * lower - 3.0 * passes) / (-4.0 * lower - 4.0);
    const int lowerCount = static_cast<int>(std::round(wanted));
    std::vector<int> sizes;
    for (int i = 0; i < passes; ++i) {
        sizes.push_back(i < lowerCount ? lower : upper);
    }
    return sizes;
}

// One box blur of radius r along rows (stride 1) or columns (stride width) of an alpha plane.
void boxBlur(std::vector<float>& plane, std::vector<float>& scratch, int length, int lines, int step, int lineStep,
             int radius) {
    // The divisor is the full window width even near the ends of a line, where samples outside the
    // plane count as zero. Edges therefore fade out, and makeShadow adds a margin so that the
    // shape stays clear of them.
    const float scale = 1.0f / static_cast<float>(2 * radius + 1);
    for (int line = 0; line < lines; ++line) {
        const int base = line * lineStep;
        float sum = 0;
        for (int i = -radius; i <= radius; ++i) {
            if (i >= 0 && i < length) {
                sum += plane[base + i * step];
            }
        }
        for (int i = 0; i < length; ++i) {
            scratch[base + i * step] = sum * scale;
            const int leaving = i - radius;
            const int entering = i + radius + 1;
            if (leaving >= 0) {
                sum -= plane[base + leaving * step];
            }
            if (entering < length) {
                sum += plane[base + entering * step];
            }
        }
    }
    // The swap leaves the result in plane and the old input in scratch, so calls can be chained
    // without copying. Both vectors must have the same size.
    plane.swap(scratch);
}

// Alpha is written as a whole number from 0 to 255, not as a fraction: hairlineCyan gives "rgba(0,
// 229, 255, 46)".
QString rgbaCss(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

} // namespace

namespace {
bool highContrastLook = false;

// Turns an sRGB channel into linear light, as luminance weights apply only to linear values.
// Channel values up to 10 take the straight-line branch.
double channelLuminance(int value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c) {
    return 0.2126 * channelLuminance(c.red()) + 0.7152 * channelLuminance(c.green()) +
           0.0722 * channelLuminance(c.blue());
}

// High contrast: plain white text and opaque lines on black.
constexpr QRgb kHighContrastText = palette::textWhite;
constexpr QRgb kLogPathText = 0xFF7F93B3;
// The dialog's action in a lighter shade of the primary pink, which reads at 2.4:1 on the dialog.
constexpr QRgb kDialogAction = 0xFFF06292;
} // namespace

bool highContrast() {
    return highContrastLook;
}

// Only stores the flag. Widgets need a repaint, and the palette another applyApplicationTheme
// call, before they show the change.
void setHighContrast(bool on) {
    highContrastLook = on;
}

// The order of the arguments does not matter. Black against white gives 1.05 / 0.05 = 21, and
// equal colours give 1. Alpha is ignored, so pass a translucent colour through composedOver first.
double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The result is opaque, and the background's own alpha is not read. For example, hairlineCyan
// (alpha 46) over black gives (0, 41, 46).
QColor composedOver(const QColor& top, const QColor& background) {
    const double alpha = top.alphaF();
    const auto mix = [alpha](int a, int b) { return static_cast<int>(std::lround(a * alpha + b * (1 - alpha))); };
    return QColor(mix(top.red(), background.red()), mix(top.green(), background.green()),
                  mix(top.blue(), background.blue()));
}

QColor chipBorderColor() {
    return argb(highContrast() ? palette::accentCyan : palette::hairlineCyan);
}

QColor ColorSwatch::shade(int key) const {
    // Uses find rather than operator[], which would insert missing keys and cannot be called on a
    // const map.
    auto found = shades.find(key);
    return found == shades.end() ? QColor() : found->second;
}

QFont makeFont(const QString& family, qreal pixelSize, QFont::Weight weight, qreal letterSpacing) {
    QFont font(family);
    font.setFamilies({family});
    // Qt takes pixel sizes as whole numbers, so a fractional size is rounded: 12.5 becomes 13.
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(weight);
    font.setStyleStrategy(QFont::PreferAntialias);
    // Text is laid out at the design's sizes, not snapped to the hinting grid.
    font.setHintingPreference(QFont::PreferNoHinting);
    if (letterSpacing != 0) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    }
    return font;
}

TextStyle statusLineStyle() {
    return {makeFont(kRobotoMono, 13, QFont::Medium, 0.5), argb(highContrast() ? kHighContrastText : 0xFFCCDDEE)};
}

// Accent cyan serves both looks here, so there is no high-contrast branch.
TextStyle overallPercentageStyle() {
    return {makeFont(kRobotoMono, 11, QFont::DemiBold, 1.4), argb(palette::accentCyan)};
}

TextStyle fileProgressCaptionStyle() {
    return {makeFont(kRobotoMono, 10, QFont::Normal), argb(highContrast() ? kHighContrastText : 0xB3FFFFFF)};
}

TextStyle addressChipStyle() {
    return {makeFont(kRobotoMono, 11, QFont::Normal, 0.4), argb(highContrast() ? kHighContrastText : 0xFF7A8BAA)};
}

TextStyle logPathStyle() {
    // Lighter than the design's 0xFF5A7A9A, which reads at 3.5:1 on the background's lightest part.
    return {makeFont(kRobotoMono, 10, QFont::Normal), argb(highContrast() ? kHighContrastText : kLogPathText)};
}

TextStyle fallbackLogoCaptionStyle() {
    return {makeFont(kRoboto, 11, QFont::DemiBold, 2.0), argb(palette::accentCyan)};
}

VelaronTheme::VelaronTheme()
    : backgroundTop(argb(highContrast() ? palette::black : 0xFF222222)),
      backgroundUpperMiddle(argb(highContrast() ? palette::black : 0xFF212121)),
      backgroundLowerMiddle(argb(highContrast() ? palette::black : 0xFF121212)),
      backgroundBottom(argb(highContrast() ? palette::black : 0xFF111111)), shadeSwatch(shadeSwatchValues()),
      accentColors(accentColorValues()), cyanSwatch(cyanSwatchValues()) {}

// The entries fill TextTheme by position, in the order its members are declared. Reordering the
// members without this list would swap styles with no compile error.
TextTheme VelaronTheme::textTheme() const {
    return {
        white(kMuseoModerno, 23, QFont::Bold), white(kRoboto, 21, QFont::Bold),   white(kRoboto, 19, QFont::Bold),
        white(kRoboto, 22, QFont::Bold),       white(kRoboto, 21, QFont::Bold),   white(kRoboto, 20, QFont::Bold),
        white(kRoboto, 20, QFont::Bold),       white(kRoboto, 19, QFont::Bold),   white(kRoboto, 18, QFont::Bold),
        white(kRoboto, 18, QFont::Normal),     white(kRoboto, 16, QFont::Normal), white(kRoboto, 14, QFont::Normal),
        white(kRoboto, 18, QFont::Bold),       white(kRoboto, 17, QFont::Bold),   white(kRoboto, 15, QFont::Bold),
    };
}

ColorScheme VelaronTheme::colorScheme() const {
    ColorScheme scheme;
    scheme.dark = false;
    // Index 13 counts from zero and is 0xFFAD1457. The at() call throws if accentColors, a public
    // member, has been cut to fewer than 14 entries.
    scheme.primary = accentColors.at(13);
    scheme.onPrimary = argb(palette::textWhite);
    scheme.secondary = argb(0xFF4CAF50);
    scheme.onSecondary = argb(palette::black);
    scheme.error = argb(0xFFB00020);
    scheme.onError = argb(palette::textWhite);
    scheme.surface = cyanSwatch.primary;
    scheme.onSurface = argb(palette::black);
    scheme.background = argb(palette::textWhite);
    scheme.onBackground = argb(palette::black);
    return scheme;
}

InputDecorationLook VelaronTheme::inputDecorationTheme() const {
    const TextTheme text = textTheme();
    const QColor whiteColor = argb(palette::textWhite);
    InputDecorationLook look;
    look.labelStyle = text.labelLarge;
    look.helperStyle = text.bodySmall;
    look.hintStyle = text.bodySmall;
    // Takes only the font from the label style; the colour is set separately, so a change to the
    // label colour does not reach error text.
    look.errorStyle = {text.labelMedium.font, whiteColor};
    look.prefixStyle = text.bodyMedium;
    look.suffixStyle = text.bodyMedium;
    look.counterStyle = text.bodyMedium;
    look.iconColor = look.prefixIconColor = look.suffixIconColor = whiteColor;
    look.fillColor = look.focusColor = look.hoverColor = whiteColor;
    look.border = look.enabledBorder = {whiteColor, 1};
    look.focusedBorder = {argb(0xFF18FFFF), 2};
    look.disabledBorder = {argb(0xFF9E9E9E), 1};
    look.errorBorder = {argb(0xFFD50000), 1};
    look.focusedErrorBorder = {argb(0xFFF44336), 2};
    return look;
}

// Fields not assigned here, such as elevation, corner radius and action padding, keep the defaults
// declared in DialogLook.
DialogLook VelaronTheme::dialogLook() const {
    const TextTheme text = textTheme();
    DialogLook look;
    look.background = argb(highContrast() ? palette::black : palette::dialogSlate);
    look.border = argb(highContrast() ? palette::accentCyan : palette::hairlineCyan);
    look.borderWidth = highContrast() ? 2 : 1;
    look.actionColor = argb(highContrast() ? kHighContrastText : kDialogAction);
    look.iconColor = argb(palette::textWhite);
    look.titleStyle = text.titleSmall;
    look.contentStyle = text.bodySmall;
    return look;
}

ApplicationLook VelaronTheme::applicationLook() const {
    const TextTheme text = textTheme();
    ApplicationLook look;
    look.canvas = argb(palette::black);
    look.iconColor = argb(palette::textWhite);
    look.focusColor = argb(palette::focusCyan);
    look.progressColor = argb(palette::accentCyan);
    look.progressTrack = argb(palette::trackNavy);
    look.snackBarBackground = argb(palette::black);
    look.snackBarContent = text.bodySmall;
    look.titleBarBackground = cyanSwatch.primary;
    look.titleBarForeground = argb(palette::textWhite);
    look.titleBarTitle = text.titleLarge;
    look.titleBarToolbar = text.bodySmall;
    return look;
}

QLinearGradient VelaronTheme::backgroundGradient(const QRectF& rect) const {
    // Both points share one x, which makes the gradient vertical. For a rect from y 0 to 900 the
    // stops fall at 0, 300, 600 and 900. In high contrast all four colours are black, so the fill
    // is flat.
    QLinearGradient gradient(QPointF(rect.center().x(), rect.top()), QPointF(rect.center().x(), rect.bottom()));
    gradient.setColorAt(0.0, backgroundTop);
    gradient.setColorAt(1.0 / 3.0, backgroundUpperMiddle);
    gradient.setColorAt(2.0 / 3.0, backgroundLowerMiddle);
    gradient.setColorAt(1.0, backgroundBottom);
    return gradient;
}

std::unique_ptr<ThemeBody> VelaronTheme::getBody(QWidget* child) const {
    // The body is created without a parent, so the unique_ptr is its only owner. Release the
    // pointer when a parent widget takes the body over; otherwise the parent's destruction would
    // leave it dangling.
    return std::make_unique<ThemeBody>(child);
}

ThemeBody::ThemeBody(QWidget* child, QWidget* parent) : QWidget(parent), child_(child) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // It covers every pixel it is asked for: nothing under it needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(VelaronTheme::kBodyInset, VelaronTheme::kBodyInset, VelaronTheme::kBodyInset,
                               VelaronTheme::kBodyInset);
    layout->setSpacing(0);
    if (child_ != nullptr) {
        // Adding the child to the layout makes this widget its Qt parent, which is how ownership
        // passes to the body; child_ is just a plain pointer to it. A null child leaves an empty
        // background.
        layout->addWidget(child_);
    }
}

void ThemeBody::paintEvent(QPaintEvent* event) {
    // The gradient runs top to bottom over the whole body: the toolkit fills each row of a repainted rectangle
    // with that row's one colour, as cheaply as a plain fill.
    const QLinearGradient gradient = VelaronTheme().backgroundGradient(QRectF(rect()));
    QPainter painter(this);
    // Source mode writes the pixels without blending them with what was there, which suits the
    // opaque gradient colours.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    paintByRects(painter, event->region(), [&](const QRect& area) { painter.fillRect(area, gradient); });
}

Shadow makeShadow(const QPainterPath& shape, qreal blurRadius, const QColor& color) {
    const double sigma = blurRadius * 0.57735 + 0.5;
    // The blur has nearly faded out three sigmas from the shape, so this margin keeps its tail
    // from being cut off. Blur radius 20 gives sigma 12.05 and margin 38.
    const int margin = static_cast<int>(std::ceil(3.0 * sigma)) + 1;
    const QRectF bounds = shape.boundingRect();
    // An empty shape yields a null image, which Shadow::paint skips.
    if (bounds.isEmpty()) {
        return {};
    }
    // Whole-number origins keep the image on the shape's pixel grid. With margin 38, a shape from
    // x 10.4 to 50.6 gets origin -28 and width 79 + 38 = 117.
    const QPointF origin(std::floor(bounds.left()) - margin, std::floor(bounds.top()) - margin);
    const int width = static_cast<int>(std::ceil(bounds.right() - origin.x())) + margin;
    const int height = static_cast<int>(std::ceil(bounds.bottom() - origin.y())) + margin;

    // A wide blur is smooth: compute it at a fraction of the size and scale the result up. The logo's glows
    // would otherwise cost more than everything else before the first frame.
    const int factor = std::max(1, static_cast<int>(sigma / 3.0));
    // Rounds up so that the right and bottom edges are not lost. With factor 4, width 117 becomes
    // 30 and scales back to 120; the extra pixels lie at the far edges, so origin still holds.
    const int smallWidth = (width + factor - 1) / factor;
    const int smallHeight = (height + factor - 1) / factor;
    // The blur must shrink with the image to regain its intended width when scaled up: 12.05 / 4
    // is about 3.01, giving boxes 5, 7, 7.
    const double smallSigma = sigma / factor;

    QImage mask(smallWidth, smallHeight, QImage::Format_Alpha8);
    mask.fill(0);
    {
        // This block ends the painter before the mask's pixels are read.
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        // Scale must come before translate: Qt applies the later call to the points first, so a
        // point p lands at (p - origin) / factor.
        painter.scale(1.0 / factor, 1.0 / factor);
        painter.translate(-origin);
        // Only the coverage is kept in an Alpha8 image; the shadow's real colour is applied after
        // the blur.
        painter.fillPath(shape, Qt::black);
    }

    // Floats avoid rounding to whole levels in each of the six blur passes.
    std::vector<float> plane(static_cast<size_t>(smallWidth) * smallHeight);
    for (int y = 0; y < smallHeight; ++y) {
        // Rows are fetched one by one because image lines may be padded, whereas plane is packed
        // tightly.
        const uchar* row = mask.constScanLine(y);
        for (int x = 0; x < smallWidth; ++x) {
            plane[static_cast<size_t>(y) * smallWidth + x] = row[x];
        }
    }
    std::vector<float> scratch(plane.size());
    for (int size : boxesForGauss(smallSigma)) {
        const int radius = (size - 1) / 2;
        // A box blur splits into a row pass and a column pass. The second call swaps length with
        // lines and step with line step to walk down the columns.
        boxBlur(plane, scratch, smallWidth, smallHeight, 1, smallWidth, radius);
        boxBlur(plane, scratch, smallHeight, smallWidth, smallWidth, 1, radius);
    }

    QImage image(smallWidth, smallHeight, QImage::Format_ARGB32_Premultiplied);
    const float alphaScale = static_cast<float>(color.alphaF()) / 255.0f;
    for (int y = 0; y < smallHeight; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < smallWidth; ++x) {
            // The running sums can drift slightly past their limits, and a negative value would
            // corrupt the packed pixel.
            const float alpha = std::clamp(plane[static_cast<size_t>(y) * smallWidth + x] * alphaScale, 0.0f, 1.0f);
            // The premultiplied format expects channels already multiplied by alpha. Accent cyan
            // at alpha 0.5 is stored as (0, 115, 128) with alpha 128.
            row[x] = qRgba(qRound(color.red() * alpha), qRound(color.green() * alpha), qRound(color.blue() * alpha),
                           qRound(255 * alpha));
        }
    }
    if (factor > 1) {
        image =
            image.scaled(smallWidth * factor, smallHeight * factor, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return {image, origin};
}

void Shadow::paint(QPainter& painter, qreal opacity) const {
    if (image.isNull() || opacity <= 0) {
        return;
    }
    const qreal previous = painter.opacity();
    // Multiplies with the painter's opacity, so a shadow follows the fade of its surroundings: 0.5
    // and 0.4 give 0.2.
    painter.setOpacity(previous * opacity);
    painter.drawImage(origin, image);
    painter.setOpacity(previous);
}

QStringList loadBundledFonts(const std::filesystem::path& assetsDir, const QStringList& patterns) {
    QStringList failures;
    const QDir fonts(QString::fromStdString((assetsDir / "fonts").string()));
    QStringList files;
    // The suffix check keeps out other files that a broad pattern such as "Roboto_*" could match.
    for (const QString& file : fonts.entryList(patterns, QDir::Files, QDir::Name))
        if (file.endsWith(QLatin1String(".ttf")) || file.endsWith(QLatin1String(".otf")))
            files << file;
    // Finding no files is logged but adds nothing to the result, so an empty return does not prove
    // that a font was registered.
    if (files.isEmpty()) {
        qWarning("No font files in %s", qPrintable(fonts.path()));
    }
    for (const QString& file : files) {
        const QString path = fonts.filePath(file);
        // A negative id means failure; the loop carries on, so one bad file does not block the
        // others.
        if (QFontDatabase::addApplicationFont(path) < 0) {
            qWarning("Font not loaded: %s", qPrintable(path));
            failures.append(path);
        }
    }
    return failures;
}

void applyApplicationTheme(QApplication& app) {
    const VelaronTheme theme;
    const ApplicationLook look = theme.applicationLook();
    const DialogLook dialog = theme.dialogLook();
    const TextTheme text = theme.textTheme();
    const QColor whiteColor = argb(palette::textWhite);

    app.setFont(text.bodyMedium.font);

    QPalette colors;
    colors.setColor(QPalette::Window, look.canvas);
    colors.setColor(QPalette::Base, look.canvas);
    colors.setColor(QPalette::WindowText, whiteColor);
    colors.setColor(QPalette::Text, whiteColor);
    colors.setColor(QPalette::ButtonText, whiteColor);
    // Of the colours set here, only the button and tooltip backgrounds differ between the two
    // looks.
    colors.setColor(QPalette::Button, dialog.background);
    colors.setColor(QPalette::ToolTipBase, dialog.background);
    colors.setColor(QPalette::ToolTipText, whiteColor);
    colors.setColor(QPalette::Highlight, look.focusColor);
    // Black on the focus cyan: white reads at 2.3:1 there.
    colors.setColor(QPalette::HighlightedText, argb(palette::black));
    app.setPalette(colors);
}

QString toolTipStyleSheet() {
    const DialogLook dialog = VelaronTheme().dialogLook();
    // Each arg call fills the lowest-numbered marker left. The colour strings contain no percent
    // signs, so they cannot be taken for markers.
    return QStringLiteral("QToolTip { background-color: %1; color: white; border: %2px solid %3;"
                          " border-radius: 4px; padding: 4px; }")
        .arg(rgbaCss(dialog.background))
        .arg(dialog.borderWidth)
        .arg(rgbaCss(dialog.border));
}

} // namespace velaron

namespace velaron {

qreal focusRingWidth() {
    return highContrast() ? 3 : 2;
}

QColor focusRingColor() {
    return argb(highContrast() ? palette::textWhite : palette::focusCyan);
}

void paintFocusRing(QPainter& painter, const QRectF& box, qreal radius) {
    const qreal width = focusRingWidth();
    const qreal half = width / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(focusRingColor(), width));
    // A pen is centred on its path, so insetting by half its width puts the ring's outer edge
    // exactly on box. With width 2 and radius 12, the path is inset by 1 with radius 11. A radius
    // no larger than half the width gives square corners.
    painter.drawRoundedRect(box.adjusted(half, half, -half, -half), radius - half, radius - half);
    painter.restore();
}

bool focusRingShown(Qt::FocusReason reason, bool shownBefore) {
    switch (reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
    // QWidget::setFocus() without an argument reports this reason, so focus set from code shows
    // the ring too.
    case Qt::OtherFocusReason:
        return true;
    case Qt::ActiveWindowFocusReason:
        return shownBefore;
    // Mouse, popup and menu-bar reasons end here and hide the ring, whatever shownBefore says.
    default:
        return false;
    }
}

} // namespace velaron
