#pragma once

#include "ui/screen/home_screen.h"

class QWidget;

namespace velaron {

// The root of the interface: the window's title and look, and its only screen, HomeScreen.
class MyApp {
public:
    explicit MyApp(HomeScreenSetup setup) : setup_(std::move(setup)) {}

    // Fills `window` (title, application theme, HomeScreen as its whole content) and returns the screen,
    // which the window owns.
    HomeScreen& build(QWidget& window) const;

private:
    HomeScreenSetup setup_;
};

} // namespace velaron
