#include "core/housekeeping/system_journal.h"

#include "core/shown_text.h"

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
    // What the journal forwards to a fleet's collector carries no address secret, and a text from a server (an
    // id, an error) stays inside its field.
    const auto field = [](const std::string& value) { return loggable(value); };
    return {
        {"MESSAGE", loggable(report.message, true)},
        {"PRIORITY", priorityOf(report.outcome)},
        {"SYSLOG_IDENTIFIER", kSyslogIdentifier},
        {"VELARON_OUTCOME", field(report.outcome)},
        {"VELARON_APP_ID", field(report.appId)},
        {"VELARON_RUNTIME_ID", field(report.runtimeId)},
        {"VELARON_DRIVER_ID", field(report.driverId)},
        {"VELARON_ADDRESS", field(report.address)},
        {"VELARON_DURATION_MS", std::to_string(report.durationMs)},
        {"VELARON_BYTES", std::to_string(report.bytes)},
        {"VELARON_PATCHED", field(report.patched)},
        {"VELARON_ERROR", field(report.error)},
    };
}

std::string unifiedLogText(const RunReport& report) {
    std::string text;
    for (const auto& [key, value] : systemLogFields(report)) {
        if (key == "PRIORITY" || key == "SYSLOG_IDENTIFIER")
            continue;
        // A line end inside a value would start a field of its own: every value is written on one line.
        const std::string framed = escapedControls(value);
        text += (text.empty() ? "" : "\n") + (key == "MESSAGE" ? framed : key + "=" + framed);
    }
    return text;
}

#if defined(__APPLE__)

// The unified log has no free fields: the message carries them as "KEY=value" lines after the status.
bool sendToSystemLog(const RunReport& report) {
    try {
        const std::string text = unifiedLogText(report);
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
