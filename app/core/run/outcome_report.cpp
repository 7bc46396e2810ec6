/*
 * Collects figures during a run and sends them to the system log as one report at its end. start
 * sets the clock, downloaded and patched add to the totals, and send joins these with the ids of
 * the installation then on disk. Only the first send counts, so the outcome given first is the one
 * reported.
 */
#include "core/run/outcome_report.h"

#include "core/housekeeping/directory_provider.h"
#include "core/housekeeping/system_journal.h"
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

void OutcomeReport::start() {
    started_ = std::chrono::steady_clock::now();
}

void OutcomeReport::downloaded(std::size_t bytes) {
    downloadedBytes_ += bytes;
}

void OutcomeReport::patched(Component component) {
    patched_.push_back(component);
}

void OutcomeReport::send(const char* outcome, const std::string& lastStatus, const std::string& address,
                         DirectoryProvider& directories, const std::string& error) {
    if (reported_)
        return;
    // Set before the attempt, so a report that fails to go out is not tried again by a later call.
    reported_ = true;
    try {
        RunReport report;
        report.outcome = outcome;
        report.message = lastStatus;
        InstalledState installed;
        try {
            // Loaded at sending time, so the ids name what the run left behind, after an update or
            // a restore alike.
            installed = InstalledState::load(directories.applicationSupportDirectory());
        } catch (...) {
            // No work directory: nothing is installed to name.
        }
        report.appId = installed.app ? installed.app->id.value_or("") : "";
        report.runtimeId = installed.runtime ? installed.runtime->id.value_or("") : "";
        report.driverId = installed.driver ? installed.driver->id.value_or("") : "";
        report.address = address;
        // The steady clock keeps the duration right when the wall clock is changed during the run.
        report.durationMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_).count();
        report.bytes = downloadedBytes_;
        // Joined in the order they were noted: the runtime and then the application give
        // "runtime,app".
        for (const Component component : patched_)
            report.patched += (report.patched.empty() ? "" : ",") + std::string(componentKey(component));
        report.error = error;
        sendToSystemLog(report);
    } catch (...) {
        // The system log is a courtesy to the administrator; the run goes on without it.
    }
}

} // namespace velaron
