#include "core/install/tools.h"
#include "core/errors.h"

namespace velaron {

namespace {

std::string startFailureMessage(const std::string& tool, const std::string& reason) {
    std::string message = "\"" + tool + "\" komutu çalıştırılamadı: sistemde bulunamadı veya başlatılamadı.";
    // Only unzip is essential; its hint tells the user how to install it.
    if (tool == "unzip")
        message += " Zip açmak için \"unzip\" komutu gerekiyor ancak sistemde kurulu değil. Kurmak için: "
                   "Debian/Ubuntu \u2192 \"sudo apt install unzip\", Fedora/RHEL \u2192 \"sudo dnf install unzip\", "
                   "Alpine \u2192 \"apk add unzip\".";
    return message + " (Ayrıntı: " + reason + ")";
}

} // namespace

ProcessResult runTool(const std::string& tool, const std::vector<std::string>& arguments) {
    try {
        return runProcess(tool, arguments);
    } catch (const ProcessStartError& e) {
        throw UpdaterException(startFailureMessage(tool, e.what()));
    }
}

std::optional<ProcessResult> runToolBestEffort(const std::string& tool, const std::vector<std::string>& arguments,
                                               Reporter& reporter) {
    ProcessResult result;
    try {
        result = runProcess(tool, arguments);
    } catch (const ProcessStartError& e) {
        reporter.log("\"" + tool + "\" çalıştırılamadı, atlanıyor: " + e.what());
        return std::nullopt;
    }
    if (result.exitCode != 0)
        reporter.log("\"" + tool + "\" başarısız (çıkış " + std::to_string(result.exitCode) +
                     "): " + result.standardError);
    return result;
}

} // namespace velaron
