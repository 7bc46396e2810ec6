/*
 * Compares the command line with a fixed list of option names and supplies the text shown on a
 * match. The check reads the list through refusedOptions, so a name added there is refused with no
 * other change, while the text stays the same whichever option matched.
 */
#include "core/run/refused_options.h"

#include <algorithm>

namespace velaron {

// Built on the first call and kept until the process ends, so the returned reference stays valid.
const std::vector<std::string>& refusedOptions() {
    static const std::vector<std::string> options = {
        "--generate",     "-g",        "--version-manifest", "--app",          "--app-id",
        "--app-url-path", "--runtime", "--runtime-id",       "--runtime-exec", "--runtime-url-path",
        "--base-url",     "--output",  "--ignore",           "--run",
    };
    return options;
}

bool hasRefusedOption(const std::vector<std::string>& arguments) {
    const auto& refused = refusedOptions();
    return std::any_of(arguments.begin(), arguments.end(), [&](const std::string& argument) {
        // Whole strings are compared: "--app" matches, "--app=x" does not. An option's value is
        // tested like any other argument.
        return std::find(refused.begin(), refused.end(), argument) != refused.end();
    });
}

std::string refusalText() {
    return "HATA: Manifest üreteci bu programdan kaldırıldı.\n"
           "\n"
           "  velaron_updater yalnızca güncelleyicidir; artık manifest üretmez.\n"
           "  version.json üretmek için gerçek üreteci çalıştırın:\n"
           "\n"
           "    velaron-manifest --version-manifest \\\n"
           "      --os windows \\\n"
           "      --base-url https://guncelleme.velaron.example \\\n"
           "      --app <imza-uygulamasi.jar yolu> \\\n"
           "      --runtime <calisma-ortami.zip yolu> \\\n"
           "      --runtime-exec jre/bin/java.exe \\\n"
           "      --output version.json\n"
           "\n"
           "  --output dosyası varsa okunur ve yalnız verilen --os girdisi güncellenir;\n"
           "  diğer işletim sistemlerinin girdileri korunur (elle birleştirme yoktur).\n";
}

} // namespace velaron
