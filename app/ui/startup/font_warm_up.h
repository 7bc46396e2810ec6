#pragma once

#include <QStringList>

#include <filesystem>
#include <string>
#include <vector>

namespace velaron {

// The bundled fonts, registered with fontconfig (the toolkit's font database on Linux) before the toolkit starts.
// The toolkit would otherwise load fontconfig's configuration and parse each font file on the first frame's
// path; registered here, they are in the font list the toolkit reads when it first needs a font. Registering
// more through the toolkit later would also throw away every font it had loaded.
struct RegisteredFonts {
    std::vector<std::string> families; // of the files fontconfig took
    QStringList refused;               // the files it could not read
    bool registered = false;           // false where there is no fontconfig (macOS): the toolkit loads them
};

// Every .ttf and .otf file in fontsDir, on the calling thread (the start-up thread, while the toolkit starts).
RegisteredFonts registerFonts(const std::filesystem::path& fontsDir);

// Once the toolkit has started: true when it lists every family registered, that is, when its font database is
// fontconfig's; the files that were refused are then told, as the toolkit's own loading tells them. False
// leaves the fonts to the toolkit.
bool toolkitHasFonts(const RegisteredFonts& fonts);

} // namespace velaron
