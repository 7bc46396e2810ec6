#include "ui/my_app.h"

#include "ui/theme.h"

#include <QApplication>
#include <QLocale>
#include <QMainWindow>
#include <QVBoxLayout>

namespace velaron {

HomeScreen& MyApp::build(QWidget& window) const {
    // The program's texts are fixed Turkish texts; the locale only governs the toolkit's own formatting.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        applyApplicationTheme(*app);
    window.setWindowTitle(kApplicationTitle);

    auto* home = new HomeScreen(setup_);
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
