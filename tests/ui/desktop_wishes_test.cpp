// The desktop's wishes as the window reads them (KDE's and GNOME's settings files, the order of the places) and
// what the window does with them: contrast of every text in both looks, reduced motion on the home screen.
#include "core/housekeeping/directory_provider.h"
#include "core/run/run_session.h"
#include "support/test_support.h"
#include "ui/desktop/desktop_wishes.h"
#include "ui/desktop/gnome_wishes.h"
#include "ui/desktop/kde_wishes.h"
#include "ui/logo/animated_logo.h"
#include "ui/screen/home_screen.h"
#include "ui/style/theme.h"
#include "ui/widgets/cyber_progress_bar.h"

#include "qt_app.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>

using namespace velaron;
using namespace velaron::testing;

namespace {

// Checks how desktop settings become wishes for less motion or more contrast, and what the window
// makes of them. Settings files in temporary folders feed the KDE and GNOME readers, and
// DesktopWishes merges several sources into one Wishes value whose empty fields mean that nothing
// was asked. The look tests then measure colours with high contrast off and on, and the home
// screen tests pass wishes straight to applyWishes. High contrast and the environment variables
// belong to the whole process, so fixtures set the variables before a reader is built and switch
// high contrast off in TearDown.
constexpr int kWaitMs = 15'000; // upper bound for a condition to come true; never a measured duration

// Every text of the window and the dialog, against what it is drawn on, in the look in force. A text drawn on
// the screen's gradient is checked against each of its colours; a translucent text as it shows there.
struct TextOnBackground {
    std::string name;
    QColor text;
    std::vector<QColor> backgrounds;
};

// Reads the colours anew on each call, so setHighContrast must come before it; a list kept across
// a switch would still describe the former look.
std::vector<TextOnBackground> textsOfTheWindow() {
    const VelaronTheme theme;
    const std::vector<QColor> screen = {theme.backgroundTop, theme.backgroundUpperMiddle, theme.backgroundLowerMiddle,
                                        theme.backgroundBottom};
    const DialogLook dialog = theme.dialogLook();
    const QColor panel = argb(palette::panelBlack);
    // The dialog's action over the dialog, plain, hovered and pressed (the primary at 8 % and 12 %).
    QColor hover = theme.colorScheme().primary;
    // The hover and pressed tints are translucent primaries, so they are composed over the
    // dialog's background to get the opaque colour that the action's text really stands on.
    hover.setAlphaF(0.08);
    QColor pressed = theme.colorScheme().primary;
    pressed.setAlphaF(0.12);
    const std::vector<QColor> action = {dialog.background, composedOver(hover, dialog.background),
                                        composedOver(pressed, dialog.background)};
    return {
        {"status line", statusLineStyle().color, screen},
        {"overall percentage", overallPercentageStyle().color, screen},
        {"file progress caption", fileProgressCaptionStyle().color, screen},
        {"log path", logPathStyle().color, screen},
        {"address chip", addressChipStyle().color, {panel}},
        {"logo fallback caption", fallbackLogoCaptionStyle().color, {panel}},
        {"dialog title", dialog.titleStyle.color, {dialog.background}},
        {"dialog message", dialog.contentStyle.color, {dialog.background}},
        {"dialog action", dialog.actionColor, action},
        {"selected message text", argb(palette::black), {argb(palette::focusCyan)}},
        {"tooltip", argb(palette::textWhite), {dialog.background}},
    };
}

// Returns the lowest ratio over the row's backgrounds, since a text on a gradient must be readable
// at its worst spot. The text is composed over each background first, because a translucent colour
// has no contrast of its own. Ratios end at 21, so the start value of 1e9 gives way to the first
// background; a row without backgrounds would return 1e9 and pass any limit.
double worstRatio(const TextOnBackground& row) {
    double worst = 1e9;
    for (const QColor& background : row.backgrounds)
        worst = std::min(worst, contrastRatio(composedOver(row.text, background), background));
    return worst;
}

class LookTest : public ::testing::Test {
protected:
    // The look is shared by the whole process; without this reset a high contrast test would
    // change the colours seen by tests that run after it.
    void TearDown() override { setHighContrast(false); }
};

TEST_F(LookTest, EveryTextReachesFourAndAHalfToOne) {
    setHighContrast(false);
    for (const TextOnBackground& row : textsOfTheWindow())
        EXPECT_GE(worstRatio(row), 4.5) << row.name;
}

// Full alpha is checked apart from the ratio, because a translucent text could still reach 7 once
// it is composed over its background. The focus ring is a shape and not a text, so 3 to 1 against
// the top of the gradient is enough for it.
TEST_F(LookTest, HighContrastTextsReachSevenToOneOpaqueWithSolidLinesAndAThickFocusRing) {
    setHighContrast(true);
    for (const TextOnBackground& row : textsOfTheWindow()) {
        EXPECT_GE(worstRatio(row), 7.0) << row.name;
        EXPECT_EQ(row.text.alpha(), 255) << row.name << " is translucent";
    }
    EXPECT_EQ(chipBorderColor().alpha(), 255);
    EXPECT_EQ(VelaronTheme().dialogLook().border.alpha(), 255);
    EXPECT_GE(focusRingWidth(), 3);
    EXPECT_GE(contrastRatio(focusRingColor(), VelaronTheme().backgroundTop), 3.0);
}

TEST(ContrastRatio, MatchesKnownPairs) {
    const struct {
        QRgb a, b;
        double ratio;
    } cases[] = {{0xFFFFFFFF, 0xFF000000, 21.0}, {0xFF777777, 0xFFFFFFFF, 4.48}, {0xFF000000, 0xFF000000, 1.0}};
    for (const auto& c : cases)
        EXPECT_NEAR(contrastRatio(argb(c.a), argb(c.b)), c.ratio, 0.01) << std::hex << c.a << " on " << c.b;
    // Alpha 0x80 is 128 of 255, so white over black gives 255 * 128 / 255 = 128 in each channel.
    EXPECT_EQ(composedOver(argb(0x80FFFFFF), QColor(Qt::black)), QColor(128, 128, 128));
}

// Private settings folders for every case: the machine's own files never count.
class KdeWishesTest : public ::testing::Test {
protected:
    // The variables must point at the private folders before a test builds KdeWishes or asks for
    // its files; otherwise the result would depend on the machine's own settings.
    void SetUp() override {
        std::filesystem::create_directories(user);
        std::filesystem::create_directories(system);
        ::setenv("XDG_CONFIG_HOME", user.c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", system.c_str(), 1);
    }
    // Declared before the two paths because their initialisers use it, and members are initialised
    // in order of declaration.
    TempDir temp;
    std::filesystem::path user = temp / "user";
    std::filesystem::path system = temp / "system";
};

// Each row writes up to two files and reads them with a new KdeWishes. A factor of 0 in the group
// named exactly [KDE] asks for reduced motion, the user's file overrides the system's, and a later
// line overrides an earlier one even when the group is opened twice. A value that is no number
// counts as no wish.
TEST_F(KdeWishesTest, AnimationSpeedInstantAsksForReducedMotion) {
    const struct {
        const char* name;
        const char* systemFile; // nullptr: none
        const char* userFile;
        bool reduced;
    } cases[] = {
        {"instant", nullptr, "[KDE]\nAnimationDurationFactor=0\n", true},
        {"spaces and an immutable mark", nullptr, "[KDE]\nAnimationDurationFactor[$i] = 0\n", true},
        {"slower", nullptr, "[KDE]\nAnimationDurationFactor=2\n", false},
        {"another group", nullptr, "[KDE Action Restrictions]\nAnimationDurationFactor=0\n", false},
        {"not a number", nullptr, "[KDE]\nAnimationDurationFactor=none\n", false},
        {"no file", nullptr, nullptr, false},
        {"system file", "[KDE]\nAnimationDurationFactor=0\n", nullptr, true},
        {"user file over the system's", "[KDE]\nAnimationDurationFactor=0\n", "[KDE]\nAnimationDurationFactor=1\n",
         false},
        {"the last line wins", nullptr,
         "[KDE]\nAnimationDurationFactor=1\n[General]\n[KDE]\nAnimationDurationFactor=0\n", true},
    };
    for (const auto& c : cases) {
        // Both files go before each row, or a row with nullptr would read what the row before it
        // wrote.
        std::filesystem::remove(user / "kdeglobals");
        std::filesystem::remove(system / "kdeglobals");
        if (c.systemFile)
            writeFile(system / "kdeglobals", c.systemFile);
        if (c.userFile)
            writeFile(user / "kdeglobals", c.userFile);
        const KdeWishes kde;
        EXPECT_EQ(kde.wishes().motionReduced(), c.reduced) << c.name;
        EXPECT_FALSE(kde.wishes().contrastHigh()) << c.name;
        if (c.reduced) {
            // The reason is written in one form whatever the file's spelling:
            // "AnimationDurationFactor[$i] = 0" and "AnimationDurationFactor=0" give the same
            // text.
            EXPECT_EQ(kde.wishes().reducedMotion, QStringLiteral("KDE kdeglobals [KDE] AnimationDurationFactor = 0"));
        }
    }
}

// Read before the first frame: whatever is planted under the user's name must neither block nor be taken for
// settings. The system's file, which asks, still counts.
TEST_F(KdeWishesTest, AFileThatIsNotASmallRegularFileCountsAsNone) {
    const auto planted = user / "kdeglobals";
    // An ASSERT inside a plant function leaves only that function, so the loop still goes on to
    // the read after a failed mkfifo.
    const struct {
        const char* name;
        std::function<void()> plant;
    } cases[] = {
        {"a FIFO with no writer", [&] { ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0) << std::strerror(errno); }},
        {"a folder", [&] { std::filesystem::create_directory(planted); }},
        {"over a mebibyte",
         [&] { writeFile(planted, "[KDE]\nAnimationDurationFactor=1\n" + std::string(1024 * 1024, '#')); }},
    };
    // The system's 0 makes a skipped file visible. The oversized user file says 1 and passes the
    // mebibyte by its 32 bytes of settings, so a reader that accepted it would return 1 instead of
    // 0.
    writeFile(system / "kdeglobals", "[KDE]\nAnimationDurationFactor=0\n");
    for (const auto& c : cases) {
        std::filesystem::remove_all(planted);
        c.plant();
        // The read runs on its own thread so that the test can give up waiting; opening a FIFO
        // that has no writer would otherwise hang the whole test program.
        auto read =
            std::async(std::launch::async, [] { return KdeWishes::animationDurationFactor(KdeWishes::files()); });
        if (read.wait_for(std::chrono::milliseconds(kWaitMs)) != std::future_status::ready) {
            // Let the blocked reader go so the test can end, then say why it failed.
            const int writer = ::open(planted.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close(writer);
            read.wait();
            ADD_FAILURE() << c.name << ": reading the settings blocked";
            continue;
        }
        EXPECT_EQ(read.get(), std::optional<double>(0)) << c.name;
    }
    std::filesystem::remove_all(planted);
}

// GSettings with its keyfile back-end in a private folder, set before this process first asks GSettings.
class GnomeWishesTest : public ::testing::Test {
protected:
    // Runs once for the suite, because the back-end is chosen when the process first uses
    // GSettings and later changes to the environment would not move it. The folder is a static
    // local, so it outlives every test of the suite.
    static void SetUpTestSuite() {
        static TempDir config;
        folder = config.path();
        ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
        std::filesystem::create_directories(folder / "glib-2.0/settings");
    }
    void SetUp() override { qtApp(); }
    static void write(const std::string& text) { writeFile(folder / "glib-2.0/settings/keyfile", text); }
    static inline std::filesystem::path folder;
};

// Goes from no wish to both wishes and back with the same object, so the later states can only
// come from following the file.
TEST_F(GnomeWishesTest, ReadsTheSettingsAndFollowsTheirChanges) {
    write("[org/gnome/desktop/interface]\nenable-animations=true\n");
    GnomeWishes gnome;
    EXPECT_EQ(gnome.wishes(), Wishes{});

    QSignalSpy changed(&gnome, &WishSource::changed);
    write("[org/gnome/desktop/interface]\nenable-animations=false\n[org/gnome/desktop/a11y/interface]\n"
          "high-contrast=true\n");
    // The two keys may be reported one after the other, so the wait asks for both together, and
    // the signal count below has only a lower limit.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return gnome.wishes().contrastHigh() && gnome.wishes().motionReduced(); }, kWaitMs));
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(gnome.wishes().reducedMotion,
              QStringLiteral("GNOME org.gnome.desktop.interface enable-animations = false"));
    EXPECT_EQ(gnome.wishes().highContrast,
              QStringLiteral("GNOME org.gnome.desktop.a11y.interface high-contrast = true"));

    // This text leaves out the high-contrast key, so that setting has to fall back to its default
    // for the wishes to become empty again.
    write("[org/gnome/desktop/interface]\nenable-animations=true\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return gnome.wishes() == Wishes{}; }, kWaitMs));
}

// A place whose wishes the test sets, to check how the places are put together.
class SetWishes final : public WishSource {
public:
    // Stores before it emits, so a listener that reads wishes() inside the signal gets the new
    // value. It emits for equal values too, which the test below needs.
    void set(Wishes wishes) {
        wishes_ = std::move(wishes);
        emit changed();
    }
    Wishes wishes() const override { return wishes_; }

private:
    Wishes wishes_;
};

TEST(DesktopWishes, AnyPlaceAsksAndTheFirstThatAsksIsNamed) {
    qtApp();
    auto first = std::make_unique<SetWishes>();
    auto second = std::make_unique<SetWishes>();
    // Ownership moves into DesktopWishes, so these plain pointers are valid only as long as that
    // object lives.
    SetWishes* a = first.get();
    SetWishes* b = second.get();
    std::vector<std::unique_ptr<WishSource>> sources;
    sources.push_back(std::move(first));
    sources.push_back(std::move(second));
    DesktopWishes wishes(std::move(sources));
    QSignalSpy changed(&wishes, &DesktopWishes::changed);

    b->set({QStringLiteral("b motion"), QStringLiteral("b contrast")});
    EXPECT_EQ(wishes.wishes(), (Wishes{QStringLiteral("b motion"), QStringLiteral("b contrast")}));
    // The merge works field by field: the first source now names the motion, while its empty
    // contrast lets the second source's through.
    a->set({QStringLiteral("a motion"), {}});
    EXPECT_EQ(wishes.wishes(), (Wishes{QStringLiteral("a motion"), QStringLiteral("b contrast")}));
    a->set({QStringLiteral("a motion"), {}}); // the same again: no change
    // Two signals for three calls to set(): the source emitted for the repeated value as well, so
    // DesktopWishes must compare the merged result before it passes a change on.
    EXPECT_EQ(changed.count(), 2);
    b->set({});
    a->set({});
    EXPECT_EQ(wishes.wishes(), Wishes{});
}

// A line is due only when a wish appears or disappears. In the third row the motion wish stays but
// its source changes from "KDE x" to "another", which gives no line.
TEST(DesktopWishes, LogLinesSayWhatChangedAndWhichSettingAsked) {
    const Wishes none;
    const Wishes both{QStringLiteral("KDE x"), QStringLiteral("GNOME y")};
    const struct {
        Wishes before, now;
        QStringList lines;
    } cases[] = {
        {none,
         both,
         {QStringLiteral("Hareketler azaltıldı, masaüstü ayarı: KDE x"),
          QStringLiteral("Yüksek karşıtlık açıldı, masaüstü ayarı: GNOME y")}},
        {both, none, {QStringLiteral("Hareketler yeniden açık."), QStringLiteral("Yüksek karşıtlık kapandı.")}},
        {both, Wishes{QStringLiteral("another"), QStringLiteral("GNOME y")}, {}},
        {none, none, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wishLogLines(c.before, c.now), c.lines) << c.now.reducedMotion.toStdString();
}

class ReducedMotionTest : public ::testing::Test {
protected:
    void SetUp() override { qtApp(); }
    void TearDown() override { setHighContrast(false); }

    // Builds a screen whose entrance is stopped at once, so the update run that follows the
    // entrance does not start during a test.
    std::unique_ptr<HomeScreen> makeScreen() {
        HomeScreenSetup setup;
        setup.directories = std::make_shared<FixedDirectoryProvider>(work / "work");
        setup.openSession = openRunSession;
        setup.assetsRoot = sourceAssetsDir().parent_path();
        auto screen = std::make_unique<HomeScreen>(std::move(setup));
        screen->logoFadeCtrl()->stop();
        screen->resize(600, 660);
        return screen;
    }

    // The endless animations only; the logo's fade is left out because it runs once and keeps its
    // time under reduced motion.
    static std::vector<AnimationController*> repeating(HomeScreen& screen) {
        return {screen.logoPulseCtrl(), screen.logoGlowCtrl(), screen.scanCtrl(), screen.progressShimmerCtrl()};
    }

    TempDir work;
};

TEST_F(ReducedMotionTest, EverythingStandsStillAndTextsChangeInPlace) {
    auto screen = makeScreen();
    screen->applyWishes({QStringLiteral("test"), {}});
    for (AnimationController* ctrl : repeating(*screen))
        EXPECT_FALSE(ctrl->isRunning());
    EXPECT_TRUE(screen->logo()->still());
    EXPECT_EQ(screen->logo()->opacity(), 1.0);
    EXPECT_EQ(screen->logo()->scale(), 1.0);
    EXPECT_FALSE(std::isfinite(screen->logo()->scanLine())) << "no scan band";
    EXPECT_FALSE(screen->progressBar()->shimmerShown());

    // Connected before runGlitch and checked right after it without an event loop, so the text
    // must arrive within the call, as one single change.
    QStringList shown;
    QObject::connect(screen.get(), &HomeScreen::statusTextChanged, [&](const QString& t) { shown << t; });
    screen->runGlitch(QStringLiteral("Sürüm bilgisi alınıyor..."));
    EXPECT_EQ(shown, QStringList{QStringLiteral("Sürüm bilgisi alınıyor...")}) << "no scrambled frame";
    EXPECT_EQ(screen->runningGlitches(), 0);

    // A pulse value set from outside does not move the still logo.
    screen->logo()->setPulse(1.04);
    EXPECT_EQ(screen->logo()->pulse(), 1.0);

    // Asked no longer: everything moves again.
    screen->applyWishes({});
    for (AnimationController* ctrl : repeating(*screen))
        EXPECT_TRUE(ctrl->isRunning());
    EXPECT_FALSE(screen->logo()->still());
    EXPECT_TRUE(screen->progressBar()->shimmerShown());
}

// The wish arrives before the first scrambled frame. The final text must show at once, and the
// second check, made after the effect has ended, catches a late frame that would overwrite it.
TEST_F(ReducedMotionTest, AScrambleUnderWayEndsOnItsStatusAndTheEntranceKeepsItsTime) {
    auto screen = makeScreen();
    screen->runGlitch(QStringLiteral("İndiriliyor..."));
    ASSERT_EQ(screen->runningGlitches(), 1);
    screen->applyWishes({QStringLiteral("test"), {}});
    EXPECT_EQ(screen->statusText(), QStringLiteral("İndiriliyor..."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->runningGlitches() == 0; }, kWaitMs));
    EXPECT_EQ(screen->statusText(), QStringLiteral("İndiriliyor..."));

    // The run still waits for the whole entrance.
    screen->logoFadeCtrl()->forward();
    EXPECT_TRUE(screen->logoFadeCtrl()->isRunning());
    EXPECT_EQ(screen->logoFadeCtrl()->durationMs(), HomeScreen::kLogoFadeMs);
}

TEST_F(ReducedMotionTest, DialogClosingDoesNotRestartTheAnimations) {
    auto screen = makeScreen();
    screen->applyWishes({QStringLiteral("test"), {}});
    screen->showErrorDialog(QStringLiteral("Exception: x"), {});
    // Deleting the dialog makes it go away without its exit action, which would end the test
    // process here since no substitute exit is set. The screen normally resumes its animations
    // when the dialog has gone, and the wish must hold them back.
    delete screen->errorDialog();
    for (AnimationController* ctrl : repeating(*screen))
        EXPECT_FALSE(ctrl->isRunning());
}

} // namespace
