#include "ui/screen/my_app.h"

#include "ui/accessible/accessibility.h"
#include "ui/desktop/desktop_wishes.h"
#include "ui/startup/after_first_frame.h"
#include "ui/style/theme.h"

#include <QApplication>
#include <QLocale>
#include <QMainWindow>
#include <QPointer>
#include <QVBoxLayout>

namespace velaron {

HomeScreen& MyApp::build(QWidget& window) const {
    // The program's texts are fixed Turkish texts; the locale only governs the toolkit's own formatting.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        applyApplicationTheme(*app);
    // The window was made before the theme's font was set, and the toolkit tells it only once the event loop
    // runs: without this the first layout would load the platform's default font and its fallbacks for nothing.
    QEvent fontChange(QEvent::ApplicationFontChange);
    QCoreApplication::sendEvent(&window, &fontChange);
    installAccessibility();
    window.setProperty(kFrameProperty, true);
    window.setWindowTitle(kApplicationTitle);
    // The folder button's tooltip shows on hover while another window has the focus too.
    window.setAttribute(Qt::WA_AlwaysShowToolTips);

    auto* home = new HomeScreen(setup_);
    // Read before the first frame, so a user who asked for stillness never sees the entrance move; the portal
    // answers later, without being waited for.
    auto* wishes = new DesktopWishes(DesktopWishes::ofThisDesktop(), home);
    home->applyWishes(wishes->wishes());
    QObject::connect(wishes, &DesktopWishes::changed, home, &HomeScreen::applyWishes);
    // The portal answers over the session bus, whose first connection the first frame need not wait for.
    afterFirstFrame(window, [wishes = QPointer<DesktopWishes>(wishes)] {
        if (wishes)
            wishes->begin();
    });
    if (auto* main = qobject_cast<QMainWindow*>(&window)) {
        main->setCentralWidget(home);
    } else {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(home);
    }
    return *home;
}

} // namespace velaron
