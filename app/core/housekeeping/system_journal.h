#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velaron {

// One run's outcome as administrators of many computers read it from the system log, besides updater.log.
struct RunReport {
    std::string outcome; // "updated", "current", "offline", "held", "not-offered", "fell-back", "failed"
    std::string message; // the run's last status
    std::string appId;   // ids of the installation the run left (installed.json); empty when unknown
    std::string runtimeId;
    std::string driverId;
    std::string address; // the manifest address that answered; empty when none did
    std::int64_t durationMs = 0;
    std::uint64_t bytes = 0; // downloaded in this run
    std::string patched;     // the components that came as patches, "runtime,app"; empty when none
    std::string error;       // the short error text of a failed run
};

inline constexpr const char* kSyslogIdentifier = "velaron-e-imza-guncelleyici";
inline constexpr const char* kUnifiedLogSubsystem = "com.velaron.eimza.guncelleyici";

// The entry as "KEY=value" fields in the order they are sent: MESSAGE, PRIORITY, SYSLOG_IDENTIFIER, then the
// VELARON_ fields. Addresses are scrubbed and control characters escaped; only MESSAGE keeps its line ends.
std::vector<std::pair<std::string, std::string>> systemLogFields(const RunReport& report);

// The unified log's message for the entry (macOS keeps no free fields): the status, then one "KEY=value" line per
// VELARON_ field, every value escaped to one line so that no text can add or change a field.
std::string unifiedLogText(const RunReport& report);

// Sends the entry: to the systemd journal on Linux, to the unified log on macOS. False when nothing took it (no
// journal listens); never throws and never waits for a reader.
bool sendToSystemLog(const RunReport& report);

} // namespace velaron
