#include "core/housekeeping/system_journal.h"

#if defined(__APPLE__)
#include <os/log.h>
#else
#include <sys/uio.h>
#include <systemd/sd-journal.h>
#endif

namespace velaron {

namespace {

// syslog(3) levels: a failed run is an error, a fall-back a warning, anything else information.
const char* priorityOf(const std::string& outcome) {
    if (outcome == "failed")
        return "3";
    if (outcome == "fell-back")
        return "4";
    return "6";
}

} // namespace

std::vector<std::pair<std::string, std::string>> systemLogFields(const RunReport& report) {
    return {
        {"MESSAGE", report.message},
        {"PRIORITY", priorityOf(report.outcome)},
        {"SYSLOG_IDENTIFIER", kSyslogIdentifier},
        {"VELARON_OUTCOME", report.outcome},
        {"VELARON_APP_ID", report.appId},
        {"VELARON_RUNTIME_ID", report.runtimeId},
        {"VELARON_DRIVER_ID", report.driverId},
        {"VELARON_ADDRESS", report.address},
        {"VELARON_DURATION_MS", std::to_string(report.durationMs)},
        {"VELARON_BYTES", std::to_string(report.bytes)},
        {"VELARON_PATCHED", report.patched},
        {"VELARON_ERROR", report.error},
    };
}

#if defined(__APPLE__)

// The unified log has no free fields: the message carries them as "KEY=value" lines after the status.
bool sendToSystemLog(const RunReport& report) {
    try {
        std::string text;
        for (const auto& [key, value] : systemLogFields(report))
            if (key != "PRIORITY" && key != "SYSLOG_IDENTIFIER")
                text += (text.empty() ? "" : "\n") + (key == "MESSAGE" ? value : key + "=" + value);
        static const os_log_t log = os_log_create(kUnifiedLogSubsystem, "run");
        // Info-level entries are not kept on disk by default; every outcome is worth keeping.
        const os_log_type_t type = report.outcome == "failed" ? OS_LOG_TYPE_ERROR : OS_LOG_TYPE_DEFAULT;
        os_log_with_type(log, type, "%{public}s", text.c_str());
        return true;
    } catch (...) {
        return false;
    }
}

#else

// Values are passed as they are: sd_journal_sendv frames each field itself (the binary form for a value with a
// line end), so no text of ours is read as a format.
bool sendToSystemLog(const RunReport& report) {
    try {
        std::vector<std::string> fields;
        for (const auto& [key, value] : systemLogFields(report))
            fields.push_back(key + "=" + value);
        std::vector<iovec> parts;
        for (auto& field : fields)
            parts.push_back({field.data(), field.size()});
        return sd_journal_sendv(parts.data(), static_cast<int>(parts.size())) >= 0;
    } catch (...) {
        return false;
    }
}

#endif

} // namespace velaron
