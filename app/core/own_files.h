#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velaron {

// The record of the newest release time this work directory has accepted.
inline constexpr std::string_view kAcceptedReleaseName = "release-accepted.txt";
// The copy of the newest release-key statement this work directory has accepted.
inline constexpr std::string_view kKeptKeyStatementName = "release-keys-trusted.json";

// Whether a name at the top of the work directory is one of the updater's own: "installed.json",
// "updater.lock", "updater.log", "release-accepted.txt", "rollout-number.txt", "release-failed.json",
// "signer-stderr.log", "release-keys-trusted.json", "release-trial.json", the kept previous release
// ("previous-release*"), a download temporary ("*.part", "runtime-download*.zip"), a replaced file set aside
// ("<name>.<suffix>.aside") or a runtime installation's staging, aside or retired folder. Compared without regard to
// case: on a case-insensitive volume (macOS by default) "Updater.LOCK" is the lock.
bool isUpdaterOwnName(std::string_view topLevelName);

// The segments of a work-relative path with "/" separators, empty and "." segments left out: the entries the
// path really walks through.
std::vector<std::string> walkedSegments(std::string_view relativePath);

} // namespace velaron
