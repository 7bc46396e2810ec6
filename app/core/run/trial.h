#pragma once

#include "core/reporter.h"
#include "core/run/fallback.h"

#include <filesystem>
#include <optional>

namespace velaron {

// What a start that finds the trial mark does before anything else: the installation still on trial is proven and
// handed over watched, or fallen back from. Nothing, with the mark removed, when the mark no longer names the
// recorded installation or a restore was already decided.
std::optional<HandOverEnd> judgeReleaseOnTrial(SignerHandOver& handOver, const std::filesystem::path& workDir,
                                               Reporter& reporter);

} // namespace velaron
