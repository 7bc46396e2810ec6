#include "core/own_files.h"

#include "core/aside_file.h"
#include "core/runtime_staging.h"
#include "core/text.h"

namespace velaron {

bool isUpdaterOwnName(std::string_view topLevelName) {
    const std::string name = asciiLower(topLevelName);
    for (const std::string_view own :
         {kInstalledStateName, kInstanceLockName, kSessionLogName, kAcceptedReleaseName, kRolloutNumberName,
          kFailedReleaseName, kSignerErrorName, kKeptKeyStatementName, kReleaseTrialName})
        if (name == own)
            return true;
    static_assert(kKeptReleaseBuildingName.starts_with(kKeptReleaseName));
    return name.starts_with(kKeptReleaseName) || name.ends_with(kTemporarySuffix) ||
           (name.starts_with(kRuntimeDownloadPrefix) && name.ends_with(kRuntimeDownloadExtension)) ||
           isStagingFolderName(name) || asideFolderTop(name).has_value() || isRetiredFolderName(name) ||
           asideFileOwner(name).has_value();
}

// "./jre//bin/java" gives jre, bin, java. A ".." segment is kept, so the caller has to deal with
// it.
std::vector<std::string> walkedSegments(std::string_view relativePath) {
    std::vector<std::string> segments;
    while (true) {
        const auto slash = relativePath.find('/');
        const auto segment = relativePath.substr(0, slash);
        if (!segment.empty() && segment != ".")
            segments.emplace_back(segment);
        if (slash == std::string_view::npos)
            return segments;
        relativePath.remove_prefix(slash + 1);
    }
}

} // namespace velaron
