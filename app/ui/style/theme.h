#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include <filesystem>
#include <map>
#include <memory>
#include <vector>

class QApplication;
class QPainter;
class QPainterPath;

namespace velaron {

// Named colours of the window, 0xAARRGGBB.
namespace palette {
inline constexpr QRgb accentCyan = 0xFF00E5FF;
inline constexpr QRgb trackNavy = 0xFF252C3D;
inline constexpr QRgb panelBlack = 0xFF13161E;
inline constexpr QRgb dialogSlate = 0xFF1B1F2B;
inline constexpr QRgb hairlineCyan = 0x2E00E5FF;
inline constexpr QRgb textWhite = 0xFFFFFFFF;
inline constexpr QRgb black = 0xFF000000;
inline constexpr QRgb focusCyan = 0xFF00BCD4;
} // namespace palette

// Whether the window wears its high-contrast look: the desktop asked for high contrast. Every style, look and
// colour below answers for the look in force; read and set on the UI thread only.
bool highContrast();
void setHighContrast(bool on);

// The contrast ratio of two opaque colours (WCAG 2: relative luminances, lighter + 0.05 over darker + 0.05).
double contrastRatio(const QColor& a, const QColor& b);
// A colour as it shows over an opaque background.
QColor composedOver(const QColor& top, const QColor& background);

// QColor from 0xAARRGGBB (QColor(QRgb) would drop the alpha).
inline QColor argb(QRgb value) {
    return QColor::fromRgba(value);
}

// A primary colour and its shades keyed by number (the keys may go past 900).
struct ColorSwatch {
    QColor primary;
    std::map<int, QColor> shades;

    // The shade for key; an invalid colour for a key the swatch does not have.
    QColor shade(int key) const;
};

struct TextStyle {
    QFont font;
    QColor color;
};

// Makes a font of a bundled family. Sizes are logical pixels; letterSpacing is absolute, 0 for none.
QFont makeFont(const QString& family, qreal pixelSize, QFont::Weight weight, qreal letterSpacing = 0);

inline const QString kMuseoModerno = QStringLiteral("MuseoModerno");
inline const QString kRoboto = QStringLiteral("Roboto");
inline const QString kRobotoMono = QStringLiteral("Roboto Mono");

struct TextTheme {
    TextStyle displayLarge, displayMedium, displaySmall;
    TextStyle headlineLarge, headlineMedium, headlineSmall;
    TextStyle titleLarge, titleMedium, titleSmall;
    TextStyle bodyLarge, bodyMedium, bodySmall;
    TextStyle labelLarge, labelMedium, labelSmall;
};

// The fixed styles of the screen parts.
TextStyle statusLineStyle();
TextStyle overallPercentageStyle();
TextStyle fileProgressCaptionStyle();
TextStyle addressChipStyle();
TextStyle logPathStyle();
TextStyle fallbackLogoCaptionStyle();

struct ColorScheme {
    bool dark = false;
    QColor primary, onPrimary;
    QColor secondary, onSecondary;
    QColor error, onError;
    QColor surface, onSurface;
    QColor background, onBackground;
};

struct BorderLook {
    QColor color;
    qreal width = 1;
};

// Look of input fields (the window has none; kept so the theme is whole).
struct InputDecorationLook {
    TextStyle labelStyle, helperStyle, hintStyle, errorStyle, prefixStyle, suffixStyle, counterStyle;
    int helperMaxLines = 3;
    int errorMaxLines = 3;
    bool labelAlwaysFloating = true;
    bool labelCentred = true;
    bool dense = true;
    qreal contentPadding = 5;
    bool collapsed = false;
    QColor iconColor, prefixIconColor, suffixIconColor;
    bool filled = false;
    QColor fillColor, focusColor, hoverColor;
    qreal cornerRadius = 10;
    BorderLook border, enabledBorder, focusedBorder, disabledBorder, errorBorder, focusedErrorBorder;
};

// Look of modal dialogs.
struct DialogLook {
    QColor background;
    int elevation = 8;
    qreal cornerRadius = 12;
    qreal borderWidth = 1; // drawn inside the edge
    QColor border;
    QColor iconColor;
    TextStyle titleStyle;
    TextStyle contentStyle;
    QColor actionColor; // the action button's label
    int actionsPadding = 20;
};

// The application-wide look that the root applies: canvas, progress, snack bar, title bar.
struct ApplicationLook {
    QColor canvas;
    QColor iconColor;
    QColor focusColor;
    QColor progressColor;
    QColor progressTrack;
    QColor snackBarBackground;
    TextStyle snackBarContent;
    QColor titleBarBackground;
    QColor titleBarForeground;
    TextStyle titleBarTitle;
    TextStyle titleBarToolbar;
};

class ThemeBody;

// Colours, background and text styles of the window. A plain value: make one wherever it is needed.
class VelaronTheme {
public:
    VelaronTheme();

    QColor backgroundTop;
    QColor backgroundUpperMiddle;
    QColor backgroundLowerMiddle;
    QColor backgroundBottom;
    ColorSwatch shadeSwatch;
    std::vector<QColor> accentColors;
    ColorSwatch cyanSwatch;

    // Fresh on every call.
    TextTheme textTheme() const;
    ColorScheme colorScheme() const;
    InputDecorationLook inputDecorationTheme() const;
    DialogLook dialogLook() const;
    ApplicationLook applicationLook() const;

    // The screen background over rect: a vertical gradient, top centre to bottom centre, through the four
    // background colours evenly spaced.
    QLinearGradient backgroundGradient(const QRectF& rect) const;

    // A container that fills the space it gets, paints the background and holds child with 10 on all sides.
    // The body takes ownership of child.
    std::unique_ptr<ThemeBody> getBody(QWidget* child) const;

    static constexpr int kBodyInset = 10;
};

// The widget getBody returns.
class ThemeBody : public QWidget {
    Q_OBJECT
public:
    explicit ThemeBody(QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return child_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* child_;
};

// A soft shadow of a shape, as a box shadow with a blur radius (no spread, no offset) paints it: the shape
// filled with color and blurred with a Gaussian of sigma = blurRadius * 0.57735 + 0.5. Draw image with its
// top-left corner at origin (in the shape's coordinates).
struct Shadow {
    QImage image;
    QPointF origin;

    void paint(QPainter& painter, qreal opacity = 1.0) const;
};
Shadow makeShadow(const QPainterPath& shape, qreal blurRadius, const QColor& color);

// Registers the font files in assetsDir/fonts whose names match `patterns` (all of them by default) with Qt.
// Returns the files that could not be registered (each also logged with qWarning); nothing is fetched.
QStringList loadBundledFonts(const std::filesystem::path& assetsDir,
                             const QStringList& patterns = {QStringLiteral("*.ttf"), QStringLiteral("*.otf")});

// The first frame writes only in Roboto Mono (status, percentage, caption, chip); the other families
// (dialog, tooltip, the logo's fallback) can come after it.
inline const QStringList kFirstFrameFonts = {QStringLiteral("RobotoMono_*")};
inline const QStringList kLaterFonts = {QStringLiteral("Roboto_*"), QStringLiteral("MuseoModerno_*")};

// The border of the address chip: hairline cyan, solid cyan in high contrast.
QColor chipBorderColor();

// Window title of the application.
inline const QString kApplicationTitle = QStringLiteral("Velaron Signer Güncelleyici");

// Palette, default font (body medium) and the style sheet of dialogs (dialog slate, radius 12, 1-pixel
// hairline cyan border) and tooltips, for the whole application.
void applyApplicationTheme(QApplication& app);

// The look of a tooltip, set on the widget that shows one: an application-wide style sheet would put every
// widget of the window through the style-sheet style and cost the first frame.
QString toolTipStyleSheet();

// The keyboard focus ring of the screen's controls: 2 pixels (3 in high contrast) in the theme's focus colour,
// inside `box`.
qreal focusRingWidth();
QColor focusRingColor();
void paintFocusRing(QPainter& painter, const QRectF& box, qreal radius);

// Whether a control that just took the focus shows its ring: when the keyboard brought it there, and on
// the window's return for a control that showed it before; not when the window first opens or on a click.
bool focusRingShown(Qt::FocusReason reason, bool shownBefore);

} // namespace velaron
