/*
 * Runs external tools through runProcess and differs in what a failed start means: runTool turns
 * it into an UpdaterException, runToolBestEffort logs it and returns nothing.
 */
#include "core/install/tools.h"
#include "core/errors.h"

namespace velaron {

namespace {

std::string startFailureMessage(const std::string& tool, const std::string& reason) {
    return "\"" + tool + "\" komutu çalıştırılamadı: sistemde bulunamadı veya başlatılamadı. (Ayrıntı: " + reason + ")";
}

} // namespace

// A non-zero exit does not throw here; the caller has to look at exitCode itself.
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
    // A tool that ran but failed still yields its result, so nullopt means only that it never
    // started.
    if (result.exitCode != 0)
        reporter.log("\"" + tool + "\" başarısız (çıkış " + std::to_string(result.exitCode) +
                     "): " + result.standardError);
    return result;
}

} // namespace velaron
