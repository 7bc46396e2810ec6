#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velaron {

// The updater's own names at the top of the work directory; the guard below refuses each of them as a
// component's target, so a name is added here and nowhere else.
// What the last run installed.
inline constexpr std::string_view kInstalledStateName = "installed.json";
// The single-instance lock and the session log.
inline constexpr std::string_view kInstanceLockName = "updater.lock";
inline constexpr std::string_view kSessionLogName = "updater.log";
// The record of the newest release time this work directory has accepted.
inline constexpr std::string_view kAcceptedReleaseName = "release-accepted.txt";
// This work directory's rollout number.
inline constexpr std::string_view kRolloutNumberName = "rollout-number.txt";
// The release whose new signer did not start here.
inline constexpr std::string_view kFailedReleaseName = "release-failed.json";
// Where a watched start's standard error goes.
inline constexpr std::string_view kSignerErrorName = "signer-stderr.log";
// The copy of the newest release-key statement this work directory has accepted.
inline constexpr std::string_view kKeptKeyStatementName = "release-keys-trusted.json";
// The mark of an installation on trial.
inline constexpr std::string_view kReleaseTrialName = "release-trial.json";
// The installation a run replaces, kept until the new signer has started, and the folder it is built in.
inline constexpr std::string_view kKeptReleaseName = "previous-release";
inline constexpr std::string_view kKeptReleaseBuildingName = "previous-release.new";
// A download's temporary ends so; the runtime's archive is downloaded as "runtime-download<suffix>.zip".
inline constexpr std::string_view kTemporarySuffix = ".part";
inline constexpr std::string_view kRuntimeDownloadPrefix = "runtime-download";
inline constexpr std::string_view kRuntimeDownloadExtension = ".zip";

// Whether a name at the top of the work directory is one of the updater's own: one of the names above, the kept
// previous release ("previous-release*"), a download temporary ("*.part", "runtime-download*.zip"), a replaced
// file set aside ("<name>.<suffix>.aside") or a runtime installation's staging, aside or retired folder. Compared
// without regard to case: on a case-insensitive volume (macOS by default) "Updater.LOCK" is the lock.
bool isUpdaterOwnName(std::string_view topLevelName);

// The segments of a work-relative path with "/" separators, empty and "." segments left out: the entries the
// path really walks through.
std::vector<std::string> walkedSegments(std::string_view relativePath);

} // namespace velaron
