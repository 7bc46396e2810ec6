// The window as a screen reader and a keyboard user meet it: roles, names, values, texts, actions and events
// through Qt's accessibility layer, with the real AT-SPI bridge switched on by a session bus of our own (the
// bridge only reports events while a screen reader listens), and the keys and focus rings of every control.
#include "core/housekeeping/directory_provider.h"
#include "core/run/run_session.h"
#include "support/desktop_session.h"
#include "support/test_support.h"
#include "ui/accessible/accessibility.h"
#include "ui/dialog/dialog_message.h"
#include "ui/dialog/error_dialog.h"
#include "ui/qt_app.h"
#include "ui/screen/home_screen.h"
#include "ui/screen/my_app.h"
#include "ui/widgets/cyber_progress_bar.h"
#include "ui/widgets/file_progress_bar.h"
#include "ui/widgets/folder_button.h"
#include "ui/widgets/glitch_status_text.h"
#include "ui/widgets/log_row.h"
#include "ui/widgets/overlay_scroll_bar.h"
#include "ui/widgets/url_strip.h"

#include <QAccessible>
#include <QClipboard>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QtTest/qtestaccessible.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace velaron;
using namespace velaron::testing;

namespace {

constexpr int kWaitMs = 15'000; // upper bound for a condition to come true; never a measured duration

QAccessibleInterface* accessible(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

QString wholeText(QAccessibleInterface* iface) {
    QAccessibleTextInterface* text = iface->textInterface();
    return text ? text->text(0, text->characterCount()) : QStringLiteral("<no text interface>");
}

// Whether the theme's focus ring is drawn around `box` of the picture: its colour at the middle of the top,
// bottom and left edges, where nothing else of these controls has it.
bool focusRingIn(const QImage& image, const QRect& box) {
    const QColor ring = focusRingColor();
    const QPoint edges[] = {
        {box.center().x(), box.top() + 1}, {box.center().x(), box.bottom() - 1}, {box.left() + 1, box.center().y()}};
    int ringed = 0;
    for (const QPoint p : edges) {
        const QColor c = image.pixelColor(p);
        if (qAbs(c.red() - ring.red()) < 40 && qAbs(c.green() - ring.green()) < 40 && qAbs(c.blue() - ring.blue()) < 40)
            ++ringed;
    }
    return ringed >= 2;
}

// Every case runs twice: in the plain window, and in the window of a user who asked the desktop for reduced
// motion and high contrast.
// Qt's recorder copies every event and its clearEvents() only empties the list: the copies are ours to delete.
void forgetEvents() {
    qDeleteAll(QTestAccessibility::events());
    QTestAccessibility::clearEvents();
}

class AccessibilityTest : public ::testing::TestWithParam<bool> {
protected:
    // The bridge needs a window system and a session bus with a screen reader announced; both are made before
    // the test program's one QApplication and outlive it.
    static void SetUpTestSuite() {
        static Xvfb xvfb;
        ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
        static AccessibilityBus bus(xvfb.display());
        ASSERT_FALSE(bus.address().empty()) << bus.failure();
        for (const auto& [name, value] : bus.environment()) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        // The cases set the desktop's wishes themselves. GSettings' dconf back-end would join the test's bus and,
        // as GLib does for a session bus that goes away, end this process with SIGTERM when the bus stops at exit.
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
        qtApp();
        ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, kWaitMs))
            << "the AT-SPI bridge did not switch on";
        QTestAccessibility::initialize();
    }

    void SetUp() override { forgetEvents(); }
    void TearDown() override {
        forgetEvents();
        setHighContrast(false);
    }

    // What the desktop asked for in this run of the case.
    static Wishes asked() { return GetParam() ? Wishes{QStringLiteral("test"), QStringLiteral("test")} : Wishes{}; }

    // A screen whose run never starts (the entrance is held), with the opener and the process exit recorded.
    // The work folder and the bundled assets every screen here is built with.
    HomeScreenSetup baseSetup() {
        HomeScreenSetup setup;
        setup.directories = std::make_shared<FixedDirectoryProvider>(work / "work");
        setup.openSession = openRunSession;
        setup.assetsRoot = sourceAssetsDir().parent_path();
        return setup;
    }

    std::unique_ptr<HomeScreen> makeScreen() {
        HomeScreenSetup setup = baseSetup();
        setup.openUrl = [this](const QString& url) { opened.push_back(url); };
        auto screen = std::make_unique<HomeScreen>(std::move(setup));
        screen->applyWishes(asked());
        screen->logoFadeCtrl()->stop();
        screen->setProcessExit([this](int code) { exits.push_back(code); });
        screen->resize(600, 660);
        return screen;
    }

    static void showActive(QWidget& window) {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // The events of one kind raised for one object, in order.
    static std::vector<QAccessibleEvent*> eventsFor(QObject* object, QAccessible::Event type) {
        std::vector<QAccessibleEvent*> found;
        for (QAccessibleEvent* event : QTestAccessibility::events())
            if (event->object() == object && event->type() == type)
                found.push_back(event);
        return found;
    }

    TempDir work;
    std::vector<QString> opened;
    std::vector<int> exits;
};

TEST_P(AccessibilityTest, WindowIsAFrameNamedByItsTitle) {
    QWidget window;
    HomeScreen& screen = MyApp(baseSetup()).build(window);
    screen.applyWishes(asked());
    screen.logoFadeCtrl()->stop();
    window.show();
    QAccessibleInterface* frame = accessible(&window);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->role(), QAccessible::Window);
    EXPECT_EQ(frame->text(QAccessible::Name), QStringLiteral("Velaron Signer Güncelleyici"));
    EXPECT_TRUE(window.testAttribute(Qt::WA_AlwaysShowToolTips));
}

// The scramble writes six frames per status; a screen reader hears the status once and never a frame.
TEST_P(AccessibilityTest, StatusLineIsALabelThatAnnouncesEachStatusOnce) {
    auto screen = makeScreen();
    screen->show();
    forgetEvents();
    GlitchStatusText* line = screen->statusLine();
    QAccessibleInterface* label = accessible(line);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->role(), QAccessible::StaticText);
    EXPECT_EQ(label->text(QAccessible::Name), QStringLiteral("Başlatılıyor..."));

    const QString statuses[] = {
        QStringLiteral("Sürüm bilgisi alınıyor (1/5)..."),
        QStringLiteral("Kurulum doğrulandı."),
        QStringLiteral("Uygulama başlatılıyor..."),
    };
    QStringList readDuringFrames;
    QObject::connect(screen.get(), &HomeScreen::statusTextChanged, screen.get(), [&](const QString&) {
        readDuringFrames << label->text(QAccessible::Name) + QStringLiteral(" | ") + wholeText(label);
    });
    screen->runGlitch(statuses[0]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->runningGlitches() == 0; }, kWaitMs));
    // Two back to back: both are heard, the newer last.
    screen->runGlitch(statuses[1]);
    screen->runGlitch(statuses[2]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->runningGlitches() == 0; }, kWaitMs));
    EXPECT_EQ(screen->statusText(), statuses[2]);

    for (const QString& read : readDuringFrames) {
        const bool aStatus = std::any_of(std::begin(statuses), std::end(statuses),
                                         [&](const QString& s) { return read == s + QStringLiteral(" | ") + s; });
        EXPECT_TRUE(aStatus) << read.toStdString();
    }
    const auto changes = eventsFor(line, QAccessible::TextUpdated);
    ASSERT_EQ(changes.size(), 3u);
    for (std::size_t i = 0; i < changes.size(); ++i)
        EXPECT_EQ(static_cast<QAccessibleTextUpdateEvent*>(changes[i])->textInserted(), statuses[i]) << i;
    EXPECT_EQ(label->text(QAccessible::Name), statuses[2]);
    EXPECT_EQ(wholeText(label), statuses[2]);

    // The same status again is no news.
    forgetEvents();
    screen->runGlitch(statuses[2]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->runningGlitches() == 0; }, kWaitMs));
    EXPECT_TRUE(eventsFor(line, QAccessible::TextUpdated).empty());
}

TEST_P(AccessibilityTest, ProgressBarsAreNamedAndFollowTheirValue) {
    auto screen = makeScreen();
    screen->show();
    QAccessibleInterface* overall = accessible(screen->progressBar());
    QAccessibleInterface* file = accessible(screen->fileProgressBar());
    ASSERT_NE(overall, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(overall->role(), QAccessible::ProgressBar);
    EXPECT_EQ(file->role(), QAccessible::ProgressBar);
    EXPECT_EQ(overall->text(QAccessible::Name), QStringLiteral("Güncelleme ilerlemesi"));
    EXPECT_EQ(file->text(QAccessible::Name), QStringLiteral("Dosya İndirme"));
    for (QAccessibleInterface* bar : {overall, file}) {
        ASSERT_NE(bar->valueInterface(), nullptr);
        EXPECT_EQ(bar->valueInterface()->minimumValue().toDouble(), 0.0);
        EXPECT_EQ(bar->valueInterface()->maximumValue().toDouble(), 100.0);
    }

    // The overall value is the percentage shown (cut, not rounded); the file's has the caption's two decimals.
    const struct {
        double progress;
        double overall;
        QString overallText;
        double file;
        QString fileText;
    } cases[] = {
        {0.0, 0, QStringLiteral("0%"), 0, QStringLiteral("0.00%")},
        {0.005, 0, QStringLiteral("0%"), 0.5, QStringLiteral("0.50%")},
        {0.375, 37, QStringLiteral("37%"), 37.5, QStringLiteral("37.50%")},
        {0.999, 99, QStringLiteral("99%"), 99.9, QStringLiteral("99.90%")},
        {1.0, 100, QStringLiteral("100%"), 0, QStringLiteral("0.00%")}, // a finished file leaves the bar empty
    };
    for (const auto& c : cases) {
        screen->setProgress(c.progress);
        screen->setFileProgress(c.progress);
        EXPECT_EQ(overall->valueInterface()->currentValue().toDouble(), c.overall) << c.progress;
        EXPECT_EQ(overall->text(QAccessible::Value), c.overallText) << c.progress;
        EXPECT_DOUBLE_EQ(file->valueInterface()->currentValue().toDouble(), c.file) << c.progress;
        EXPECT_EQ(file->text(QAccessible::Value), c.fileText) << c.progress;
    }

    // A change is announced when the value a person would read changes, not on every step below that.
    forgetEvents();
    screen->setProgress(0.451);
    screen->setProgress(0.452);
    screen->setProgress(0.46);
    const auto changes = eventsFor(screen->progressBar(), QAccessible::ValueChanged);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(static_cast<QAccessibleValueChangeEvent*>(changes[0])->value().toInt(), 45);
    EXPECT_EQ(static_cast<QAccessibleValueChangeEvent*>(changes[1])->value().toInt(), 46);
    screen->setFileProgress(0.25);
    ASSERT_EQ(eventsFor(screen->fileProgressBar(), QAccessible::ValueChanged).size(), 1u);

    // The figures under the file bar are its description; they come and go with the download, announced.
    forgetEvents();
    EXPECT_EQ(file->text(QAccessible::Description), QString());
    screen->setFileBytes(3 * 1024 * 1024, 8 * 1024 * 1024);
    EXPECT_EQ(file->text(QAccessible::Description), QStringLiteral("3.0 / 8.0 MB"));
    EXPECT_EQ(eventsFor(screen->fileProgressBar(), QAccessible::DescriptionChanged).size(), 1u);
    screen->setFileProgress(0.0);
    EXPECT_EQ(file->text(QAccessible::Description), QString());
    EXPECT_EQ(eventsFor(screen->fileProgressBar(), QAccessible::DescriptionChanged).size(), 2u);
    EXPECT_EQ(overall->text(QAccessible::Description), QString());
}

TEST_P(AccessibilityTest, ChipFolderButtonAndLogRowReadAndPressLikeTheirMouseCounterparts) {
    auto screen = makeScreen();
    showActive(*screen);
    const QString path = QString::fromStdString((work / "work" / "updater.log").string());
    screen->setLogPath(path);
    const QString folder = QUrl::fromLocalFile(QString::fromStdString((work / "work").string())).toString();

    QAccessibleInterface* chip = accessible(screen->urlStrip()->chip());
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->role(), QAccessible::Link);
    EXPECT_EQ(chip->text(QAccessible::Name), kMakerDomain);
    EXPECT_EQ(chip->text(QAccessible::Description), kMakerUrl);
    EXPECT_TRUE(chip->state().focusable);
    ASSERT_NE(chip->actionInterface(), nullptr);
    EXPECT_TRUE(chip->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    chip->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(opened, std::vector<QString>{kMakerUrl});

    QAccessibleInterface* button = accessible(screen->logRow()->folderButton());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("Finder'da aç"));
    EXPECT_TRUE(button->state().focusable);
    ASSERT_NE(button->actionInterface(), nullptr);
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(opened, (std::vector<QString>{kMakerUrl, folder}));

    // The whole path, not the cut one the row may draw.
    QAccessibleInterface* row = accessible(screen->logRow());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->role(), QAccessible::StaticText);
    EXPECT_EQ(row->text(QAccessible::Name), QStringLiteral("Log: ") + path);
    EXPECT_EQ(wholeText(row), QStringLiteral("Log: ") + path);
    forgetEvents();
    screen->setLogPath(path + QStringLiteral(".1"));
    EXPECT_EQ(eventsFor(screen->logRow(), QAccessible::NameChanged).size(), 1u);
}

// Tab goes round the two controls of the main screen; the one it reaches wears the focus ring and takes
// Return, keypad Enter and Space. The window's first focus and a click draw no ring.
TEST_P(AccessibilityTest, TabReachesTheChipAndTheFolderButtonWithAVisibleFocus) {
    auto screen = makeScreen();
    screen->setLogPath(QString::fromStdString((work / "work" / "updater.log").string()));
    showActive(*screen);
    UrlChip* chip = screen->urlStrip()->chip();
    FolderButton* folder = screen->logRow()->folderButton();
    const auto ringAround = [&](QWidget* w) {
        const QImage image = renderWidget(*screen, screen->size());
        const QRect box(w->mapTo(screen.get(), QPoint(0, 0)), w->size());
        return focusRingIn(image, box);
    };
    ASSERT_FALSE(ringAround(chip));
    ASSERT_FALSE(ringAround(folder));

    QWidget* start = QApplication::focusWidget();
    QTest::keyClick(start ? start : screen.get(), Qt::Key_Tab);
    QWidget* first = QApplication::focusWidget();
    ASSERT_TRUE(first == chip || first == folder);
    QTest::keyClick(first, Qt::Key_Tab);
    QWidget* second = QApplication::focusWidget();
    ASSERT_TRUE(second == chip || second == folder);
    EXPECT_NE(first, second);
    QTest::keyClick(second, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), first) << "Tab goes round the two controls";

    chip->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(chip->focusRingVisible());
    EXPECT_TRUE(ringAround(chip));
    EXPECT_FALSE(ringAround(folder));
    QTest::keyClick(chip, Qt::Key_Return);
    folder->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(chip->focusRingVisible());
    EXPECT_TRUE(ringAround(folder));
    QTest::keyClick(folder, Qt::Key_Space);
    QTest::keyClick(folder, Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0], kMakerUrl);
    EXPECT_EQ(opened[1], opened[2]);
    EXPECT_TRUE(opened[1].startsWith(QStringLiteral("file://")));

    // A click gives no ring.
    chip->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(chip->focusRingVisible());
}

TEST_P(AccessibilityTest, ErrorDialogIsAnAlertWithItsWholeMessageAsSelectableText) {
    auto screen = makeScreen();
    showActive(*screen);
    const QString digest = QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0");
    const QString message =
        QStringLiteral("Exception: İmza uygulaması SHA-256 uyuşmazlığı. Dosya bozuk veya değiştirilmiş olabilir. "
                       "Beklenen: ") +
        QString(64, QLatin1Char('a')) + QStringLiteral(", alınan: ") + digest;
    screen->showErrorDialog(message, {});
    ErrorDialog* dialog = screen->errorDialog();
    ASSERT_NE(dialog, nullptr);

    QAccessibleInterface* alert = accessible(dialog);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->role(), QAccessible::AlertMessage);
    EXPECT_EQ(alert->text(QAccessible::Name), QStringLiteral("Güncelleme Hatası"));
    EXPECT_EQ(alert->text(QAccessible::Description), message);
    EXPECT_EQ(eventsFor(dialog, QAccessible::Alert).size(), 1u);

    // The message is in the alert's tree, to its last character, and can be selected by a screen reader.
    QAccessibleInterface* text = accessible(dialog->messageView());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->role(), QAccessible::StaticText);
    EXPECT_EQ(wholeText(text), message);
    EXPECT_TRUE(text->state().selectableText);
    bool inTree = false;
    for (QAccessibleInterface* up = text->parent(); up && !inTree; up = up->parent())
        inTree = up->object() == dialog;
    EXPECT_TRUE(inTree);
    QAccessibleInterface* action = accessible(dialog->exitButton());
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->role(), QAccessible::Button);
    EXPECT_EQ(action->text(QAccessible::Name), QStringLiteral("ÇIKIŞ"));
    EXPECT_TRUE(action->state().focused);

    const int at = static_cast<int>(message.indexOf(digest));
    text->textInterface()->setSelection(0, at, at + static_cast<int>(digest.size()));
    EXPECT_EQ(dialog->messageView()->selectedText(), digest);
    EXPECT_EQ(text->textInterface()->selectionCount(), 1);

    // Copied with the keyboard while the focus stays on the action: the selection, or the whole message.
    QTest::keyClick(dialog->exitButton(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), digest);
    dialog->messageView()->setSelection(0, 0);
    EXPECT_EQ(text->textInterface()->selectionCount(), 0);
    QTest::keyClick(dialog->exitButton(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), message);

    // A double click takes the digest as one word; a drag takes what it covers.
    DialogMessage* view = dialog->messageView();
    const QStringList lines = view->lines(view->width());
    ASSERT_FALSE(lines.isEmpty());
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(view->width() - 4, view->height() - 4));
    EXPECT_EQ(view->selectedText(), digest.right(view->selectedText().size()));
    EXPECT_FALSE(view->selectedText().isEmpty());
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(1, 4));
    QTest::mouseMove(view, QPoint(view->width() / 2, 4));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(view->width() / 2, 4));
    EXPECT_TRUE(view->hasSelection());
    EXPECT_TRUE(message.startsWith(view->selectedText())) << view->selectedText().toStdString();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(exits.empty());
}

// Return, keypad Enter and Space press the one action; Escape and the arrows do not close the dialog.
TEST_P(AccessibilityTest, DialogActionTakesReturnEnterAndSpaceWithAVisibleFocusRing) {
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
        {"Space", Qt::Key_Space, Qt::NoModifier},
    };
    for (const auto& c : cases) {
        exits.clear();
        auto screen = makeScreen();
        showActive(*screen);
        screen->showErrorDialog(QStringLiteral("Exception: Güncelleyici zaten çalışıyor."), {});
        ErrorDialog* dialog = screen->errorDialog();
        ASSERT_NE(dialog, nullptr) << c.name;
        QPushButton* action = dialog->exitButton();
        ASSERT_TRUE(action->hasFocus()) << c.name;

        const QImage image = renderWidget(*screen, screen->size());
        const QRect box(action->mapTo(screen.get(), QPoint(0, 0)), action->size());
        EXPECT_TRUE(focusRingIn(image, box)) << c.name << ": the action shows where the focus is";

        for (Qt::Key other : {Qt::Key_Escape, Qt::Key_Left, Qt::Key_Right, Qt::Key_Tab})
            QTest::keyClick(action, other);
        EXPECT_TRUE(exits.empty()) << c.name;
        EXPECT_TRUE(dialog->isVisible()) << c.name;
        EXPECT_TRUE(action->hasFocus()) << c.name;

        QTest::keyClick(action, c.key, c.modifiers);
        EXPECT_EQ(exits, std::vector<int>{1}) << c.name;
    }
}

TEST_P(AccessibilityTest, LongMessageScrollsWithArrowAndPageKeys) {
    auto screen = makeScreen();
    showActive(*screen);
    QStringList many;
    for (int i = 1; i <= 60; ++i)
        many << QStringLiteral("https://guncelleme%1.example.org/imza/version.json -> bağlantı reddedildi").arg(i);
    screen->showErrorDialog(QStringLiteral("Exception: Sürüm bilgisi hiçbir adresten alınamadı (60 adres denendi):\n") +
                                many.join(QLatin1Char('\n')),
                            {});
    ErrorDialog* dialog = screen->errorDialog();
    ASSERT_NE(dialog, nullptr);
    QCoreApplication::processEvents();
    QScrollBar* bar = dialog->messageArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    QPushButton* action = dialog->exitButton();

    QTest::keyClick(action, Qt::Key_Down);
    EXPECT_EQ(bar->value(), bar->singleStep());
    QTest::keyClick(action, Qt::Key_Up);
    EXPECT_EQ(bar->value(), 0);
    QTest::keyClick(action, Qt::Key_PageDown);
    EXPECT_EQ(bar->value(), std::min(bar->pageStep(), bar->maximum()));
    QTest::keyClick(action, Qt::Key_End);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(dialog->scrollBar()->value(), bar->maximum()) << "the drawn bar follows";
    QTest::keyClick(action, Qt::Key_PageUp);
    EXPECT_EQ(bar->value(), std::max(0, bar->maximum() - bar->pageStep()));
    QTest::keyClick(action, Qt::Key_Home);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(action->hasFocus());
    EXPECT_TRUE(exits.empty());
}

// The tooltip is the folder button's name for a mouse user; it shows while another window has the focus too.
TEST_P(AccessibilityTest, FolderTooltipShowsOnHoverInAnInactiveWindow) {
    QWidget window;
    HomeScreen& screen = MyApp(baseSetup()).build(window);
    screen.applyWishes(asked());
    screen.logoFadeCtrl()->stop();
    screen.setLogPath(QString::fromStdString((work / "work" / "updater.log").string()));
    window.resize(600, 660);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWidget other;
    other.resize(100, 100);
    other.move(window.geometry().right() + 20, 0);
    showActive(other);
    ASSERT_FALSE(window.isActiveWindow());

    FolderButton* folder = screen.logRow()->folderButton();
    QTest::mouseMove(folder, folder->rect().center());
    QTest::mouseMove(folder, folder->rect().center() + QPoint(1, 0));
    ASSERT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, kWaitMs));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Finder'da aç"));
    QToolTip::hideText();
}

INSTANTIATE_TEST_SUITE_P(Looks, AccessibilityTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "StillHighContrast" : "Plain";
});

} // namespace
