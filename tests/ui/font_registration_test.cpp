// The bundled fonts as the program registers them: with fontconfig on the start-up thread, before the toolkit
// starts, so that the toolkit never loads them itself. Each test runs in a process of its own, so "before the
// toolkit" holds.
#include "support/test_support.h"
#include "ui/startup/font_warm_up.h"
#include "ui/style/theme.h"

#include "qt_app.h"

#include <QApplication>
#include <QFontInfo>

#include <gtest/gtest.h>

#include <algorithm>

using namespace velaron;
using namespace velaron::testing;

namespace {

bool has(const std::vector<std::string>& families, const std::string& family) {
    return std::find(families.begin(), families.end(), family) != families.end();
}

QApplication& startToolkit() {
    static int argc = 1;
    static char name[] = "velaron-font-test";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

} // namespace

TEST(FontRegistrationTest, FontsRegisteredBeforeTheToolkitStartsAreTheOnesItDraws) {
    const RegisteredFonts fonts = registerFonts(sourceAssetsDir() / "fonts");
    ASSERT_TRUE(fonts.registered);
    EXPECT_TRUE(fonts.refused.isEmpty()) << fonts.refused.join(", ").toStdString();
    for (const char* family : {"Roboto Mono", "Roboto", "MuseoModerno"})
        EXPECT_TRUE(has(fonts.families, family)) << family;

    startToolkit();
    EXPECT_TRUE(toolkitHasFonts(fonts));
    // The machine has no Roboto Mono of its own: each weight matched comes from the bundled files.
    const struct {
        const char* role;
        TextStyle style;
    } firstFrame[] = {
        {"status line", statusLineStyle()},
        {"overall percentage", overallPercentageStyle()},
        {"file caption", fileProgressCaptionStyle()},
        {"address chip", addressChipStyle()},
        {"log path", logPathStyle()},
    };
    for (const auto& text : firstFrame) {
        const QFontInfo matched(text.style.font);
        EXPECT_EQ(matched.family().toStdString(), "Roboto Mono") << text.role;
        EXPECT_EQ(matched.weight(), text.style.font.weight()) << text.role;
    }
}

TEST(FontRegistrationTest, AFileThatIsNotAFontIsRefusedAndTheOthersStillCount) {
    TempDir dir;
    writeFile(dir.path() / "Broken.ttf", "not a font");
    std::filesystem::copy_file(sourceAssetsDir() / "fonts" / "RobotoMono_400Regular.ttf",
                               dir.path() / "RobotoMono_400Regular.ttf");
    writeFile(dir.path() / "README.md", "not looked at");

    const RegisteredFonts fonts = registerFonts(dir.path());
    ASSERT_EQ(fonts.refused.size(), 1);
    EXPECT_TRUE(fonts.refused[0].endsWith(QStringLiteral("/Broken.ttf"))) << fonts.refused[0].toStdString();
    EXPECT_EQ(fonts.families, std::vector<std::string>{"Roboto Mono"});
    startToolkit();
    EXPECT_TRUE(toolkitHasFonts(fonts));
}

TEST(FontRegistrationTest, WithNoFontsTheToolkitIsLeftToLoadThem) {
    TempDir dir;
    const RegisteredFonts none = registerFonts(dir.path());
    EXPECT_TRUE(none.families.empty());
    const RegisteredFonts missing = registerFonts(dir.path() / "no such folder");
    EXPECT_TRUE(missing.families.empty());
    startToolkit();
    EXPECT_FALSE(toolkitHasFonts(none));
    EXPECT_FALSE(toolkitHasFonts(missing));
}
