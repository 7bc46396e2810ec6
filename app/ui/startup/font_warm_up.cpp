#include "ui/startup/font_warm_up.h"

#include <QFontDatabase>

#include <algorithm>
#include <set>
#include <system_error>

#if !defined(__APPLE__)
#include <fontconfig/fontconfig.h>
#endif

namespace velaron {

#if !defined(__APPLE__)
namespace {

std::vector<std::filesystem::path> fontFiles(const std::filesystem::path& fontsDir) {
    std::vector<std::filesystem::path> files;
    // On the start-up thread nothing may throw: a folder that cannot be read leaves the fonts to the toolkit.
    std::error_code error;
    for (std::filesystem::directory_iterator entry(fontsDir, error), end; !error && entry != end;
         entry.increment(error)) {
        const auto extension = entry->path().extension();
        std::error_code ignored;
        if (entry->is_regular_file(ignored) && (extension == ".ttf" || extension == ".otf"))
            files.push_back(entry->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace
#endif

RegisteredFonts registerFonts(const std::filesystem::path& fontsDir) {
    RegisteredFonts fonts;
#if !defined(__APPLE__)
    // FcInit is safe from any thread; the toolkit's own call later finds the configuration loaded.
    if (!FcInit())
        return fonts;
    std::set<std::string> added;
    for (const auto& file : fontFiles(fontsDir)) {
        if (FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(file.c_str())))
            added.insert(file.string());
        else
            fonts.refused << QString::fromStdString(file.string());
    }
    std::set<std::string> families;
    if (FcFontSet* set = FcConfigGetFonts(nullptr, FcSetApplication)) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* file = nullptr;
            FcChar8* family = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch &&
                FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch &&
                added.count(reinterpret_cast<const char*>(file)) != 0)
                families.insert(reinterpret_cast<const char*>(family));
        }
    }
    fonts.families.assign(families.begin(), families.end());
    fonts.registered = true;
#else
    (void)fontsDir;
#endif
    return fonts;
}

bool toolkitHasFonts(const RegisteredFonts& fonts) {
    if (!fonts.registered || fonts.families.empty())
        return false;
    const QStringList known = QFontDatabase::families();
    if (!std::all_of(fonts.families.begin(), fonts.families.end(),
                     [&known](const std::string& family) { return known.contains(QString::fromStdString(family)); }))
        return false;
    for (const QString& file : fonts.refused)
        qWarning("Font not loaded: %s", qPrintable(file));
    return true;
}

} // namespace velaron
