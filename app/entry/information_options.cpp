#include "entry/information_options.h"

#include "core/standard_error.h"
#include "entry/engine_library.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace velaron {

namespace {

void writeToStandardOutput(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

bool given(const std::vector<std::string>& arguments, const char* option) {
    return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
}

} // namespace

std::string helpText() {
    return "Kullanım: Velaron_e_Imza_Guncelleyici [seçenek]\n"
           "\n"
           "Seçeneksiz: pencereyi açar, güncellemeleri denetleyip kurar ve imza uygulamasını başlatır.\n"
           "\n"
           "Seçenekler:\n"
           "  --check-settings  ayarlar.json'u bir çalıştırmanın okuyacağı gibi okur ve bulduklarını satır satır\n"
           "                    yazar (pencere, ekran ve ağ gerekmez); sorun yoksa 0, varsa 1 ile çıkar.\n"
           "  --json            --check-settings ile: aynı sonucu tek bir JSON nesnesi olarak yazar.\n"
           "  --version         sürümü, platformu ve yapının kimliğini (gömülü adres ve anahtar sayısı) yazar.\n"
           "  --help            bu yardımı yazar.\n";
}

std::optional<int> answerInformationOption(const std::vector<std::string>& arguments) {
    if (given(arguments, "--help")) {
        writeToStandardOutput(helpText());
        return 0;
    }
    if (!given(arguments, "--version"))
        return std::nullopt;
    try {
        writeToStandardOutput(engineVersionText());
        return 0;
    } catch (const std::exception& e) {
        writeToStandardError("HATA: " + std::string(e.what()) + "\n");
        return 1;
    }
}

} // namespace velaron
