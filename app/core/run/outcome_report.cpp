// The run's one entry in the system log, for administrators of many computers: sent as soon as the outcome is
// known, before a final wait or an error dialog that may never end.
#include "core/housekeeping/directory_provider.h"
#include "core/housekeeping/system_journal.h"
#include "core/run/update_session.h"
#include "core/state/installed_state.h"

namespace velaron {

namespace {

const char* componentKey(Component component) {
    switch (component) {
    case Component::Runtime:
        return "runtime";
    case Component::App:
        return "app";
    case Component::Driver:
        return "driver";
    }
    return "";
}

} // namespace

void UpdateSession::downloaded(std::size_t bytes) {
    downloadedBytes_ += bytes;
}

void UpdateSession::patched(Component component) {
    patched_.push_back(component);
}

void UpdateSession::reportOutcome(const char* outcome, const std::string& error) {
    if (reported_)
        return;
    reported_ = true;
    try {
        RunReport report;
        report.outcome = outcome;
        {
            std::lock_guard lock(mutex_);
            report.message = lastStatus_;
        }
        InstalledState installed;
        try {
            installed = InstalledState::load(directories_.applicationSupportDirectory());
        } catch (...) {
            // No work directory: nothing is installed to name.
        }
        report.appId = installed.app ? installed.app->id.value_or("") : "";
        report.runtimeId = installed.runtime ? installed.runtime->id.value_or("") : "";
        report.driverId = installed.driver ? installed.driver->id.value_or("") : "";
        report.address = activeManifestUrl();
        report.durationMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_).count();
        report.bytes = downloadedBytes_;
        for (const Component component : patched_)
            report.patched += (report.patched.empty() ? "" : ",") + std::string(componentKey(component));
        report.error = error;
        sendToSystemLog(report);
    } catch (...) {
        // The system log is a courtesy to the administrator; the run goes on without it.
    }
}

} // namespace velaron
