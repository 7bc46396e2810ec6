// Renders the screen's widgets offscreen and checks what a person would see: texts, fill widths, colours.
#include "ui/logo/animated_logo.h"
#include "ui/style/animation.h"
#include "ui/style/glyph.h"
#include "ui/style/theme.h"
#include "ui/widgets/cyber_progress_bar.h"
#include "ui/widgets/file_progress_bar.h"
#include "ui/widgets/glitch_status_text.h"
#include "ui/widgets/transfer_meter.h"
#include "ui/widgets/url_strip.h"

#include "qt_app.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QFontInfo>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace velaron {
namespace {

using namespace testing;

// The digits come without leading zeros, so 0x05000000 prints as "5000000". That does no harm as
// long as both sides of a comparison go through this function.
std::string hex(QRgb value) {
    return QString::number(value, 16).toUpper().toStdString();
}

// An invalid QColor still answers rgba() with opaque black, which would pass for a real 0xFF000000
// such as the scheme's onSecondary. Naming it "invalid" makes a colour that was never set fail.
std::string describe(const QColor& color) {
    return color.isValid() ? hex(color.rgba()) : "invalid";
}

// Colours after antialiasing and gradients are compared with a small tolerance per channel.
bool near(QRgb actual, QRgb expected, int tolerance = 6) {
    // Alpha counts like the other channels, so a see-through pixel does not match an opaque colour
    // with the same red, green and blue. A difference equal to the tolerance still passes.
    return std::abs(qRed(actual) - qRed(expected)) <= tolerance &&
           std::abs(qGreen(actual) - qGreen(expected)) <= tolerance &&
           std::abs(qBlue(actual) - qBlue(expected)) <= tolerance &&
           std::abs(qAlpha(actual) - qAlpha(expected)) <= tolerance;
}

// src over an opaque dst, as the painter composes a translucent colour on a filled card.
QRgb over(QRgb dst, QRgb src) {
    // src has to be a plain colour, not a premultiplied one, because its channels are multiplied
    // by alpha here. For 0x2E00E5FF on 0xFF13161E, a is 46/255 = 0.18, which gives red 16, green
    // 59 and blue 71. The result is fixed at alpha 255, which is right only for an opaque dst.
    const double a = qAlpha(src) / 255.0;
    const auto mix = [a](int d, int s) { return static_cast<int>(std::lround(s * a + d * (1 - a))); };
    return qRgba(mix(qRed(dst), qRed(src)), mix(qGreen(dst), qGreen(src)), mix(qBlue(dst), qBlue(src)), 255);
}

// The area must lie inside the image and must not be empty: an empty one runs no loop and returns
// false, which an EXPECT_FALSE would take for a pass. The pixels handed to the test are as stored,
// and renderWidget's images are premultiplied, so translucent colours arrive with their channels
// already scaled by alpha.
bool anyPixel(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& test) {
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence the
    // inclusive bounds.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (test(image.pixel(x, y))) {
                return true;
            }
        }
    }
    return false;
}

// This relies on renderWidget starting from a transparent image: whatever has alpha was painted by
// the widget. The limit of 40 out of 255 passes over faint antialiasing and also the file bar's
// track, whose alpha is 26.
bool inked(QRgb pixel) {
    return qAlpha(pixel) > 40;
}

// The comparison is exact, with no tolerance, so both images should come from the same widget at
// the same size.
bool sameArea(const QImage& a, const QImage& b, const QRect& area) {
    return a.copy(area) == b.copy(area);
}

// Tests that build widgets or use fonts sit on this fixture. Those that only format text or query
// a path are plain TESTs and need no application object.
class WidgetsTest : public ::testing::Test {
protected:
    // A QWidget cannot be constructed before the QApplication exists, and the tests build theirs
    // before renderWidget would make one.
    void SetUp() override { qtApp(); }
};

// --- theme ---

TEST_F(WidgetsTest, ThemeColoursAreTheHouseValues) {
    const VelaronTheme theme;
    // The swatch rows are told apart mostly by alpha: the cyan shades share 00BCD4 and differ only
    // in their first byte, so the comparison has to include it.
    const struct {
        const char* name;
        QColor actual;
        QRgb expected;
    } cases[] = {
        {"backgroundTop", theme.backgroundTop, 0xFF222222},
        {"backgroundUpperMiddle", theme.backgroundUpperMiddle, 0xFF212121},
        {"backgroundLowerMiddle", theme.backgroundLowerMiddle, 0xFF121212},
        {"backgroundBottom", theme.backgroundBottom, 0xFF111111},
        {"shade primary", theme.shadeSwatch.primary, 0x05000000},
        {"shade 50", theme.shadeSwatch.shade(50), 0x05000000},
        {"shade 100", theme.shadeSwatch.shade(100), 0x10000000},
        {"shade 900", theme.shadeSwatch.shade(900), 0x90000000},
        {"shade 1000", theme.shadeSwatch.shade(1000), 0xA0000000},
        {"shade 1400", theme.shadeSwatch.shade(1400), 0xE0000000},
        {"cyan primary", theme.cyanSwatch.primary, 0xAA00BCD4},
        {"cyan 50", theme.cyanSwatch.shade(50), 0x0500BCD4},
        {"cyan 600", theme.cyanSwatch.shade(600), 0xBB00BCD4},
        {"cyan 900", theme.cyanSwatch.shade(900), 0xFF00BCD4},
        {"accent 0", theme.accentColors.at(0), 0xFFC62828},
        {"accent 11", theme.accentColors.at(11), 0xFF4E342E},
        {"accent 13", theme.accentColors.at(13), 0xFFAD1457},
        {"accent 17", theme.accentColors.at(17), 0xFFFF8F00},
        {"accent 18", theme.accentColors.at(18), 0xFF4E342E},
        {"scheme primary", theme.colorScheme().primary, 0xFFAD1457},
        {"scheme secondary", theme.colorScheme().secondary, 0xFF4CAF50},
        {"scheme on secondary", theme.colorScheme().onSecondary, 0xFF000000},
        {"scheme error", theme.colorScheme().error, 0xFFB00020},
        {"scheme surface", theme.colorScheme().surface, 0xAA00BCD4},
        {"scheme background", theme.colorScheme().background, 0xFFFFFFFF},
        {"dialog background", theme.dialogLook().background, 0xFF1B1F2B},
        {"dialog border", theme.dialogLook().border, 0x2E00E5FF},
        {"progress colour", theme.applicationLook().progressColor, 0xFF00E5FF},
        {"progress track", theme.applicationLook().progressTrack, 0xFF252C3D},
        {"focus colour", theme.applicationLook().focusColor, 0xFF00BCD4},
        {"focused input border", theme.inputDecorationTheme().focusedBorder.color, 0xFF18FFFF},
        {"focused error border", theme.inputDecorationTheme().focusedErrorBorder.color, 0xFFF44336},
    };
    // Comparing the text form makes a failure show the two colours in hex instead of as decimal
    // numbers.
    for (const auto& c : cases) {
        EXPECT_EQ(describe(c.actual), hex(c.expected)) << c.name;
    }
    // The table above samples only some entries, so the sizes pin the rest of the range: index 18
    // is the last of 19 accents. Fifteen shades is the count of 50 plus 100 to 1400 in hundreds,
    // and ten is that of 50 plus 100 to 900.
    EXPECT_EQ(theme.accentColors.size(), 19u);
    EXPECT_EQ(theme.shadeSwatch.shades.size(), 15u);
    EXPECT_EQ(theme.cyanSwatch.shades.size(), 10u);
    // The scheme is expected to call itself light although the window's gradient is nearly black.
    EXPECT_FALSE(theme.colorScheme().dark);
    EXPECT_EQ(theme.dialogLook().cornerRadius, 12);
    EXPECT_EQ(theme.dialogLook().borderWidth, 1);
    EXPECT_EQ(theme.dialogLook().actionsPadding, 20);
}

TEST_F(WidgetsTest, TextStylesUseTheBundledFamiliesAtTheirSizes) {
    const TextTheme text = VelaronTheme().textTheme();
    // Spacing cannot be held exactly in every row: 0.5 is 32 steps of 1/64 pixel, but 0.4 would be
    // 25.6 steps, so it is compared within one step.
    const struct {
        const char* role;
        TextStyle style;
        const char* family;
        int size;
        int weight;
        double spacing;
        QRgb colour;
    } cases[] = {
        {"display large", text.displayLarge, "MuseoModerno", 23, 700, 0, 0xFFFFFFFF},
        {"display medium", text.displayMedium, "Roboto", 21, 700, 0, 0xFFFFFFFF},
        {"headline large", text.headlineLarge, "Roboto", 22, 700, 0, 0xFFFFFFFF},
        {"title small", text.titleSmall, "Roboto", 18, 700, 0, 0xFFFFFFFF},
        {"body medium", text.bodyMedium, "Roboto", 16, 400, 0, 0xFFFFFFFF},
        {"body small", text.bodySmall, "Roboto", 14, 400, 0, 0xFFFFFFFF},
        {"label large", text.labelLarge, "Roboto", 18, 700, 0, 0xFFFFFFFF},
        {"label small", text.labelSmall, "Roboto", 15, 700, 0, 0xFFFFFFFF},
        {"status line", statusLineStyle(), "Roboto Mono", 13, 500, 0.5, 0xFFCCDDEE},
        {"overall percentage", overallPercentageStyle(), "Roboto Mono", 11, 600, 1.4, 0xFF00E5FF},
        {"file caption", fileProgressCaptionStyle(), "Roboto Mono", 10, 400, 0, 0xB3FFFFFF},
        {"address chip", addressChipStyle(), "Roboto Mono", 11, 400, 0.4, 0xFF7A8BAA},
        {"log path", logPathStyle(), "Roboto Mono", 10, 400, 0, 0xFF7F93B3},
        {"fallback caption", fallbackLogoCaptionStyle(), "Roboto", 11, 600, 2.0, 0xFF00E5FF},
    };
    for (const auto& c : cases) {
        // QFontInfo tells the family actually matched: a font that failed to load would fall back.
        EXPECT_EQ(QFontInfo(c.style.font).family().toStdString(), c.family) << c.role;
        // pixelSize() is -1 for a font that was sized in points, so this also holds the styles to
        // pixel sizes, which do not change with the screen's resolution.
        EXPECT_EQ(c.style.font.pixelSize(), c.size) << c.role;
        EXPECT_EQ(c.style.font.weight(), c.weight) << c.role;
        // QFont keeps spacing in 1/64 pixel.
        EXPECT_NEAR(c.style.font.letterSpacing(), c.spacing, 1.0 / 64) << c.role;
        EXPECT_EQ(describe(c.style.color), hex(c.colour)) << c.role;
    }
}

TEST_F(WidgetsTest, LoadBundledFontsReportsFilesThatAreNotFonts) {
    // The returned list holds the files that failed, so empty means success. The application
    // object has already loaded the same folder once, so this also covers loading the fonts a
    // second time.
    EXPECT_TRUE(loadBundledFonts(testing::sourceAssetsDir()).isEmpty());

    // The loader is given the assets folder and looks in its "fonts" subfolder, so the temporary
    // folder has to have the same shape.
    testing::TempDir dir;
    std::filesystem::create_directories(dir.path() / "fonts");
    testing::writeFile(dir.path() / "fonts" / "Broken.ttf", "not a font");
    const QStringList failures = loadBundledFonts(dir.path());
    // This must stop the test, since the next check indexes the first element.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].endsWith(QStringLiteral("fonts/Broken.ttf"))) << failures[0].toStdString();
}

TEST_F(WidgetsTest, BodyPaintsTheGradientTopToBottomAndInsetsItsChild) {
    auto child = std::make_unique<QWidget>();
    // The plain pointer is kept because release() empties the unique_ptr. From then on the child
    // belongs with the body, and inner may be used only while body is alive.
    QWidget* inner = child.get();
    auto body = VelaronTheme().getBody(child.release());
    // With 301 rows, numbered 0 to 300, the four gradient colours fall exactly on rows 0, 100, 200
    // and 300. A height of 300 would put the thirds between rows.
    const QImage image = renderWidget(*body, QSize(200, 301));

    EXPECT_TRUE(near(image.pixel(100, 0), 0xFF222222, 1)) << hex(image.pixel(100, 0));
    EXPECT_TRUE(near(image.pixel(100, 100), 0xFF212121, 1)) << hex(image.pixel(100, 100));
    EXPECT_TRUE(near(image.pixel(100, 200), 0xFF121212, 1)) << hex(image.pixel(100, 200));
    EXPECT_TRUE(near(image.pixel(100, 300), 0xFF111111, 1)) << hex(image.pixel(100, 300));
    // Ten pixels are taken on each side: 200 - 20 = 180 wide and 301 - 20 = 281 high.
    EXPECT_EQ(inner->geometry(), QRect(10, 10, 180, 281));
}

// --- overall progress bar ---

TEST_F(WidgetsTest, OverallBarShowsCutPercentageFillAndHighlight) {
    // The percentage is cut, not rounded: 0.999 still reads "99%", so "100%" appears only once the
    // work is done. The third colour is absent at 0.9 and present at 0.95, and the highlight is
    // gone again by 0.99. At 1.5 the text goes past 100 while the fill stops at the full width.
    const struct {
        double progress;
        const char* percentage;
        int colours;
        bool highlight;
    } cases[] = {
        {0.0, "0%", 2, false},    {0.005, "0%", 2, false}, {0.01, "1%", 2, false},  {0.5, "50%", 2, true},
        {0.9, "90%", 2, true},    {0.95, "95%", 3, true},  {0.98, "98%", 3, true},  {0.99, "99%", 3, false},
        {0.999, "99%", 3, false}, {1.0, "100%", 3, false}, {1.5, "150%", 3, false},
    };
    for (const auto& c : cases) {
        CyberProgressBar bar;
        bar.setProgress(c.progress);
        // The fill is measured in pixels of the current width, so the bar needs its size before
        // fillWidth() is read: at 480 wide, 0.95 gives 456.
        bar.resize(480, bar.sizeHint().height());
        EXPECT_EQ(bar.percentageText().toStdString(), c.percentage) << c.progress;
        EXPECT_NEAR(bar.fillWidth(), 480 * std::min(c.progress, 1.0), 1e-9) << c.progress;
        EXPECT_EQ(bar.fillColors().size(), c.colours) << c.progress;
        EXPECT_EQ(bar.highlightVisible(), c.highlight) << c.progress;
    }
}

TEST_F(WidgetsTest, OverallBarPaintsTrackGradientAndGreenEndOnlyAboveNinety) {
    const struct {
        double progress;
        QRgb fillEnd;
    } cases[] = {{0.5, 0xFF00E5FF}, {0.9, 0xFF00E5FF}, {0.95, 0xFF69FF47}, {1.0, 0xFF69FF47}};
    for (const auto& c : cases) {
        CyberProgressBar bar;
        bar.setProgress(c.progress);
        // The highlight sits at the fill's right end, exactly where the end colour is sampled
        // below. At shimmer 0 it adds nothing to that pixel.
        bar.setShimmer(0);
        const QImage image = renderWidget(bar, QSize(480, bar.sizeHint().height()));
        const int y = static_cast<int>(bar.barRect().center().y());
        const int fill = static_cast<int>(bar.fillWidth());

        EXPECT_TRUE(near(image.pixel(1, y), 0xFF00B8CC, 8)) << c.progress << " start " << hex(image.pixel(1, y));
        // Two pixels inside the edge, so that antialiasing and the track do not mix in: for 0.5
        // the fill is 240 wide and x is 238.
        const QRgb end = image.pixel(fill - 2, y);
        EXPECT_TRUE(near(end, c.fillEnd, 12)) << c.progress << " end " << hex(end);
        // Column 470 shows bare track only when the fill ends well before it. That holds for 0.5,
        // 0.9 and 0.95, which end at 240, 432 and 456, but not for 1.0, which covers it.
        if (fill < 460) {
            EXPECT_EQ(hex(image.pixel(470, y)), hex(0xFF252C3D)) << c.progress << " track";
        }
    }
}

TEST_F(WidgetsTest, OverallBarAtZeroIsOnlyTheTrack) {
    CyberProgressBar bar;
    bar.setProgress(0);
    const QImage image = renderWidget(bar, QSize(480, bar.sizeHint().height()));
    const QRect row = bar.barRect().toAlignedRect();
    // The comparison is exact because an empty bar has one flat colour. Three pixels at each end
    // are left out, as the ends of the bar may be blended with the background.
    EXPECT_FALSE(anyPixel(image, row.adjusted(3, 0, -3, 0), [](QRgb p) { return p != 0xFF252C3D; }));
    // Nothing glows below the empty bar.
    EXPECT_FALSE(anyPixel(image, QRect(0, row.bottom() + 1, 480, CyberProgressBar::kShadowRoom), inked));
}

TEST_F(WidgetsTest, OverallBarFillIsAsWideAsTheProgress) {
    CyberProgressBar bar;
    // A quarter of 400 puts the fill's edge at x = 100, and the two samples below lie two pixels
    // to either side of it.
    bar.setProgress(0.25);
    bar.setShimmer(0);
    const QImage image = renderWidget(bar, QSize(400, bar.sizeHint().height()));
    const int y = static_cast<int>(bar.barRect().center().y());
    EXPECT_TRUE(near(image.pixel(98, y), 0xFF00E5FF, 12)) << hex(image.pixel(98, y));
    // Past the fill the track shows through the cyan glow, never the fill itself.
    EXPECT_LT(qGreen(image.pixel(102, y)), 0xB0) << hex(image.pixel(102, y));
}

TEST_F(WidgetsTest, OverallBarHighlightFollowsTheShimmerAtTheFillsEdge) {
    CyberProgressBar bar;
    bar.setProgress(0.5);
    bar.setShimmer(0);
    const QImage dark = renderWidget(bar, QSize(480, bar.sizeHint().height()));
    bar.setShimmer(1);
    const QImage bright = renderWidget(bar, QSize(480, bar.sizeHint().height()));

    const QRectF strip = bar.highlightRect();
    // The strip is 12 % of the fill, not of the bar: 28.8 pixels of the 240 filled ones. It ends
    // at the fill's edge and so covers 211.2 to 240, with its centre near x = 225.
    EXPECT_NEAR(strip.width(), 240 * 0.12, 1e-9);
    EXPECT_NEAR(strip.right(), 240, 1e-9);
    const int y = static_cast<int>(bar.barRect().center().y());
    const QRgb mid = bright.pixel(static_cast<int>(strip.center().x()), y);
    // White at 40 % over the fill's cyan lifts the red channel from about 0 to about 100.
    EXPECT_GT(qRed(mid), 80) << hex(mid);
    EXPECT_LT(qRed(dark.pixel(static_cast<int>(strip.center().x()), y)), 10);
    // The rest of the fill does not shimmer.
    EXPECT_EQ(bright.pixel(100, y), dark.pixel(100, y));

    // The shimmer is still 1 from the step above. Past the highlight's range it must no longer
    // matter, so this image and the one at shimmer 0 have to be identical.
    bar.setProgress(0.995);
    const QImage noHighlight = renderWidget(bar, QSize(480, bar.sizeHint().height()));
    bar.setShimmer(0);
    EXPECT_EQ(renderWidget(bar, QSize(480, bar.sizeHint().height())), noHighlight);
}

TEST_F(WidgetsTest, OverallBarDrawsThePercentageAtTheRightEdge) {
    CyberProgressBar bar;
    bar.setProgress(0.45);
    const QImage first = renderWidget(bar, QSize(480, bar.sizeHint().height()));
    bar.setProgress(0.95);
    const QImage second = renderWidget(bar, QSize(480, bar.sizeHint().height()));

    // The percentage stands above the bar, so its rows end where the gap over the bar begins.
    const int textHeight = static_cast<int>(bar.barRect().top()) - CyberProgressBar::kGapBelowPercentage;
    const QRect right(400, 0, 80, textHeight);
    const QRect left(0, 0, 300, textHeight);
    EXPECT_FALSE(sameArea(first, second, right));
    // The text is cyan, so its green lies far above its red. Comparing the channels with each
    // other still works on antialiased glyph edges, where an exact colour would not be found.
    EXPECT_TRUE(anyPixel(first, right, [](QRgb p) { return inked(p) && qGreen(p) > qRed(p) + 100; }));
    EXPECT_FALSE(anyPixel(first, left, inked));
}

// --- file progress bar ---

TEST_F(WidgetsTest, FileBarCaptionHasTwoDecimals) {
    // Unlike the overall bar, this caption rounds: 0.99999 is 99.999 % and reads "100.00%", and
    // 0.12345 reads "12.35%".
    const struct {
        double progress;
        const char* caption;
    } cases[] = {
        {0.0, "Dosya İndirme: 0.00%"},      {0.375, "Dosya İndirme: 37.50%"},    {0.5, "Dosya İndirme: 50.00%"},
        {0.12345, "Dosya İndirme: 12.35%"}, {0.99999, "Dosya İndirme: 100.00%"},
    };
    for (const auto& c : cases) {
        FileProgressBar bar;
        bar.setProgress(c.progress);
        EXPECT_EQ(bar.captionText().toStdString(), c.caption) << c.progress;
    }
}

TEST_F(WidgetsTest, FileBarIsEmptyWhenNoDownloadRuns) {
    // Only values strictly between 0 and 1 count as a running download. A finished file (1.0), an
    // excess (1.2) and a negative value (-0.1) are all shown as an empty bar with 0.00%.
    const struct {
        double fileProgress;
        const char* caption;
        double fill;
    } cases[] = {
        {0.0, "Dosya İndirme: 0.00%", 0}, {0.5, "Dosya İndirme: 50.00%", 300}, {1.0, "Dosya İndirme: 0.00%", 0},
        {1.2, "Dosya İndirme: 0.00%", 0}, {-0.1, "Dosya İndirme: 0.00%", 0},
    };
    for (const auto& c : cases) {
        FileProgressBar bar;
        // shownProgress() does the mapping and setProgress() shows what it is given, so a caller
        // that skips the first call would show a finished file as full.
        bar.setProgress(FileProgressBar::shownProgress(c.fileProgress));
        // The image is premultiplied, which is why the track is expected as 0x1A1A1A1A below and
        // not as 0x1AFFFFFF: 10 % of 255 is about 26, or 0x1A, and white's channels are scaled
        // down to that same value.
        const QImage image = renderWidget(bar, QSize(600, bar.sizeHint().height()));
        EXPECT_EQ(bar.captionText().toStdString(), c.caption) << c.fileProgress;
        EXPECT_DOUBLE_EQ(bar.fillWidth(), c.fill) << c.fileProgress;

        // The outermost pixels are left out because they may be blended with the background.
        const QRect row = bar.barRect().toAlignedRect().adjusted(2, 1, -2, -1);
        const auto amber = [](QRgb p) { return near(p, 0xFFFFD740, 4); };
        EXPECT_EQ(anyPixel(image, row, amber), c.fill > 0) << c.fileProgress;
        if (c.fill > 0) {
            // Half of 600 puts the fill's edge at x = 300, and the samples at 290 and 310 stand
            // clear of it on either side.
            const int y = row.center().y();
            EXPECT_TRUE(amber(image.pixel(290, y))) << hex(image.pixel(290, y));
            EXPECT_FALSE(amber(image.pixel(310, y))) << hex(image.pixel(310, y));
        }
        // The track is white at 10 % over whatever is below.
        EXPECT_TRUE(near(image.pixel(598, row.center().y()), 0x1A1A1A1A, 2)) << hex(image.pixel(598, row.center().y()));
    }
}

TEST_F(WidgetsTest, FileBarDrawsItsCaptionFromTheLeft) {
    FileProgressBar bar;
    bar.setProgress(0.0);
    const QImage first = renderWidget(bar, QSize(600, bar.sizeHint().height()));
    bar.setProgress(0.5);
    const QImage second = renderWidget(bar, QSize(600, bar.sizeHint().height()));
    const int captionBottom = static_cast<int>(bar.barRect().top()) - FileProgressBar::kGapBelowCaption;

    // Ink within the first 20 pixels shows the caption starts at the left. The last check of this
    // test keeps it out of the right half, so it is neither centred nor stretched.
    EXPECT_TRUE(anyPixel(first, QRect(0, 0, 20, captionBottom), inked));
    EXPECT_FALSE(sameArea(first, second, QRect(0, 0, 300, captionBottom)));
    EXPECT_FALSE(anyPixel(first, QRect(300, 0, 300, captionBottom), inked));
}

// The figures' parts, in the units and with the rounding of the log's sizes (1024 steps, halves up).
TEST(TransferFigures, PartsReadAsTheLogsSizesDo) {
    // The total picks the unit and the received part follows it, so 52 bytes of a little over 1 MB
    // read "0.0 / 1.0 MB". Plain bytes have no decimals, and 240'000 / 1024 = 234.375 becomes
    // 234.4. MB is the largest unit: 4 GB reads 4096.0 MB. The LL in the last row is needed,
    // because three times 1024 * 1024 * 1024 does not fit a 32-bit int.
    const struct {
        std::int64_t received, total;
        const char* bytes;
    } sizes[] = {
        {512, 1000, "512 / 1000 B"},
        {0, 240'000, "0.0 / 234.4 KB"},
        {1024 * 1024 - 1, 30'932'992, "1.0 / 29.5 MB"},
        {13'002'342, 30'932'992, "12.4 / 29.5 MB"},
        {52, 1024 * 1024 + 52, "0.0 / 1.0 MB"},
        {1024 * 1024 * 1024LL * 3, 1024 * 1024 * 1024LL * 4, "3072.0 / 4096.0 MB"},
    };
    for (const auto& c : sizes)
        EXPECT_EQ(TransferMeter::bytesOf(c.received, c.total).toStdString(), c.bytes) << c.bytes;

    // Below 1024 the rate is in whole bytes, and from exactly 1024 on it is in KB with one
    // decimal: 100'000 / 1024 = 97.66 reads "97.7 KB/s".
    const struct {
        double perSecond;
        const char* text;
    } rates[] = {
        {0, "0 B/s"}, {1023.4, "1023 B/s"}, {1024, "1.0 KB/s"}, {100'000, "97.7 KB/s"}, {2.1 * 1024 * 1024, "2.1 MB/s"},
    };
    for (const auto& c : rates)
        EXPECT_EQ(TransferMeter::rate(c.perSecond).toStdString(), c.text) << c.perSecond;

    // Seconds are rounded up, so 0.2 reads as 1 and a running transfer does not claim 0 seconds
    // left. 59.5 becomes 60 and reads as one minute, with the zero seconds dropped. Around an hour
    // only minutes remain, rounded to the nearest: 3629 s is 60.48 and reads 60, while 3631 s is
    // 60.52 and reads 61.
    const struct {
        double seconds;
        const char* text;
    } times[] = {
        {0.2, "1 sn kaldı"},      {7.3, "8 sn kaldı"},  {59.5, "1 dk kaldı"},       {61, "1 dk 1 sn kaldı"},
        {125, "2 dk 5 sn kaldı"}, {600, "10 dk kaldı"}, {3600 + 29, "60 dk kaldı"}, {3600 + 31, "61 dk kaldı"},
    };
    for (const auto& c : times)
        EXPECT_EQ(TransferMeter::timeLeft(c.seconds).toStdString(), c.text) << c.seconds;
}

// The figures go in the room below the bar, in the caption's colour, without moving the caption or the bar.
TEST_F(WidgetsTest, FileBarDrawsTheFiguresBelowTheBar) {
    FileProgressBar bar;
    bar.setProgress(0.42);
    // The height is taken before any figures are set. The size hint must already include their
    // line, otherwise the window's layout would jump when a transfer starts.
    const QSize size(600, bar.sizeHint().height());
    const QImage without = renderWidget(bar, size);
    const QRectF barBefore = bar.barRect();
    bar.setTransferText(QStringLiteral("12.4 / 29.5 MB · 2.1 MB/s · 8 sn kaldı"));
    const QImage with = renderWidget(bar, size);

    EXPECT_EQ(bar.barRect(), barBefore);
    EXPECT_EQ(bar.sizeHint().height(), size.height());
    const QRect line = bar.transferTextRect().toAlignedRect();
    EXPECT_GE(line.top(), static_cast<int>(bar.barRect().bottom()) + FileProgressBar::kGapBelowBar);
    // QRect::bottom() is the last row inside the rectangle, so the lowest permitted value is
    // height - 1.
    EXPECT_LE(line.bottom(), size.height() - 1);
    const QRect aboveLine(0, 0, 600, line.top());
    EXPECT_TRUE(sameArea(without, with, aboveLine)) << "the caption and the bar are drawn as before";
    EXPECT_FALSE(anyPixel(without, line, inked));
    EXPECT_TRUE(anyPixel(with, QRect(line.left(), line.top(), 20, line.height()), inked)) << "drawn from the left";
    // The caption's colour is white at alpha 0xB3, so a fully covered text pixel is stored as
    // 0xB3B3B3B3. It has to be unpremultiplied to read as white again, and then only red, green
    // and blue are compared, because alpha varies along the glyph edges.
    const QColor caption = fileProgressCaptionStyle().color;
    EXPECT_TRUE(anyPixel(with, line, [&](QRgb p) {
        const QRgb plain = qUnpremultiply(p);
        return inked(p) && near(qRgb(qRed(plain), qGreen(plain), qBlue(plain)),
                                qRgb(caption.red(), caption.green(), caption.blue()), 24);
    }));

    // Clearing the text must bring back the very same picture, with nothing of the old figures
    // left.
    bar.setTransferText({});
    EXPECT_TRUE(sameArea(without, renderWidget(bar, size), QRect(QPoint(0, 0), size)));
}

// --- status line ---

TEST_F(WidgetsTest, StatusLineKeepsItsTextAndCentresIt) {
    GlitchStatusText status;
    status.setText(QStringLiteral("İşletim sistemi algılanıyor..."));
    EXPECT_EQ(status.text().toStdString(), "İşletim sistemi algılanıyor...");
    const int height = status.heightForWidth(700);
    const QImage image = renderWidget(status, QSize(700, height));

    // The bounds start inside out, so the first inked pixel sets both. If nothing is drawn, right
    // stays at -1 and the assertion below stops the test before a meaningless centre is computed.
    int left = 700;
    int right = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < 700; ++x) {
            if (inked(image.pixel(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    ASSERT_GE(right, 0) << "no text drawn";
    // The tolerance of 4 pixels allows for the uneven blank space at the sides of the first and
    // last letter.
    EXPECT_NEAR((left + right) / 2.0, 350, 4);
    EXPECT_TRUE(
        anyPixel(image, QRect(left, 0, right - left + 1, height), [](QRgb p) { return near(p, 0xFFCCDDEE, 10); }));
}

TEST_F(WidgetsTest, StatusLineWiderThan480WrapsInsideTheCentredColumn) {
    GlitchStatusText status;
    status.setText(QStringLiteral("Kısa"));
    // A short text gives the height of one line in the current font, which is the unit for the
    // checks below, so that no pixel height is written into the test.
    const int oneLine = status.heightForWidth(800);
    status.setText(QStringLiteral("Error: Exception: Manifest alınamadı: https://guncelleme.velaron.example/"
                                  "version.json — bağlantı zaman aşımına uğradı ve diğer adresler de denendi"));
    const int wrapped = status.heightForWidth(800);
    EXPECT_GE(wrapped, 2 * oneLine);

    const QImage image = renderWidget(status, QSize(800, wrapped));
    // The 480-pixel column is centred in 800: (800 - 480) / 2 = 160, so it ends at 640. The ink
    // checks leave two pixels beyond each edge for antialiasing.
    EXPECT_EQ(status.paragraphRect(), QRect(160, 0, 480, wrapped));
    EXPECT_FALSE(anyPixel(image, QRect(0, 0, 158, wrapped), inked));
    EXPECT_FALSE(anyPixel(image, QRect(642, 0, 158, wrapped), inked));
    // Ink in the last line's band shows that the reported height is really used and not simply too
    // large.
    EXPECT_TRUE(anyPixel(image, QRect(160, wrapped - oneLine, 480, oneLine), inked));
}

TEST_F(WidgetsTest, StatusLineBreaksAtEveryLineFeed) {
    // A blank line keeps its row: "bir\n\niki" is three lines high, with an empty band in the
    // middle.
    const struct {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"(2 adres denendi):\nhttps://a/v.json -> 404\nhttps://b/v.json -> x",
         {"(2 adres denendi):", "https://a/v.json -> 404", "https://b/v.json -> x"}},
        {"bir\n\niki", {"bir", "", "iki"}},
        {"tek satır", {"tek satır"}},
    };
    // One widget serves all rows, so each case also checks that nothing of the previous text
    // remains.
    GlitchStatusText status;
    status.setText(QStringLiteral("tek"));
    const int oneLine = status.heightForWidth(600);
    for (const auto& c : cases) {
        status.setText(QString::fromUtf8(c.text));
        const int height = status.heightForWidth(600);
        const QImage image = renderWidget(status, QSize(600, height));
        std::vector<std::string> lines;
        for (const QString& line : status.lines())
            lines.push_back(line.toStdString());
        EXPECT_EQ(lines, c.lines) << c.text;
        EXPECT_EQ(height, static_cast<int>(c.lines.size()) * oneLine) << c.text;
        // Each non-empty line is drawn on its own row band.
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            const QRect band(0, static_cast<int>(i) * oneLine, 600, oneLine);
            EXPECT_EQ(anyPixel(image, band, inked), !c.lines[i].empty()) << c.text << " line " << i;
        }
    }
}

// --- address strip ---

TEST_F(WidgetsTest, ChipOpensTheMakersAddressOnClick) {
    // The list is declared before the strip, whose callback holds a reference to it, so it is
    // destroyed after the strip. Passing a callback also keeps the test from opening a real
    // browser.
    QStringList opened;
    UrlStrip strip([&opened](const QString& url) { opened.append(url); });
    strip.resize(600, strip.sizeHint().height());
    strip.show();
    // The chip gets its final geometry only when the strip is shown and laid out, and the
    // simulated mouse events below are aimed using that geometry.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));

    UrlChip* chip = strip.chip();
    // The domain this build was configured with; the chip opens its http address at "/".
    const std::string domain = kBuiltInMakerDomain;
    EXPECT_EQ(chip->label().toStdString(), domain);
    // The strip is 600 wide, so the chip's centre belongs at 300. One pixel is allowed because
    // QRect::center() rounds to whole pixels.
    EXPECT_NEAR(chip->geometry().center().x(), 300, 1);

    QTest::mouseClick(chip, Qt::LeftButton, {}, chip->rect().center());
    EXPECT_EQ(opened, QStringList{QString::fromStdString("http://" + domain + "/")});

    // A press that ends outside the chip is no tap.
    QTest::mousePress(chip, Qt::LeftButton, {}, chip->rect().center());
    // The release lands 20 pixels to the right of the chip. The count must stay at the one address
    // from the click before.
    QTest::mouseRelease(chip, Qt::LeftButton, {}, QPoint(chip->width() + 20, chip->height() / 2));
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(WidgetsTest, ChipIsADarkPillWithHairlineBorderAndGreyLabel) {
    UrlChip chip(kMakerDomain, kMakerUrl, [](const QString&) {});
    const QSize size = chip.sizeHint();
    const QImage image = renderWidget(chip, size);
    const int midY = size.height() / 2;

    // The topmost row at mid-width is pure border. It is translucent over the dark fill, so the
    // expected colour is the mix of the two, 0xFF103B47.
    EXPECT_TRUE(near(image.pixel(size.width() / 2, 0), over(0xFF13161E, 0x2E00E5FF), 3))
        << hex(image.pixel(size.width() / 2, 0));
    EXPECT_EQ(hex(image.pixel(5, midY)), hex(0xFF13161E));
    // The cloud's thin outline, then the label in 0xFF7A8BAA.
    EXPECT_TRUE(anyPixel(image, QRect(11, 0, 12, size.height()), [](QRgb p) { return qRed(p) > 0x40; }));
    EXPECT_TRUE(anyPixel(image, QRect(30, 0, size.width() - 40, size.height()),
                         [](QRgb p) { return near(p, 0xFF7A8BAA, 20); }));
}

// --- animated logo ---

QString logoFile() {
    return QString::fromStdString((testing::sourceAssetsDir() / "images" / "velaron_signer_446x278.png").string());
}

// Rendering at the logo's own preferred size keeps the rectangles it reports, such as cardRect()
// and contentRect(), valid as pixel positions in the image.
QImage renderLogo(AnimatedLogo& logo) {
    return renderWidget(logo, logo.sizeHint());
}

TEST_F(WidgetsTest, LogoShowsTheImageFittedInsideTheCard) {
    AnimatedLogo logo({logoFile()});
    ASSERT_FALSE(logo.showsFallback(0));
    // 285 x 165 of room; the 446 x 278 picture fits by its height.
    const QRectF image = logo.imageRect(0);
    EXPECT_NEAR(image.height(), 197 - 32, 1e-6);
    // The height is the tighter limit: at 165 high the picture is 264.7 wide and fits into 285,
    // whereas at 285 wide it would be 177.6 high and would not fit.
    EXPECT_NEAR(image.width(), 165 * 446.0 / 278.0, 1e-6);
    EXPECT_EQ(image.center(), logo.contentRect().center());

    // At 1.0 the scan band is at the bottom of the card, away from the upper half that is searched
    // for the wordmark's cyan.
    logo.setScanLine(1.0);
    const QImage rendered = renderLogo(logo);
    // The wordmark of the picture is cyan; the fallback's caption would sit much lower and be smaller.
    EXPECT_TRUE(anyPixel(rendered, image.toAlignedRect().adjusted(10, 20, -10, -image.height() * 0.5),
                         [](QRgb p) { return near(p, 0xFF00E5FF, 30); }));
}

TEST_F(WidgetsTest, LogoFallsBackWhenTheImageIsMissing) {
    AnimatedLogo logo({QStringLiteral("/nonexistent/velaron_signer_446x278.png")});
    ASSERT_TRUE(logo.showsFallback(0));
    logo.setGlow(1.0);
    // With the band at the bottom, the middle of the card keeps its plain colour for the exact
    // comparison below.
    logo.setScanLine(1.0);
    const QImage image = renderLogo(logo);

    const QRectF content = logo.contentRect();
    const QPointF centre = content.center();
    // Panel black around the icon, cyan strokes in the icon's square and in the caption below it.
    EXPECT_EQ(hex(image.pixel(static_cast<int>(content.left() + 30), static_cast<int>(centre.y()))), hex(0xFF13161E));
    const auto cyan = [](QRgb p) { return near(p, 0xFF00E5FF, 40); };
    // The icon is looked for in a 64-pixel square starting 45 above the centre. The caption's
    // search area starts 72 below the icon's top, which is 27 below the centre.
    const int iconTop = static_cast<int>(centre.y()) - 45;
    EXPECT_TRUE(anyPixel(image, QRect(static_cast<int>(centre.x()) - 32, iconTop, 64, 64), cyan));
    EXPECT_TRUE(anyPixel(image, QRect(static_cast<int>(centre.x()) - 40, iconTop + 72, 80, 20), cyan));

    // Glow and border stay as they are with the picture.
    EXPECT_EQ(logo.borderColor().rgba(), 0x9900E5FF);
}

TEST_F(WidgetsTest, CardBorderAndHaloFollowTheGlow) {
    // The border's alpha moves linearly from 0x22 to 0x99 with the glow, and 69.7 rounds to 70, or
    // 0x46. The halo is 0.18 times the glow, so 0.3 gives 0.054.
    const struct {
        double glow;
        QRgb border;
        double halo;
    } cases[] = {
        // alpha 0x22 + (0x99 - 0x22) * 0.3 = 69.7
        {0.3, 0x4600E5FF, 0.054},
        {1.0, 0x9900E5FF, 0.18},
        {0.0, 0x2200E5FF, 0.0},
    };
    QImage previous;
    for (const auto& c : cases) {
        AnimatedLogo logo({logoFile()});
        logo.setGlow(c.glow);
        logo.setScanLine(1.0);
        EXPECT_EQ(hex(logo.borderColor().rgba()), hex(c.border)) << c.glow;
        EXPECT_NEAR(logo.haloOpacity(), c.halo, 1e-12) << c.glow;

        const QImage image = renderLogo(logo);
        const QRectF card = logo.cardRect();
        // The left edge is sampled at half height, where the scan band, parked at the bottom, does
        // not tint it.
        const QRgb edge = image.pixel(static_cast<int>(card.left()), static_cast<int>(card.center().y()));
        EXPECT_TRUE(near(edge, over(0xFF13161E, c.border), 2)) << c.glow << " " << hex(edge);
    }

    // The halo above the card is brighter at full glow than at its lowest.
    const auto haloAt = [](double glow) {
        // A new logo is built for each glow, and the sample lies 15 rows above the card, where
        // only the halo can leave any alpha.
        AnimatedLogo logo({logoFile()});
        logo.setGlow(glow);
        const QImage image = renderLogo(logo);
        const QRectF card = logo.cardRect();
        return qAlpha(image.pixel(static_cast<int>(card.center().x()), static_cast<int>(card.top()) - 15));
    };
    EXPECT_GT(haloAt(1.0), haloAt(0.3) + 10);
    EXPECT_GT(haloAt(0.3), 0);
}

TEST_F(WidgetsTest, ScanBandCrossesTheCardFromTopToBottom) {
    const auto bandAt = [](double position, double rowFraction) {
        // The missing picture is deliberate: the fallback leaves the card's sides flat, so any
        // change of colour in the sampled column comes from the band.
        AnimatedLogo logo({QStringLiteral("/nonexistent.png")});
        logo.setScanLine(position);
        const QImage image = renderLogo(logo);
        const QRectF content = logo.contentRect();
        // Left of the fallback's column the card is plain panel black unless the band crosses it.
        const int x = static_cast<int>(content.left() + 40);
        // Rows 3 pixels inside the top and bottom edges, clear of the border.
        const double inner = content.height() - 6;
        return image.pixel(x, static_cast<int>(content.top() + 3 + inner * rowFraction));
    };
    const QRgb plain = 0xFF13161E;
    EXPECT_GT(qGreen(bandAt(-1.0, 0.0)), qGreen(plain) + 20);
    EXPECT_EQ(hex(bandAt(-1.0, 0.5)), hex(plain));
    // In the middle the band lifts green from 22 to about 77, since 0x44 is an alpha of 0.27 over
    // the panel. The checks at the top and bottom ask for less because their rows lie a few pixels
    // inside the edge.
    EXPECT_GT(qGreen(bandAt(0.0, 0.5)), qGreen(plain) + 30);
    EXPECT_EQ(hex(bandAt(0.0, 0.0)), hex(plain));
    EXPECT_GT(qGreen(bandAt(1.0, 1.0)), qGreen(plain) + 20);

    // At its centre line the band is 0x4400E5FF over the card.
    EXPECT_TRUE(near(bandAt(0.0, 0.5), over(plain, 0x4400E5FF), 4)) << hex(bandAt(0.0, 0.5));
}

TEST_F(WidgetsTest, ScanPainterRepaintsOnlyForAChangedPosition) {
    // NaN is unequal even to itself, so a pair of NaNs counts as changed and repaints. Erring that
    // way costs one extra repaint and not a stale picture.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double old;
        double now;
        bool repaint;
    } cases[] = {
        {0.25, 0.25, false}, {-1.0, 1.0, true}, {0.0, 0.001, true}, {nan, nan, true}, {nan, 0.0, true},
    };
    for (const auto& c : cases) {
        // The new painter is asked and the old one is the argument.
        EXPECT_EQ(ScanLinePainter(c.now).shouldRepaint(ScanLinePainter(c.old)), c.repaint) << c.old << " " << c.now;
    }
}

// The pulse's size steps are drawn once and kept: a step shown again, after larger and smaller ones, looks
// exactly as when it was first drawn.
TEST_F(WidgetsTest, PulseStepShownAgainLooksAsWhenFirstDrawn) {
    // Each call starts with a new logo, so nothing drawn earlier is carried over, then goes
    // through the pulses in order and returns only the last picture.
    const auto drawn = [](const std::vector<double>& pulses) {
        AnimatedLogo logo({logoFile()});
        logo.setGlow(1.0);
        logo.setScanLine(0.0);
        QImage image;
        for (const double pulse : pulses) {
            logo.setPulse(pulse);
            image = renderLogo(logo);
        }
        return image;
    };
    const struct {
        const char* what;
        double pulse;
        std::vector<double> before;
    } cases[] = {
        {"smallest after the largest", 1.0, {1.04, 1.02}},
        {"largest after the smallest", 1.04, {1.0, 1.02}},
        {"middle after both ends", 1.02, {1.0, 1.04, 1.0}},
    };
    for (const auto& c : cases) {
        std::vector<double> pulses = c.before;
        pulses.push_back(c.pulse);
        // The left side draws the step as the first thing a logo ever shows, the right side after
        // other steps. The pictures must match pixel for pixel.
        EXPECT_TRUE(drawn({c.pulse}) == drawn(pulses)) << c.what;
    }
    // Without this the checks above would also pass if the pulse had no effect at all.
    EXPECT_FALSE(drawn({1.0}) == drawn({1.04})) << "the pulse changes the picture";
}

TEST_F(WidgetsTest, LogoFadeAndScaleApplyToTheWholeLogo) {
    AnimatedLogo logo({logoFile()});
    logo.setOpacity(0.0);
    // At opacity 0 not even a trace may remain, so this asks for alpha 0 and does not use inked(),
    // which ignores faint pixels.
    EXPECT_FALSE(anyPixel(renderLogo(logo), QRect(QPoint(), logo.sizeHint()), [](QRgb p) { return qAlpha(p) > 0; }));

    logo.setOpacity(1.0);
    const QRectF card = logo.cardRect();
    const QPoint justInside(static_cast<int>(card.left()) + 3, static_cast<int>(card.center().y()));
    EXPECT_EQ(qAlpha(renderLogo(logo).pixel(justInside)), 255);
    // Shrinking to 0.78 about the centre moves each side edge inwards by 11 % of the card's width,
    // far more than the 3 pixels at which the sample lies. The limit is 100 and not 0 to leave
    // room for the halo.
    logo.setScale(0.78);
    // Shrunk about the centre, the card no longer reaches its full-size edge.
    EXPECT_LT(qAlpha(renderLogo(logo).pixel(justInside)), 100);

    logo.setScale(1.0);
    logo.setOpacity(0.5);
    const QRgb half = renderLogo(logo).pixel(card.center().toPoint());
    // Half of 255 is 127.5, and the tolerance takes up rounding along the way.
    EXPECT_NEAR(qAlpha(half), 128, 2);
}

// --- animation helpers ---

// Independent evaluation of a cubic Bézier easing: solve x(s) = t by bisection, return y(s).
double bezierReference(double x1, double y1, double x2, double y2, double t) {
    // This is the cubic Bézier polynomial with its end points fixed at 0 and 1: the term for the
    // start vanishes and the one for the end is s cubed. The same formula serves x and y.
    const auto point = [](double p1, double p2, double s) {
        return 3 * (1 - s) * (1 - s) * s * p1 + 3 * (1 - s) * s * s * p2 + s * s * s;
    };
    double lo = 0;
    double hi = 1;
    // Bisection needs x(s) to rise steadily, which holds when x1 and x2 lie between 0 and 1. Sixty
    // halvings narrow the interval to 2^-60, finer than a double needs here.
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (point(x1, x2, mid) < t ? lo : hi) = mid;
    }
    return point(y1, y2, (lo + hi) / 2);
}

TEST_F(WidgetsTest, EasingCurvesAreTheCubicBeziersOfTheScreen) {
    // The 1.275 of ease-out back lies above 1 on purpose: it makes the curve overshoot before it
    // settles. Only y may leave the range 0 to 1, not x.
    const struct {
        const char* name;
        QEasingCurve curve;
        double x1, y1, x2, y2;
    } cases[] = {
        {"ease-out cubic", curves::easeOutCubic(), 0.215, 0.61, 0.355, 1.0},
        {"ease-out back", curves::easeOutBack(), 0.175, 0.885, 0.32, 1.275},
        {"ease-in-out", curves::easeInOut(), 0.42, 0.0, 0.58, 1.0},
    };
    for (const auto& c : cases) {
        for (double t : {0.0, 0.1, 0.25, 0.5, 0.7, 0.9, 1.0}) {
            EXPECT_NEAR(c.curve.valueForProgress(t), bezierReference(c.x1, c.y1, c.x2, c.y2, t), 0.01)
                << c.name << " at " << t;
        }
    }
}

TEST_F(WidgetsTest, AnimatedValueMapsTheControllerThroughItsCurve) {
    AnimationController controller(1200);
    const AnimatedValue scale(controller, 0.78, 1.0, curves::easeOutBack());
    const AnimatedValue scan(controller, -1.0, 1.0, curves::easeInOut());
    QSignalSpy changes(&controller, &AnimationController::valueChanged);

    // Setting the value directly runs no clock, so each position is checked exactly and the test
    // does not depend on timing.
    controller.setValue(0.0);
    EXPECT_DOUBLE_EQ(scale.value(), 0.78);
    EXPECT_DOUBLE_EQ(scan.value(), -1.0);
    controller.setValue(0.5);
    // Ease-in-out is symmetric, so half the time is half the way, and the middle of -1 to 1 is 0.
    EXPECT_NEAR(scan.value(), 0.0, 1e-3);
    // The spy was connected before the value was set to 0.0, so a count of one means that setting
    // the value a new controller already has sends no signal.
    EXPECT_EQ(changes.size(), 1);
    controller.setValue(1.0);
    EXPECT_DOUBLE_EQ(scale.value(), 1.0);

    // Ease-out back grows the logo past full size before it settles.
    double largest = 0;
    for (int i = 0; i <= 100; ++i) {
        largest = std::max(largest, scale.at(i / 100.0));
    }
    EXPECT_GT(largest, 1.0);
}

TEST_F(WidgetsTest, ControllerRunsForwardOnceAndReportsCompletion) {
    AnimationController controller(30);
    QSignalSpy completed(&controller, &AnimationController::completed);
    controller.forward();
    EXPECT_TRUE(controller.isRunning());
    // The wait runs the event loop that drives the animation and returns as soon as the signal
    // comes. The five seconds are only the limit for a slow machine, not the expected time.
    ASSERT_TRUE(completed.wait(5000));
    EXPECT_EQ(controller.value(), 1.0);
    EXPECT_FALSE(controller.isRunning());
}

// The endless loops move together, on at most every other display frame; a one-off animation takes them all.
TEST_F(WidgetsTest, EndlessLoopsShareTheirFramesAtAboutThirtyASecond) {
    // The entrance animation doubles as the stopwatch: the loops have no end, so the measurement
    // lasts until its 600 ms are over.
    AnimationController pulse(2000), scan(2400), entrance(600);
    std::vector<qint64> pulseFrames, scanFrames;
    int entranceFrames = 0;
    QElapsedTimer clock;
    QObject::connect(&pulse, &AnimationController::valueChanged, [&] { pulseFrames.push_back(clock.elapsed()); });
    QObject::connect(&scan, &AnimationController::valueChanged, [&] { scanFrames.push_back(clock.elapsed()); });
    QObject::connect(&entrance, &AnimationController::valueChanged, [&] { ++entranceFrames; });
    QSignalSpy completed(&entrance, &AnimationController::completed);
    clock.start();
    pulse.repeat(true);
    scan.repeat();
    entrance.forward();
    ASSERT_TRUE(completed.wait(5000));
    // The time really passed is used, because a busy machine may stretch the run. For 600 ms the
    // limit below is 600 / 20 + 3 = 33 frames: every other frame at 60 Hz gives about 18, while
    // every frame would give about 36 and fail.
    const qint64 elapsed = clock.elapsed();
    pulse.stop();
    scan.stop();

    // With fewer frames the comparisons below would prove nothing.
    ASSERT_GE(pulseFrames.size(), 3u);
    // Well below one frame per display frame (16.7 ms), however fast the clock ticks.
    EXPECT_LE(static_cast<qint64>(pulseFrames.size()), elapsed / 20 + 3);
    EXPECT_GE(entranceFrames, static_cast<int>(pulseFrames.size()));
    // Every frame of one loop is a frame of the other: they repaint together.
    ASSERT_EQ(pulseFrames.size(), scanFrames.size());
    // The sizes were asserted equal first because one index walks both lists. Eight milliseconds
    // is about half a display frame, so frames that belong to different display frames do not
    // pass.
    for (std::size_t i = 0; i < pulseFrames.size(); ++i)
        EXPECT_LE(std::abs(pulseFrames[i] - scanFrames[i]), 8) << i;
}

TEST_F(WidgetsTest, LogoFollowsTheScreensAnimatedValues) {
    // Two controllers drive all five values: fade moves opacity and scale, glow moves the pulse,
    // the glow and the scan line.
    AnimationController fade(1200);
    AnimationController glow(1900);
    const AnimatedValue opacity(fade, 0.0, 1.0, curves::easeOutCubic());
    const AnimatedValue scale(fade, 0.78, 1.0, curves::easeOutBack());
    const AnimatedValue pulse(glow, 1.0, 1.04, curves::easeInOut());
    const AnimatedValue glowValue(glow, 0.3, 1.0, curves::easeInOut());
    const AnimatedValue scan(glow, -1.0, 1.0, curves::easeInOut());

    AnimatedLogo logo({logoFile()});
    // The five arguments have the same type, so the compiler would not notice a swapped pair. The
    // different start and end values of the ranges are what reveal it here.
    logo.follow(opacity, scale, pulse, glowValue, scan);
    // No controller has moved yet, so follow() must take over the current values at once and not
    // wait for the first change.
    EXPECT_EQ(logo.opacity(), 0.0);
    EXPECT_EQ(logo.glow(), 0.3);

    fade.setValue(1.0);
    glow.setValue(1.0);
    EXPECT_DOUBLE_EQ(logo.opacity(), 1.0);
    EXPECT_DOUBLE_EQ(logo.scale(), 1.0);
    EXPECT_DOUBLE_EQ(logo.pulse(), 1.04);
    EXPECT_DOUBLE_EQ(logo.glow(), 1.0);
    EXPECT_DOUBLE_EQ(logo.scanLine(), 1.0);
}

// The folder button's icon is an open folder: the front flap leans forward from the bottom-left corner, so
// its left edge is slanted, and the inside is hollow (an outline).
TEST(Glyphs, FolderIsAnOpenOutline) {
    // contains() asks whether a point lies in the filled area, so the path has to be the outline's
    // own drawn shape with its thickness. A simple closed contour of the folder would contain the
    // points inside the flap as well.
    const QPainterPath folder = openFolderGlyph();
    const struct {
        const char* where;
        QPointF at;
        bool drawn;
    } cases[] = {
        {"back wall, left", QPointF(3, 8), true},
        {"tab", QPointF(7, 5), true},
        {"flap's slanted edge", QPointF(5.3, 13.5), true},
        {"flap's top edge", QPointF(14, 10.5), true},
        {"bottom edge", QPointF(12, 19), true},
        {"inside the flap", QPointF(13, 15), false},
        {"between back and flap, lower left", QPointF(4.2, 11.5), false},
        {"right of the back, above the flap", QPointF(22, 8), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(folder.contains(c.at), c.drawn) << c.where;
}

} // namespace
} // namespace velaron
