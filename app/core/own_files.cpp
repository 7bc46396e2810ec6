#include "core/own_files.h"

#include "core/aside_file.h"
#include "core/runtime_staging.h"
#include "core/text.h"

namespace velaron {

bool isUpdaterOwnName(std::string_view topLevelName) {
    const std::string name = asciiLower(topLevelName);
    if (name == kKeptKeyStatementName || name == "release-trial.json" || isRetiredFolderName(name))
        return true;
    return name == "installed.json" || name == "updater.lock" || name == "updater.log" ||
           name == kAcceptedReleaseName || name == "rollout-number.txt" || name == "release-failed.json" ||
           name == "signer-stderr.log" || name.starts_with("previous-release") || name.ends_with(".part") ||
           (name.starts_with("runtime-download") && name.ends_with(".zip")) || isStagingFolderName(name) ||
           asideFolderTop(name).has_value() || asideFileOwner(name).has_value();
}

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
