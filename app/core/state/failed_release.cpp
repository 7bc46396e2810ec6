#include "core/state/failed_release.h"

#include "core/durable.h"
#include "core/text.h"

namespace velaron {

namespace {

constexpr std::size_t kMaxRecordBytes = 4096;

std::optional<std::string> digestOf(const PlatformRelease& release, const std::string& key) {
    if (key == "app")
        return release.app.sha256;
    if (key == "runtime")
        return release.runtime.sha256;
    if (key == "driver" && release.driver)
        return release.driver->sha256;
    return std::nullopt;
}

} // namespace

void recordFailedRelease(const std::filesystem::path& workDir, const ComponentDigests& components) {
    Json record = Json::object();
    for (const auto& [key, sha256] : components)
        record[key] = sha256;
    replaceFileDurably(workDir / kFailedReleaseName,
                       workDir / (std::string(kFailedReleaseName) + "." + uniqueTempSuffix() + ".part"), record.dump());
}

bool isFailedRelease(const std::filesystem::path& workDir, const PlatformRelease& release) {
    try {
        const auto file = workDir / kFailedReleaseName;
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec)))
            return false;
        const Json record = Json::parse(readLocalFile(file, kMaxRecordBytes));
        if (!record.is_object() || record.empty())
            return false;
        for (const auto& [key, value] : record.items())
            if (!value.is_string() || digestOf(release, key) != value.get<std::string>())
                return false;
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace velaron
