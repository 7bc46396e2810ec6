#pragma once

#include "core/reporter.h"
#include "core/run/trial_mark.h"
#include "core/state/failed_release.h"
#include "core/state/installed_state.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace velaron {

class HttpClient;

// How a watched hand-over ended when the process goes on to exit 0: the new signer lived through the final wait
// ("updated"), or the previous release started in its place ("fell-back"). Every other end throws.
enum class HandOverEnd { Lived, FellBack };

// The hand-over after a run that installed something new: the new signer is watched through the final wait, and
// when it ends at once the previous installation comes back and, once proven, is started instead.
class SignerHandOver {
public:
    SignerHandOver(std::filesystem::path workDir, std::chrono::milliseconds finalWait, Reporter& reporter);

    // The installation on trial is started and watched; `client`, when given, is closed once it runs. `kept`: the
    // previous installation waits aside.
    HandOverEnd watch(const InstalledState& trying, const ReleaseDigests& release, bool kept, HttpClient* client);
    // The new signer ended (`ended` says how): `failed`, when given, is recorded as the release that did not start,
    // and the kept installation, proven, is started instead.
    HandOverEnd fallBack(const ReleaseDigests* failed, bool kept, const std::string& ended);

private:
    void logSignerErrors();

    std::filesystem::path workDir_;
    std::chrono::milliseconds finalWait_;
    Reporter& reporter_;
    TrialMark trial_;
};

} // namespace velaron
