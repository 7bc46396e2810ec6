#include "core/state/release_trial.h"

#include "core/durable.h"
#include "core/text.h"

#include <system_error>

namespace velaron {

namespace {

constexpr std::size_t kMaxMarkBytes = 4096;

} // namespace

void markReleaseTrial(const std::filesystem::path& workDir, const ReleaseDigests& release) {
    replaceFileDurably(workDir / kReleaseTrialName,
                       workDir / (std::string(kReleaseTrialName) + "." + uniqueTempSuffix() + ".part"),
                       release.toJson().dump());
}

bool releaseTrialMarked(const std::filesystem::path& workDir) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(workDir / kReleaseTrialName, ec));
}

std::optional<ReleaseDigests> releaseOnTrial(const std::filesystem::path& workDir) {
    try {
        if (!releaseTrialMarked(workDir))
            return std::nullopt;
        return ReleaseDigests::fromJson(Json::parse(readLocalFile(workDir / kReleaseTrialName, kMaxMarkBytes)));
    } catch (...) {
        return std::nullopt;
    }
}

void endReleaseTrial(const std::filesystem::path& workDir) {
    if (!releaseTrialMarked(workDir))
        return;
    std::filesystem::remove(workDir / kReleaseTrialName);
    syncDirectory(workDir);
}

} // namespace velaron
