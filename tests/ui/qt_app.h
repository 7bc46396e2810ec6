#pragma once

#include "ui/style/theme.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace velaron::testing {

// The assets folder of the source tree, the same files the build copies beside the program.
inline std::filesystem::path sourceAssetsDir() {
    return std::filesystem::path(VELARON_SOURCE_DIR) / "app" / "assets";
}

// One QApplication for the whole test program (GoogleTest's main does not make one), made on first use with
// the bundled fonts loaded so that every render uses the families the window uses. It is destroyed when the
// tests are done and before static destruction: Qt's own globals are gone by then and its destructor would
// touch them.
inline std::unique_ptr<QApplication>& qtAppSlot() {
    static std::unique_ptr<QApplication> app;
    return app;
}

class QtAppEnvironment : public ::testing::Environment {
public:
    void TearDown() override { qtAppSlot().reset(); }
};

// GoogleTest takes ownership of the environment.
inline ::testing::Environment* const qtAppEnvironment =
    ::testing::AddGlobalTestEnvironment(std::make_unique<QtAppEnvironment>().release());

inline QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "velaron-ui-test";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication>& app = qtAppSlot();
    if (!app) {
        app = std::make_unique<QApplication>(argc, argv);
        loadBundledFonts(sourceAssetsDir());
    }
    return *app;
}

// Renders a widget at a fixed size into an image with device pixel ratio 1, on a transparent background.
inline QImage renderWidget(QWidget& widget, QSize size) {
    qtApp();
    widget.resize(size);
    widget.ensurePolished();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace velaron::testing
