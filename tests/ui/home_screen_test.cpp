// The home screen: status scramble, log row, error dialog, the Screen adapter and the start of the run.
#include "ui/screen/home_screen.h"

#include "core/housekeeping/directory_provider.h"
#include "core/run/run_session.h"
#include "support/nginx_server.h"
#include "support/test_support.h"
#include "ui/dialog/dialog_message.h"
#include "ui/logo/animated_logo.h"
#include "ui/qt_app.h"
#include "ui/screen/my_app.h"
#include "ui/screen/qt_screen.h"
#include "ui/style/theme.h"
#include "ui/widgets/cyber_progress_bar.h"
#include "ui/widgets/file_progress_bar.h"
#include "ui/widgets/glitch_status_text.h"
#include "ui/widgets/overlay_scroll_bar.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

using namespace velaron;
using namespace velaron::testing;

namespace {

constexpr int kWaitMs = 15'000; // upper bound for a condition to come true; never a measured duration

// Compares whole characters and not UTF-16 units, so that index i means the same character in both
// lists even where a text holds surrogate pairs.
std::vector<uint> codePoints(const QString& text) {
    const auto list = text.toUcs4();
    return {list.begin(), list.end()};
}

// Every frame of the effect must read as `text` with some characters swapped for the alphabet's.
void expectScrambleOf(const QString& frame, const QString& text, const std::string& label) {
    const auto got = codePoints(frame);
    const auto want = codePoints(text);
    // Guards the indexing below. In a helper ASSERT leaves only the helper, so the calling test
    // goes on with its next check.
    ASSERT_EQ(got.size(), want.size()) << label << ": " << frame.toStdString();
    // Half a surrogate pair does not survive the way through UTF-8 and back, so a frame that cut a
    // character in two would differ here.
    EXPECT_EQ(QString::fromUtf8(frame.toUtf8()), frame) << label;
    for (std::size_t i = 0; i < want.size(); ++i) {
        // A blank has to stay where it is. Elsewhere a character may keep its own value or be
        // swapped for one of the alphabet, so no position is required to change.
        if (want[i] == U' ') {
            EXPECT_EQ(got[i], uint(U' ')) << label << ": blank " << i << " in " << frame.toStdString();
        } else if (got[i] != want[i]) {
            EXPECT_TRUE(kGlitchAlphabet.contains(QChar(char16_t(got[i]))))
                << label << ": " << i << " in " << frame.toStdString();
        }
    }
}

class HomeScreenTest : public ::testing::Test {
protected:
    void SetUp() override { qtApp(); }

    // A screen whose run never starts (the entrance is held), with the opener and the process exit recorded.
    std::unique_ptr<HomeScreen> makeScreen(SessionOptions options = {}, bool holdEntrance = true,
                                           SteadyNow clock = {}) {
        HomeScreenSetup setup;
        if (clock)
            setup.clock = std::move(clock);
        setup.directories = std::make_shared<FixedDirectoryProvider>(work / "work");
        setup.openSession = openRunSession;
        setup.openUrl = [this](const QString& url) { opened.push_back(url); };
        setup.assetsRoot = sourceAssetsDir().parent_path();
        setup.session = std::move(options);
        auto screen = std::make_unique<HomeScreen>(std::move(setup));
        if (holdEntrance)
            screen->logoFadeCtrl()->stop();
        screen->setProcessExit([this](int code) { exits.push_back(code); });
        screen->resize(600, 660);
        return screen;
    }

    // Status texts as the screen shows them, frame by frame.
    void recordStatus(HomeScreen& screen) {
        // The screen is also the context object, so the connection ends with it. The list belongs
        // to the fixture and outlives the screens, which are locals of the tests.
        QObject::connect(&screen, &HomeScreen::statusTextChanged, &screen,
                         [this](const QString& text) { statusFrames << text; });
    }

    // Runs the event loop until no effect is left, because the frames arrive by timer. On a
    // timeout the failure is recorded, but only this helper returns and the test carries on.
    static void waitForGlitches(HomeScreen& screen) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen.runningGlitches() == 0; }, kWaitMs));
    }

    TempDir work;
    std::vector<QString> opened;
    // Exit codes in the order they came: 1 from the dialog's button, or the code a worker handed
    // to exitProcess.
    std::vector<int> exits;
    QStringList statusFrames;
};

TEST(ScrambleText, KeepsLengthBlanksAndWholeCharacters) {
    const QString cases[] = {
        QStringLiteral("Kurulum doğrulandı."),
        QStringLiteral("İşletim sistemi algılanıyor..."),
        QStringLiteral("⚠ Kart sürücüsü kurulamadı; uygulama açılıyor."),
        QStringLiteral("Manifest (https://a) — app: ≈ 1 → 2 …"),
        QStringLiteral("     "),
        QString(),
    };
    // A fixed seed gives the same frames at each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (const QString& text : cases) {
        // Which characters change is random, so each text is drawn 200 times. The text of blanks
        // and the empty one must come back unchanged each time.
        for (int i = 0; i < 200; ++i)
            expectScrambleOf(scrambleText(text, random), text, text.toStdString());
    }
}

TEST(ScrambleText, DrawsFromTheWholeAlphabetAndKeepsAboutHalf) {
    // Turkish letters are never in the alphabet, so every change is visible.
    const QString text(100, QChar(u'ş'));
    std::mt19937 random(11);
    std::set<QChar> drawn;
    int kept = 0;
    const int frames = 100;
    for (int i = 0; i < frames; ++i) {
        const QString frame = scrambleText(text, random);
        // A set and a counter are enough here: whether each drawn character belongs to the
        // alphabet is checked by the test above.
        for (const QChar c : frame) {
            if (c == u'ş') {
                ++kept;
            } else {
                drawn.insert(c);
            }
        }
    }
    // 100 frames of 100 letters are 10,000 draws, about half of them replacements, so each
    // character of the alphabet is expected to turn up at least once. A draw that left out one end
    // of the alphabet would come out one short.
    EXPECT_EQ(drawn.size(), std::size_t(kGlitchAlphabet.size()));
    EXPECT_EQ(drawn.count(QChar(u'%')), 1u);
    EXPECT_EQ(drawn.count(QChar(u'A')), 1u);
    // Half of the 10,000 letters should stay, give or take: more than 4,000 and fewer than 6,000.
    EXPECT_GT(kept, frames * 100 * 4 / 10);
    EXPECT_LT(kept, frames * 100 * 6 / 10);
}

TEST_F(HomeScreenTest, GlitchShowsSixScrambledFramesThenTheExactText) {
    const QString cases[] = {
        QStringLiteral("Sürüm bilgisi alınıyor (1/5)..."),
        QStringLiteral("↓ İmza uygulaması güncellendi — tamam"),
        QStringLiteral("   "),
        QString(),
    };
    auto screen = makeScreen();
    recordStatus(*screen);
    for (const QString& text : cases) {
        const std::string label = text.toStdString();
        // The recorder stays connected across the cases, so the frames of the last one are dropped
        // before the next begins.
        statusFrames.clear();
        // From the second case on this is the text the case before ended on.
        const QString before = screen->statusText();
        screen->runGlitch(text);
        EXPECT_EQ(screen->statusText(), before) << label << ": the old text stays until the first frame";
        waitForGlitches(*screen);
        // The scrambled frames plus one for the exact text. This holds for the blank and the empty
        // text too, so the signal has to come at each step even when the text is the same as
        // before.
        ASSERT_EQ(statusFrames.size(), kGlitchFrames + 1) << label;
        for (int i = 0; i < kGlitchFrames; ++i)
            expectScrambleOf(statusFrames[i], text, label);
        EXPECT_EQ(statusFrames.back(), text) << label;
        EXPECT_EQ(screen->statusText(), text) << label;
        // The screen's own text and the widget that draws it are separate, and both must end on
        // the exact text.
        EXPECT_EQ(screen->statusLine()->text(), text) << label;
    }
}

TEST_F(HomeScreenTest, OverlappingGlitchesEndOnTheNewestText) {
    auto screen = makeScreen();
    recordStatus(*screen);
    const QString first = QStringLiteral("Kurulum doğrulandı.");
    const QString second = QStringLiteral("Uygulama başlatılıyor...");
    screen->runGlitch(first);
    screen->runGlitch(second);
    // The second effect does not cancel the first. Both run to their end, and the newest text wins
    // because the effect started last also finishes last.
    EXPECT_EQ(screen->runningGlitches(), 2);
    waitForGlitches(*screen);
    // Both effects deliver all their frames, mixed together: two times the scrambled frames and
    // the exact text.
    EXPECT_EQ(statusFrames.size(), 2 * (kGlitchFrames + 1));
    EXPECT_EQ(statusFrames.count(first), 1); // the first effect's own end, overwritten by later frames
    EXPECT_EQ(statusFrames.back(), second);
    EXPECT_EQ(screen->statusText(), second);
}

TEST_F(HomeScreenTest, GlitchStopsWhenTheScreenIsTakenDown) {
    auto screen = makeScreen();
    recordStatus(*screen);
    screen->runGlitch(QStringLiteral("Sürüm bilgisi alındı."));
    // Waits for a first frame so that the effect is truly under way when the screen is taken down.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !statusFrames.isEmpty(); }, kWaitMs));
    screen->dispose();
    const auto seen = statusFrames.size();
    const QString shown = screen->statusText();
    // Three times the length of the whole effect, so a timer that was still alive would have shown
    // itself by then.
    QTest::qWait(3 * kGlitchFrames * kGlitchFrameMs);
    EXPECT_EQ(statusFrames.size(), seen);
    EXPECT_EQ(screen->statusText(), shown);
}

TEST_F(HomeScreenTest, LogRowAppearsWithThePathAndOpensItsFolder) {
    auto screen = makeScreen();
    // A child counts as visible only when its window is shown, so without this the row would stay
    // invisible even with a path set.
    screen->show();
    LogRow* row = screen->logRow();
    EXPECT_FALSE(row->isVisible());
    EXPECT_TRUE(screen->logPath().isEmpty());

    const QString path = QString::fromStdString((work / "work" / "updater.log").string());
    screen->setLogPath(path);
    // Checked right after the call, so the row has to be shown by setLogPath itself and not by a
    // later event.
    ASSERT_TRUE(row->isVisible());
    EXPECT_EQ(row->text(), QStringLiteral("Log: ") + path);
    EXPECT_EQ(row->folderButton()->toolTip(), QStringLiteral("Finder'da aç"));
    EXPECT_TRUE(row->folderButton()->isVisible());
    EXPECT_TRUE(row->folderButton()->isEnabled());

    // What a person sees: the grey-blue text left of a cyan folder.
    const QImage image = renderWidget(*row, row->size());
    const QRect text = row->textRect();
    bool textDrawn = false;
    // Searches the text's columns for one opaque pixel near the text colour and stops at the
    // first. The blue channel may differ by less than 40 from 0x9A, so 115 to 193 passes, which
    // leaves room for smoothed letter edges.
    for (int x = text.left(); x <= text.right() && !textDrawn; ++x)
        for (int y = 0; y < image.height() && !textDrawn; ++y)
            textDrawn = qAbs(qBlue(image.pixel(x, y)) - 0x9A) < 40 && qAlpha(image.pixel(x, y)) > 200;
    EXPECT_TRUE(textDrawn);
    const QRect icon = row->folderButton()->geometry();
    bool iconDrawn = false;
    // The folder is matched by its exact cyan, so at least one pixel of it must be drawn in the
    // full colour with nothing blended in.
    for (int x = icon.left(); x <= icon.right() && !iconDrawn; ++x)
        for (int y = icon.top(); y <= icon.bottom() && !iconDrawn; ++y)
            iconDrawn = image.pixel(x, y) == QColor(0, 0xE5, 0xFF).rgb();
    EXPECT_TRUE(iconDrawn);

    QTest::mouseClick(row->folderButton(), Qt::LeftButton);
    // The address is that of the folder and not of the log file, and it is a file URL and not a
    // bare path.
    EXPECT_EQ(opened,
              std::vector<QString>{QUrl::fromLocalFile(QString::fromStdString((work / "work").string())).toString()});

    // A row too narrow for the path cuts it with an ellipsis; the button stays.
    row->resize(160, row->height());
    EXPECT_TRUE(row->shownText().endsWith(QChar(0x2026))) << row->shownText().toStdString();
    EXPECT_TRUE(row->shownText().startsWith(QStringLiteral("Log: ")));
    // right() of a QRect is the last pixel inside it, so a button flush with the row's edge gives
    // width - 1.
    EXPECT_LE(row->folderButton()->geometry().right(), row->width() - 1);
}

// The logo's widget used to end 32 pixels past the logo and the bar's 12 below the bar, cutting their glows
// in straight seams; now only the scroll view clips them.
TEST_F(HomeScreenTest, GlowsReachPastTheirWidgetsOldEdges) {
    auto screen = makeScreen();
    // The values other than glow and progress are set once for both pictures, so a brighter pixel
    // in the second comes from the glow or the bar and not from the pulse, the scan band or the
    // shimmer.
    screen->logoFadeCtrl()->setValue(1.0);
    screen->logoPulseCtrl()->setValue(0.0);
    screen->scanCtrl()->setValue(1.0);
    screen->progressShimmerCtrl()->setValue(0.0);
    const auto render = [&](double glow, double progress) {
        screen->logoGlowCtrl()->setValue(glow);
        screen->setProgress(progress);
        return renderWidget(*screen, QSize(600, 660));
    };
    const QImage dark = render(0.0, 0.0);
    const QImage lit = render(1.0, 0.5);

    AnimatedLogo* logo = screen->logo();
    // logoArea is in the logo's own coordinates and may be fractional. It is rounded outwards and
    // then moved into the screen's coordinates, which are those of the pictures.
    const QRect area = logo->logoArea().toAlignedRect().translated(logo->mapTo(screen.get(), QPoint(0, 0)));
    CyberProgressBar* bar = screen->progressBar();
    const QRect track = bar->barRect().toAlignedRect().translated(bar->mapTo(screen.get(), QPoint(0, 0)));
    // The places are measured from the drawn logo and track and not from their widgets. With the
    // progress at 0.5 the left half of the track is filled, so the point a quarter of the way
    // along lies below the middle of the filled part.
    const struct {
        const char* where;
        QPoint at;
        int lift; // at least this much more green with the glow
    } cases[] = {
        {"40 above the logo", QPoint(area.center().x(), area.top() - 40), 3},
        {"36 below the logo, in the gap", QPoint(area.center().x(), area.bottom() + 36), 3},
        {"13 below the bar", QPoint(track.left() + track.width() / 4, track.bottom() + 13), 1},
    };
    for (const auto& c : cases) {
        // The gap depends on the layout, so a point that fell off the picture stops the test here
        // instead of reading a pixel that does not exist.
        ASSERT_TRUE(screen->rect().contains(c.at)) << c.where;
        const QRgb before = dark.pixel(c.at);
        const QRgb after = lit.pixel(c.at);
        // Compares green only. The lift is out of 255: 3 beside the logo, and 1 is enough below
        // the bar.
        EXPECT_GE(qGreen(after), qGreen(before) + c.lift)
            << c.where << ": " << QString::number(before, 16).toStdString() << " -> "
            << QString::number(after, 16).toStdString();
    }
}

// Frames repaint only what moved (the scan band's strip, the border's corners and edges, the bar's highlight,
// the glow now and then); what the window then shows must be what a whole repaint draws at the same moment.
TEST_F(HomeScreenTest, FramesPaintedPieceByPieceMatchAWholeRepaint) {
    auto screen = makeScreen();
    // Puts the entrance at its end, so the logo is compared as it stands once it has fully faded
    // in.
    screen->logoFadeCtrl()->setValue(1.0);
    screen->setProgress(0.4);
    screen->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    // Sets the four values first and paints once. The setters only ask for repaints; sending the
    // posted events and running the loop turns these into a real paint before the window is
    // grabbed.
    const auto frame = [&](double pulse, double glow, double scan, double shimmer) {
        screen->logoPulseCtrl()->setValue(pulse);
        screen->logoGlowCtrl()->setValue(glow);
        screen->scanCtrl()->setValue(scan);
        screen->progressShimmerCtrl()->setValue(shimmer);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    };
    // Gives the window a complete first picture, which the small steps below then change piece by
    // piece.
    frame(0.0, 0.0, 0.0, 0.0);

    // Small steps, as frames at display rate bring them: the glow mostly too little for a whole repaint (only
    // the border then), the pulse now and then across a size step, the band all the way down the card.
    for (int i = 0; i <= 40; ++i) {
        // Round 0 compares the starting picture as it stands. By round 40 the pulse has reached
        // 0.16 and the glow 0.08, while the band and the shimmer have gone the whole way to 1.
        if (i > 0) {
            frame(i * 0.004, i * 0.002, i / 40.0, i / 40.0);
        }
        // What the window holds after its partial repaints, whereas grab() below draws the widget
        // afresh. Both are brought to a format without alpha so that the pixels can be compared
        // directly.
        const QImage shown =
            screen->screen()->grabWindow(screen->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage whole = screen->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), whole.size());
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                // Stops at the first differing pixel; going on could print hundreds of thousands
                // of them for one bad frame.
                ASSERT_EQ(shown.pixel(x, y), whole.pixel(x, y))
                    << "frame " << i << " at (" << x << ", " << y << "): shown "
                    << QString::number(shown.pixel(x, y), 16).toStdString() << ", whole repaint "
                    << QString::number(whole.pixel(x, y), 16).toStdString();
            }
        }
    }
}

// The program makes its window before the theme is applied. The toolkit would tell the window of the theme's
// font only once the event loop runs, so the first layout would load the platform's default font (and its
// fallbacks) for nothing and be done again.
TEST_F(HomeScreenTest, AWindowMadeBeforeTheThemeTakesTheThemesFontAtOnce) {
    QWidget window;
    // The test means something only while the theme is not yet applied in this process. If another
    // test applied it earlier, this line says so instead of letting the checks below pass for
    // nothing.
    ASSERT_NE(window.font().family(), QStringLiteral("Roboto")) << "the theme was applied before this test";
    HomeScreenSetup setup;
    setup.directories = std::make_shared<FixedDirectoryProvider>(work / "work");
    setup.openSession = openRunSession;
    setup.assetsRoot = sourceAssetsDir().parent_path();
    // MyApp is a temporary and is gone after this statement, while the screen is used on. The
    // screen must therefore not depend on it.
    HomeScreen& screen = MyApp(std::move(setup)).build(window);
    screen.logoFadeCtrl()->stop();

    // No event loop has run since build, so the font must have been set directly and not by the
    // toolkit's later notice.
    EXPECT_EQ(window.font().family(), QStringLiteral("Roboto"));
    // The scroll areas are looked at too: it is not enough for the window alone to have the font.
    for (const auto* area : window.findChildren<QScrollArea*>())
        EXPECT_EQ(area->font().family(), QStringLiteral("Roboto"));
}

TEST_F(HomeScreenTest, FileBarShowsOnlyADownloadInProgress) {
    // Only values strictly between 0 and 1 are drawn. 0.5 passes through as 50.00%, while 1.0 and
    // 1.5 both give 0, so a finished file empties the bar instead of leaving it full.
    struct {
        double given;
        double shown;
        const char* caption;
    } cases[] = {
        {0.0, 0.0, "Dosya İndirme: 0.00%"},
        {0.5, 0.5, "Dosya İndirme: 50.00%"},
        {1.0, 0.0, "Dosya İndirme: 0.00%"},
        {1.5, 0.0, "Dosya İndirme: 0.00%"},
    };
    auto screen = makeScreen();
    for (const auto& c : cases) {
        screen->setFileProgress(c.given);
        // The screen keeps the value as it was given, even 1.5. The cut to 0 happens on the way to
        // the bar.
        EXPECT_EQ(screen->fileProgress(), c.given);
        EXPECT_EQ(screen->fileProgressBar()->progress(), c.shown) << c.given;
        EXPECT_EQ(screen->fileProgressBar()->captionText().toStdString(), c.caption) << c.given;
    }
}

TEST_F(HomeScreenTest, ErrorDialogHasOneExitActionAndNothingElseClosesIt) {
    auto screen = makeScreen();
    screen->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    bool done = false;
    const QString message = QStringLiteral("Exception: Güncelleyici zaten çalışıyor.");
    screen->showErrorDialog(message, [&] { done = true; });
    ErrorDialog* dialog = screen->errorDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    // The dialog covers the whole screen and not just its panel, so clicks beside the panel land
    // on it and do not reach what lies behind.
    EXPECT_EQ(dialog->geometry(), screen->rect());

    const auto buttons = dialog->findChildren<QPushButton*>();
    // One button in the whole dialog, so there is no second way out such as a close or retry
    // action.
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("ÇIKIŞ"));
    QStringList labels;
    for (const QLabel* label : dialog->findChildren<QLabel*>())
        labels << label->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("Güncelleme Hatası")));
    EXPECT_EQ(dialog->messageView()->text(), message);

    // Beside the dialog, on the barrier, and Escape: nothing happens.
    const QRect panel = dialog->panelRect();
    ASSERT_TRUE(panel.isValid());
    QTest::mouseClick(dialog, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseClick(dialog, Qt::LeftButton, Qt::NoModifier, QPoint(panel.center().x(), panel.bottom() + 8));
    // Escape is sent to the button and to the dialog itself, because a key goes to whichever
    // widget has the focus and either could handle it.
    QTest::keyClick(buttons[0], Qt::Key_Escape);
    QTest::keyClick(dialog, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(screen->errorDialog(), dialog);
    EXPECT_TRUE(exits.empty());
    EXPECT_FALSE(done);

    // The dialog's look: slate panel over a dimmed screen.
    const QImage image = renderWidget(*screen, screen->size());
    EXPECT_EQ(image.pixelColor(panel.left() + 6, panel.center().y()), QColor(0x1B, 0x1F, 0x2B));
    const QColor barrier = image.pixelColor(3, 3);
    // 0x22 is 34, and 34 * 0.6 is 20.4, so the brightest channel at this corner may be at most 20.
    EXPECT_LT(barrier.value(), 0x22 * 0.6);

    QTest::mouseClick(buttons[0], Qt::LeftButton);
    // The code is there as soon as the click returns, before the callback has been waited for.
    EXPECT_EQ(exits, std::vector<int>{1});
    // Hidden at once but not yet deleted, so the pointer may still be used here. The callback is
    // waited for below, and by then errorDialog() must be null.
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kWaitMs));
    EXPECT_EQ(screen->errorDialog(), nullptr);
}

TEST_F(HomeScreenTest, ErrorDialogShowsEveryCharacterAndScrollsWhenTall) {
    // 64 characters, the length of a SHA-256 digest in hex, with no blank inside, so the message
    // holds words that offer no ordinary place to break.
    const QString expected(64, QLatin1Char('a'));
    const QString got = QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0");
    QStringList many;
    for (int i = 1; i <= 60; ++i)
        many << QStringLiteral("https://guncelleme%1.example.org/imza/version.json -> bağlantı reddedildi").arg(i);
    const struct {
        const char* name;
        QString message;
        bool scrolls;
    } cases[] = {
        {"digest mismatch",
         QStringLiteral("Exception: İmza uygulaması SHA-256 uyuşmazlığı. Dosya bozuk veya değiştirilmiş olabilir. "
                        "Beklenen: ") +
             expected + QStringLiteral(", alınan: ") + got,
         false},
        {"one word wider than the dialog", QString(300, QLatin1Char('W')), false},
        {"sixty addresses",
         QStringLiteral("Exception: Sürüm bilgisi hiçbir adresten alınamadı (60 adres denendi):\n") +
             many.join(QLatin1Char('\n')),
         true},
    };
    for (const auto& c : cases) {
        // A new screen for each case, so neither the layout nor the scroll position of the last
        // message carries over.
        auto screen = makeScreen();
        screen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get())) << c.name;
        screen->showErrorDialog(c.message, {});
        ErrorDialog* dialog = screen->errorDialog();
        ASSERT_NE(dialog, nullptr) << c.name;
        // Lets the layout settle; the sizes read below are final only after that.
        QCoreApplication::processEvents();
        EXPECT_TRUE(screen->rect().contains(dialog->panelRect())) << c.name;

        // Laid out at the width it is shown in, every character is on a line and no line is wider than that.
        const DialogMessage* view = dialog->messageView();
        const int width = view->width();
        ASSERT_GT(width, 0) << c.name;
        // Asks for the lines at the width the view really has, so these are the breaks seen on the
        // screen.
        const QStringList lines = view->lines(width);
        QString joined = lines.join(QString());
        QString original = c.message;
        // Line feeds turn into breaks and are not part of any line. Everything else has to come
        // back when the lines are joined, including the blanks at which a line was broken.
        original.remove(QLatin1Char('\n'));
        EXPECT_EQ(joined, original) << c.name;
        const QFontMetricsF metrics(VelaronTheme().dialogLook().contentStyle.font);
        // A blank at the end of a line may hang over the edge unseen, so it is trimmed before
        // measuring. The half pixel allows for fractional letter widths against a whole-number
        // view width.
        for (const QString& line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line.trimmed()), width + 0.5) << c.name << ": " << line.toStdString();
        // The view has the full height its text needs at this width. A layout that squeezed it
        // would cut off the last lines.
        EXPECT_EQ(view->height(), view->heightForWidth(width)) << c.name;

        // Taller than the panel: the message scrolls to its last line.
        QScrollBar* bar = dialog->messageArea()->verticalScrollBar();
        // A maximum of 0 means there is nothing to scroll. The three cases fix both sides: two
        // messages fit in the panel and the sixty addresses do not.
        EXPECT_EQ(bar->maximum() > 0, c.scrolls) << c.name;
        if (c.scrolls) {
            // The way to scroll is the message's height less the part in view, so at the end of
            // the bar the last line stands at the bottom with no empty space below it.
            EXPECT_EQ(bar->maximum(), view->height() - dialog->messageArea()->viewport()->height()) << c.name;
        }
    }
}

// Where screenshots go, for people to look at.
std::filesystem::path artifact(const std::string& name) {
    const auto folder = std::filesystem::path(VELARON_BINARY_DIR) / "ui-artifacts";
    // Creates the folder on first use and does nothing when it is already there.
    std::filesystem::create_directories(folder);
    return folder / name;
}

// The themed bar: cyan handle pixels, dark track pixels, and none of the toolkit's light bevelled grey.
void expectThemedScrollBar(const QImage& image, const QRect& bar, const std::string& label) {
    int handle = 0;
    int track = 0;
    int light = 0;
    for (int y = bar.top(); y <= bar.bottom(); ++y)
        for (int x = bar.left(); x <= bar.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Sorts by ranges and not by exact colours, because the handle is blended at its edges
            // and lies over other content. A pixel that fits no range is left out of all three
            // counts.
            if (c.red() < 60 && c.green() > 150 && c.blue() > 170)
                ++handle;
            else if (c.red() < 50 && c.green() < 60 && c.blue() < 80 && c.blue() > c.red())
                ++track;
            if (c.red() > 150 && c.green() > 150 && c.blue() > 150)
                ++light;
        }
    // At least ten full rows' worth of handle and of track, so a few stray pixels of the right
    // colour do not pass for a bar.
    EXPECT_GT(handle, bar.width() * 10) << label << ": cyan handle";
    EXPECT_GT(track, bar.width() * 10) << label << ": dark track";
    EXPECT_EQ(light, 0) << label << ": a light, bevelled bar";
}

// A long error on the main screen and in the dialog: thin dark bars with a cyan handle, laid over the
// content's edge.
TEST_F(HomeScreenTest, ScrollBarsAreThemedOverlays) {
    QStringList many;
    for (int i = 1; i <= 60; ++i)
        many << QStringLiteral("https://guncelleme%1.example.org/imza/version.json -> bağlantı reddedildi").arg(i);
    const QString message = QStringLiteral("Exception: Sürüm bilgisi hiçbir adresten alınamadı (60 adres denendi):\n") +
                            many.join(QLatin1Char('\n'));

    auto screen = makeScreen();
    screen->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    // Sets the widget's text directly, with no scramble, so the column is tall at once and no
    // frames have to be waited for.
    screen->statusLine()->setText(QStringLiteral("Error: ") + message);
    // The layout asks for its work through posted events. The bar becomes visible only after the
    // column has its new height, so these two calls come before any check.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    OverlayScrollBar* main = screen->scrollBar();
    ASSERT_TRUE(main->isVisible());
    EXPECT_EQ(main->width(), OverlayScrollBar::kWidth);
    const QImage mainPicture = renderWidget(*screen, screen->size());
    mainPicture.save(QString::fromStdString(artifact("main-long-error-scroll-bar.png").string()));
    // The picture shows the whole screen, so the bar's rectangle is moved into the screen's
    // coordinates first.
    expectThemedScrollBar(mainPicture, QRect(main->mapTo(screen.get(), QPoint(0, 0)), main->size()), "main view");

    screen->showErrorDialog(message, {});
    ErrorDialog* dialog = screen->errorDialog();
    ASSERT_NE(dialog, nullptr);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    OverlayScrollBar* bar = dialog->scrollBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_FALSE(dialog->messageArea()->verticalScrollBar()->isVisible()) << "the toolkit's own bar stays hidden";
    // Over the message's right edge: the message is laid out across the whole area.
    EXPECT_EQ(dialog->messageView()->width(), dialog->messageArea()->width());
    const QImage dialogPicture = renderWidget(*screen, screen->size());
    dialogPicture.save(QString::fromStdString(artifact("dialog-long-message-scroll-bar.png").string()));
    expectThemedScrollBar(dialogPicture, QRect(bar->mapTo(screen.get(), QPoint(0, 0)), bar->size()), "dialog");
}

// An error status of many lines makes the column taller than the window: the column keeps its width and
// place, and the scroll bar does not come and go while the error scrambles in.
TEST_F(HomeScreenTest, ColumnStaysPutWhenALongErrorArrives) {
    auto screen = makeScreen();
    screen->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    QCoreApplication::processEvents();
    // Gives a widget's rectangle in the screen's coordinates, so a shift of any parent between it
    // and the screen shows up as well.
    const auto place = [&](QWidget* w) { return QRect(w->mapTo(screen.get(), QPoint(0, 0)), w->size()); };
    const QRect fileBefore = place(screen->fileProgressBar());
    const QRect chipBefore = place(screen->urlStrip()->chip());
    const QRect statusBefore = place(screen->statusLine());
    const QImage before = renderWidget(*screen, screen->size());
    before.save(QString::fromStdString(artifact("main-before-long-error.png").string()));
    // The starting point the test needs: with the short text everything fits and there is no bar.
    EXPECT_FALSE(screen->scrollBar()->isVisible());

    QStringList addresses;
    for (int i = 1; i <= 9; ++i)
        addresses << QStringLiteral("https://guncelleme%1.example.org/version.json -> zaman aşımı").arg(i);
    const QString error =
        QStringLiteral("Error: Exception: Sürüm bilgisi hiçbir adresten alınamadı (9 adres denendi):\n") +
        addresses.join(QLatin1Char('\n'));
    std::vector<bool> barShown;
    // A set, so a logo that stays put leaves one entry however many frames pass.
    std::set<int> logoLeft;
    QObject::connect(screen.get(), &HomeScreen::statusTextChanged, screen.get(), [&](const QString&) {
        QCoreApplication::sendPostedEvents(); // the layout settles before the frame is painted
        barShown.push_back(screen->scrollBar()->isVisible());
        logoLeft.insert(place(screen->logo()).left());
    });
    screen->runGlitch(error);
    waitForGlitches(*screen);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    // One note for each scrambled frame and one for the exact text. Were a signal lost, the checks
    // below would judge fewer frames than were shown.
    ASSERT_EQ(barShown.size(), std::size_t(kGlitchFrames + 1));
    // The bar must be there from the first scrambled frame on, not just once the exact text
    // stands.
    EXPECT_TRUE(std::all_of(barShown.begin(), barShown.end(), [](bool shown) { return shown; }))
        << "the bar came and went during the scramble";
    EXPECT_EQ(logoLeft.size(), 1u) << "the logo moved sideways during the scramble";
    EXPECT_TRUE(screen->scrollBar()->isVisible());
    const QRect fileAfter = place(screen->fileProgressBar());
    const QRect chipAfter = place(screen->urlStrip()->chip());
    const QRect statusAfter = place(screen->statusLine());
    // Left edges and widths are compared, but not heights or vertical places, since the status
    // line is meant to grow downwards with its text.
    EXPECT_EQ(fileAfter.width(), fileBefore.width());
    EXPECT_EQ(fileAfter.left(), fileBefore.left());
    EXPECT_EQ(chipAfter.left(), chipBefore.left());
    EXPECT_EQ(statusAfter.left(), statusBefore.left());
    EXPECT_EQ(statusAfter.width(), statusBefore.width());
    // The heading and nine addresses are ten lines. Each may wrap into more at this width, hence
    // at least.
    EXPECT_GE(screen->statusLine()->lines().size(), 10);
    const QImage after = renderWidget(*screen, screen->size());
    after.save(QString::fromStdString(artifact("main-long-error.png").string()));
}

// A download held at a known rate, told to the screen at known times of its own clock: the figures under the file
// bar are within a fifth of the truth, follow the last few seconds rather than the whole download, change at
// most four times a second and are gone once the file is done. Nothing of the window moves meanwhile.
TEST_F(HomeScreenTest, FileFiguresFollowADownloadHeldAtAKnownRate) {
    using namespace std::chrono_literals;
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    auto screen = makeScreen({}, true, [&] { return now; });
    screen->setLogPath(QString::fromStdString((work / "work" / "updater.log").string()));
    screen->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    QCoreApplication::processEvents();
    FileProgressBar* bar = screen->fileProgressBar();
    const auto place = [&](QWidget* w) { return QRect(w->mapTo(screen.get(), QPoint(0, 0)), w->size()); };
    const auto layout = [&] {
        std::vector<QRect> places;
        for (QWidget* w : std::initializer_list<QWidget*>{screen->logo(), screen->statusLine(), screen->progressBar(),
                                                          bar, screen->urlStrip(), screen->logRow()})
            places.push_back(place(w));
        return places;
    };
    const auto picture = [&](const std::string& name) {
        renderWidget(*screen, screen->size()).save(QString::fromStdString(artifact(name).string()));
    };
    const std::vector<QRect> before = layout();
    picture("file-figures-before.png");
    // The address strip keeps its gap of 24 below the bar, the figures' line lying inside it.
    EXPECT_EQ(place(screen->urlStrip()).top(), place(bar).top() + qRound(bar->barRect().bottom()) + 24);
    EXPECT_TRUE(bar->transferText().isEmpty());

    constexpr std::int64_t kTotal = 30'932'992; // 29.5 MB
    constexpr double kSlow = 0.5 * 1024 * 1024;
    constexpr double kRate = 2.1 * 1024 * 1024;
    const auto start = now;
    double received = 0;
    std::vector<std::chrono::steady_clock::time_point> changes;
    QString first;
    const auto feed = [&](double perSecond, std::chrono::milliseconds length) {
        for (auto at = 50ms; at <= length; at += 50ms) {
            now += 50ms;
            received += perSecond * 0.05;
            const QString shown = bar->transferText();
            screen->setFileBytes(static_cast<std::int64_t>(received), kTotal);
            screen->setFileProgress(received / kTotal);
            if (bar->transferText() != shown)
                changes.push_back(now);
            if (first.isEmpty())
                first = bar->transferText();
        }
    };
    // A slow start, then the held rate: an average over the whole download would read 1.4 MB/s.
    feed(kSlow, 5s);
    feed(kRate, 6s);
    EXPECT_EQ(first, QStringLiteral("0.0 / 29.5 MB")) << "no rate before a second has passed";

    const QString during = bar->transferText();
    const QRegularExpression form(QStringLiteral("^(\\d+\\.\\d) / 29\\.5 MB · (\\d+\\.\\d) MB/s · (\\d+) sn kaldı$"));
    const QRegularExpressionMatch figures = form.match(during);
    ASSERT_TRUE(figures.hasMatch()) << during.toStdString();
    const double mib = 1024.0 * 1024.0;
    EXPECT_NEAR(figures.captured(1).toDouble(), received / mib, 0.2 * received / mib) << during.toStdString();
    EXPECT_NEAR(figures.captured(2).toDouble(), kRate / mib, 0.2 * kRate / mib) << during.toStdString();
    const double left = (kTotal - received) / kRate;
    EXPECT_NEAR(figures.captured(3).toDouble(), left, 0.2 * left) << during.toStdString();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(bar)->text(QAccessible::Description), during);

    // At most four changes a second, and still changing all along.
    ASSERT_GE(changes.size(), 20u);
    for (std::size_t i = 1; i < changes.size(); ++i)
        EXPECT_GE(changes[i] - changes[i - 1], 250ms) << "change " << i;
    EXPECT_LE(changes.size(), static_cast<std::size_t>((now - start) / 250ms) + 1);
    EXPECT_EQ(bar->captionText(), QStringLiteral("Dosya İndirme: ") + QString::number(received / kTotal * 100, 'f', 2) +
                                      QStringLiteral("%"));
    const std::vector<QRect> whileDownloading = layout();
    picture("file-figures-during.png");

    // The file is complete; the run goes on to check it and sets the bar back.
    now += 50ms;
    screen->setFileBytes(kTotal, kTotal);
    screen->setFileProgress(1.0);
    EXPECT_TRUE(bar->transferText().isEmpty());
    screen->setFileProgress(0.0);
    EXPECT_TRUE(bar->transferText().isEmpty());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(bar)->text(QAccessible::Description), QString());
    const std::vector<QRect> after = layout();
    picture("file-figures-after.png");
    EXPECT_EQ(whileDownloading, before);
    EXPECT_EQ(after, before);
}

// A transfer that stops moving shows its rate falling and no time left once nothing has come for a while.
TEST_F(HomeScreenTest, FileFiguresOfAStalledDownloadFall) {
    using namespace std::chrono_literals;
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    auto screen = makeScreen({}, true, [&] { return now; });
    FileProgressBar* bar = screen->fileProgressBar();
    constexpr std::int64_t kTotal = 10 * 1024 * 1024;
    std::int64_t received = 0;
    for (int i = 0; i < 40; ++i) {
        now += 100ms;
        received += 100 * 1024;
        screen->setFileBytes(received, kTotal);
    }
    EXPECT_EQ(bar->transferText(), QStringLiteral("3.9 / 10.0 MB · 1000.0 KB/s · 7 sn kaldı"));
    // Nothing arrives: the screen's own ticks take the same bytes again.
    now += 4s;
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->transferText().endsWith(QStringLiteral("0 B/s")); }, kWaitMs))
        << bar->transferText().toStdString();
    EXPECT_EQ(bar->transferText(), QStringLiteral("3.9 / 10.0 MB · 0 B/s"));
    // It starts again from the top, as a server that ignored the range sends it.
    now += 100ms;
    screen->setFileBytes(1024, kTotal);
    EXPECT_EQ(bar->transferText(), QStringLiteral("0.0 / 10.0 MB"));
}

// The dialog may stay up for hours: behind its barrier the screen is painted once and stands still, and
// the animations go on where they stood once the dialog has gone.
TEST_F(HomeScreenTest, AnimationsStandStillBehindTheErrorDialog) {
    auto screen = makeScreen();
    screen->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    AnimationController* repeating[] = {screen->logoPulseCtrl(), screen->logoGlowCtrl(), screen->scanCtrl(),
                                        screen->progressShimmerCtrl()};
    // Makes sure the animations were moving beforehand, so that their standing still later is the
    // dialog's doing.
    for (AnimationController* ctrl : repeating)
        ASSERT_TRUE(ctrl->isRunning());

    screen->showErrorDialog(QStringLiteral("Exception: Güncelleyici zaten çalışıyor."), {});
    std::vector<double> held;
    for (AnimationController* ctrl : repeating) {
        EXPECT_FALSE(ctrl->isRunning());
        // The value at which each animation was stopped, compared again after a while to catch one
        // that still moves although it reports that it is stopped.
        held.push_back(ctrl->value());
    }
    QTest::qWait(120);
    for (std::size_t i = 0; i < held.size(); ++i)
        EXPECT_EQ(repeating[i]->value(), held[i]) << i;

    // The recorded process exit returns here, so the dialog really closes and the screen goes on
    // to start its animations again.
    QTest::mouseClick(screen->errorDialog()->exitButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->errorDialog() == nullptr; }, kWaitMs));
    for (AnimationController* ctrl : repeating)
        EXPECT_TRUE(ctrl->isRunning());
}

TEST_F(HomeScreenTest, ErrorDialogWhileTakenDownReturnsAtOnce) {
    auto screen = makeScreen();
    screen->dispose();
    bool done = false;
    screen->showErrorDialog(QStringLiteral("x"), [&] { done = true; });
    // Already true without an event loop pass: the callback ran inside the call. A caller waiting
    // for it would otherwise never be released, as no dialog is left to close.
    EXPECT_TRUE(done);
    EXPECT_EQ(screen->errorDialog(), nullptr);
}

using HomeScreenDeathTest = HomeScreenTest;

TEST_F(HomeScreenDeathTest, ExitActionEndsTheProcessWithCodeOne) {
    // In this style the child process starts the test program afresh and runs this test up to the
    // statement, instead of carrying on from a bare fork. A process with a toolkit in it may have
    // more threads, which a fork does not copy.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No process exit is set here, so the screen's own one is what runs. If the click returned,
    // the child would end with 42 and the expected code 1 would not match.
    EXPECT_EXIT(
        {
            HomeScreenSetup setup;
            setup.directories = std::make_shared<FixedDirectoryProvider>(work / "work");
            setup.openSession = openRunSession;
            HomeScreen screen(std::move(setup));
            screen.logoFadeCtrl()->stop();
            screen.show();
            screen.showErrorDialog(QStringLiteral("Exception: kapanış"), {});
            QTest::mouseClick(screen.errorDialog()->exitButton(), Qt::LeftButton);
            std::exit(42); // not reached
        },
        ::testing::ExitedWithCode(1), "");
}

TEST_F(HomeScreenTest, ScreenAdapterCarriesEveryCallFromAWorkerThread) {
    auto screen = makeScreen();
    screen->show();
    auto adapter = screen->screenAdapter();
    const std::string log = (work / "work" / "updater.log").string();
    std::atomic<bool> dialogReturned{false};
    std::thread worker([&] {
        adapter->setProgress(0.62);
        adapter->setFileBytes(3 * 1024 * 1024, 8 * 1024 * 1024);
        adapter->setFileProgress(0.375);
        adapter->setLogPath(log);
        adapter->runGlitch("İndiriliyor: app/velaron-signer.jar (1.2 MB)");
        adapter->showErrorDialog("Exception: İmza uygulaması indirilemedi.");
        dialogReturned = true;
        adapter->exitProcess(0);
    });

    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->errorDialog() != nullptr; }, kWaitMs));
    EXPECT_EQ(screen->progress(), 0.62);
    EXPECT_EQ(screen->fileProgressBar()->captionText(), QStringLiteral("Dosya İndirme: 37.50%"));
    EXPECT_EQ(screen->fileProgressBar()->transferText(), QStringLiteral("3.0 / 8.0 MB"));
    EXPECT_EQ(screen->logPath(), QString::fromStdString(log));
    EXPECT_TRUE(screen->logRow()->isVisible());
    EXPECT_EQ(screen->errorDialog()->message(), QStringLiteral("Exception: İmza uygulaması indirilemedi."));
    waitForGlitches(*screen);
    EXPECT_EQ(screen->statusText(), QStringLiteral("İndiriliyor: app/velaron-signer.jar (1.2 MB)"));
    EXPECT_FALSE(dialogReturned); // the worker waits for the dialog

    QTest::mouseClick(screen->errorDialog()->exitButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return exits.size() == 2; }, kWaitMs));
    worker.join();
    EXPECT_TRUE(dialogReturned);
    EXPECT_EQ(exits, (std::vector<int>{1, 0}));

    // Taken down: calls are dropped and the dialog call does not block.
    screen->dispose();
    std::thread late([&] {
        adapter->setProgress(0.9);
        adapter->showErrorDialog("Exception: geç");
        adapter->exitProcess(0);
    });
    late.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->progress(), 0.62);
    EXPECT_EQ(exits, (std::vector<int>{1, 0}));
}

// The run waits in the dialog call; when the window goes away it must get back to release what it holds.
TEST_F(HomeScreenTest, DialogCallReturnsWhenTheScreenIsTakenDownWhileTheDialogIsOpen) {
    auto screen = makeScreen();
    screen->show();
    auto adapter = screen->screenAdapter();
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        adapter->showErrorDialog("Exception: Güncelleyici zaten çalışıyor.");
        returned = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->errorDialog() != nullptr; }, kWaitMs));
    // A short pause in which a call that does not really wait would have come back.
    QTest::qWait(50);
    EXPECT_FALSE(returned);

    screen->dispose();
    // The loop runs while waiting, as the release may need this thread to handle events.
    const bool back = QTest::qWaitFor([&] { return returned.load(); }, kWaitMs);
    if (!back)
        worker.detach(); // still blocked: fail rather than hang
    else
        worker.join();
    EXPECT_TRUE(back);
    // Taking the screen down is not the exit button: the worker is let go, but no exit code is
    // reported.
    EXPECT_TRUE(exits.empty());
}

TEST_F(HomeScreenTest, RunStartsOnceAfterTheEntranceAndReportsItsError) {
    // Nothing listens on this port, so the fetch fails and the run ends in its error without a
    // server or a network.
    const std::string url = "https://127.0.0.1:" + std::to_string(unusedPort()) + "/version.json";
    // The settings file goes into the folder of the path given as the executable below. That
    // executable is not created; its place is what counts here.
    writeFile(work / "program" / "ayarlar.json", "{\"manifestUrls\": [\"" + url + "\"]}");
    SessionOptions options;
    options.executablePath = [this] { return work / "program" / "Velaron_e_Imza_Guncelleyici"; };
    auto screen = makeScreen(options, false);

    int started = 0;
    // Outside the fade's range of 0 to 1, so a signal that never came cannot be mistaken for one
    // that came at the start.
    double fadeAtStart = -1;
    QObject::connect(screen.get(), &HomeScreen::updateProcessStarted, [&] {
        ++started;
        fadeAtStart = screen->logoFadeCtrl()->value();
    });
    // Making the screen must not start the run; the entrance has yet to pass in the event loop.
    EXPECT_FALSE(screen->updateStarted());
    screen->show();

    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->errorDialog() != nullptr; }, kWaitMs));
    EXPECT_EQ(started, 1);
    // Read inside the signal, so it is the fade's value at the moment the run starts: the entrance
    // is complete by then.
    EXPECT_EQ(fadeAtStart, 1.0);

    const QString message = screen->errorDialog()->message();
    // Only the head is compared. What follows the arrow is the reason for the failed connection,
    // whose wording is left open.
    const QString head = QStringLiteral("Exception: Sürüm bilgisi hiçbir adresten alınamadı (1 adres denendi):\n") +
                         QString::fromStdString(url) + QStringLiteral(" -> ");
    EXPECT_TRUE(message.startsWith(head)) << message.toStdString();
    waitForGlitches(*screen);
    // The status carries the same message as the dialog, with "Error: " in front, once the
    // scramble has ended.
    EXPECT_EQ(screen->statusText(), QStringLiteral("Error: ") + message);
    EXPECT_EQ(screen->progress(), 0.0);
    EXPECT_EQ(screen->logRow()->text(),
              QStringLiteral("Log: ") + QString::fromStdString((work / "work" / "updater.log").string()));

    QTest::mouseClick(screen->errorDialog()->exitButton(), Qt::LeftButton);
    EXPECT_EQ(exits, std::vector<int>{1});
    // Closing the dialog starts the animations again, and that must not start the run a second
    // time.
    EXPECT_EQ(started, 1);
}

// A window never shown (or minimised) paints nothing; the run must not wait for a frame.
TEST_F(HomeScreenTest, RunStartsAfterTheEntranceWithTheWindowHidden) {
    const std::string url = "https://127.0.0.1:" + std::to_string(unusedPort()) + "/version.json";
    writeFile(work / "program" / "ayarlar.json", "{\"manifestUrls\": [\"" + url + "\"]}");
    SessionOptions options;
    options.executablePath = [this] { return work / "program" / "Velaron_e_Imza_Guncelleyici"; };
    auto screen = makeScreen(options, false);

    int started = 0;
    double fadeAtStart = -1;
    bool painted = false;
    QObject::connect(screen.get(), &HomeScreen::updateProcessStarted, [&] {
        ++started;
        fadeAtStart = screen->logoFadeCtrl()->value();
    });
    // Notes whether a paint event reached the logo. It returns false, so the events go on to the
    // widget and the watch changes nothing.
    struct PaintWatch : QObject {
        bool* painted;
        bool eventFilter(QObject*, QEvent* e) override {
            *painted = *painted || e->type() == QEvent::Paint;
            return false;
        }
    } watch;
    watch.painted = &painted;
    screen->logo()->installEventFilter(&watch);

    // Waits for the start and not yet for the error, so the three checks below describe the moment
    // the run began. The window is not shown anywhere in this test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started > 0; }, kWaitMs));
    EXPECT_EQ(fadeAtStart, 1.0);
    EXPECT_FALSE(screen->isVisible());
    EXPECT_FALSE(painted);

    // The run goes on to its error while hidden; its dialog's action still ends it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->errorDialog() != nullptr; }, kWaitMs));
    EXPECT_TRUE(screen->errorDialog()->message().startsWith(
        QStringLiteral("Exception: Sürüm bilgisi hiçbir adresten alınamadı (1 adres denendi):\n")));
    // Presses the button through its own click() and not with a simulated mouse, since the window
    // is not on the screen.
    screen->errorDialog()->exitButton()->click();
    EXPECT_EQ(exits, std::vector<int>{1});
    EXPECT_EQ(started, 1);
}

} // namespace
