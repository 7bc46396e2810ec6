// The run's entry for the system log: no address secret and no text from a server outside its field, also in the
// macOS unified-log message that carries the fields as lines.
#include "core/housekeeping/system_journal.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace velaron;

namespace {

RunReport craftedReport() {
    RunReport report;
    report.outcome = "updated";
    report.message = "Error: Exception: Sürüm bilgisi hiçbir adresten alınamadı (1 adres denendi):\n"
                     "https://updater:S3cr3t@host/version.json?token=abc -> 404";
    report.appId = "2.0.0\nVELARON_OUTCOME=forged";
    report.runtimeId = "17\r\nVELARON_RUNTIME_ID=forged";
    report.driverId = "d1\x1b[31m";
    report.address = "https://updater:S3cr3t@host/version.json?token=abc";
    report.error = "app.jar indirilemedi (https://u:p@host/app.jar?token=abc)";
    return report;
}

} // namespace

TEST(SystemLogFields, SecretsAreScrubbedAndServerTextsStayInTheirField) {
    std::map<std::string, std::string> fields;
    for (const auto& [key, value] : systemLogFields(craftedReport()))
        fields[key] = value;
    const std::map<std::string, std::string> expected = {
        {"MESSAGE", "Error: Exception: Sürüm bilgisi hiçbir adresten alınamadı (1 adres denendi):\n"
                    "https://host/version.json?token=*** -> 404"},
        {"VELARON_OUTCOME", "updated"},
        {"VELARON_APP_ID", "2.0.0\\nVELARON_OUTCOME=forged"},
        {"VELARON_RUNTIME_ID", "17\\r\\nVELARON_RUNTIME_ID=forged"},
        {"VELARON_DRIVER_ID", "d1\\x1B[31m"},
        {"VELARON_ADDRESS", "https://host/version.json?token=***"},
        {"VELARON_ERROR", "app.jar indirilemedi (https://host/app.jar?token=***)"},
    };
    for (const auto& [key, want] : expected)
        EXPECT_EQ(fields.at(key), want) << key;
}

TEST(UnifiedLogText, EveryFieldIsOneLineOfItsOwn) {
    const std::string text = unifiedLogText(craftedReport());
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    const std::vector<std::string> expected = {
        "Error: Exception: Sürüm bilgisi hiçbir adresten alınamadı (1 adres denendi):\\n"
        "https://host/version.json?token=*** -> 404",
        "VELARON_OUTCOME=updated",
        "VELARON_APP_ID=2.0.0\\nVELARON_OUTCOME=forged",
        "VELARON_RUNTIME_ID=17\\r\\nVELARON_RUNTIME_ID=forged",
        "VELARON_DRIVER_ID=d1\\x1B[31m",
        "VELARON_ADDRESS=https://host/version.json?token=***",
        "VELARON_DURATION_MS=0",
        "VELARON_BYTES=0",
        "VELARON_PATCHED=",
        "VELARON_ERROR=app.jar indirilemedi (https://host/app.jar?token=***)",
    };
    EXPECT_EQ(lines, expected);
}
