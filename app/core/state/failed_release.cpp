#include "core/state/failed_release.h"

#include "core/durable.h"
#include "core/text.h"

#include <algorithm>
#include <system_error>

namespace velaron {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxRecordBytes = 4096;
constexpr const char* kFailedAt = "failedAt";

std::optional<std::string> stringAt(const Json& object, const std::string& key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::optional<UtcTime> modified(const fs::path& file) {
    std::error_code ec;
    const auto time = fs::last_write_time(file, ec);
    if (ec)
        return std::nullopt;
    // Through the distance from now: clock_cast is not in every standard library yet.
    const auto sys = std::chrono::system_clock::now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                                            time - fs::file_time_type::clock::now());
    return std::chrono::floor<std::chrono::seconds>(sys);
}

// An older record: {"app"?, "runtime"?, "driver"?} for the components that release changed.
std::optional<ReleaseDigests> wholeFromChanged(const Json& record, const InstalledState& installed) {
    if (record.empty())
        return std::nullopt;
    const auto isComponentKey = [](const std::string& key) {
        return std::ranges::any_of(kComponents, [&](const ComponentKind& kind) { return key == kind.key; });
    };
    for (const auto& [key, value] : record.items())
        if (!isComponentKey(key) || !value.is_string())
            return std::nullopt;
    ReleaseDigests whole;
    for (const ComponentKind& kind : kComponents) {
        auto digest = stringAt(record, kind.key);
        if (!digest)
            digest = installed.digestOf(kind.component);
        if (digest)
            whole.components[kind.component] = std::move(*digest);
        else if (kind.required)
            return std::nullopt;
    }
    return whole;
}

bool sameRelease(const ReleaseDigests& recorded, const ReleaseDigests& offered) {
    if (recorded.components != offered.components)
        return false;
    // The same runtime archive unpacks to the same tree; a seal on both sides must still agree.
    return !recorded.runtimeSeal || !offered.runtimeSeal || recorded.runtimeSeal == offered.runtimeSeal;
}

} // namespace

Json ReleaseDigests::toJson() const {
    Json object = Json::object();
    for (const ComponentKind& kind : kComponents)
        if (const auto digest = components.find(kind.component); digest != components.end())
            object[kind.key] = digest->second;
    if (runtimeSeal)
        object["runtimeSeal"] = *runtimeSeal;
    return object;
}

std::optional<ReleaseDigests> ReleaseDigests::fromJson(const Json& value) {
    if (!value.is_object())
        return std::nullopt;
    ReleaseDigests digests;
    for (const ComponentKind& kind : kComponents) {
        if (auto digest = stringAt(value, kind.key))
            digests.components[kind.component] = std::move(*digest);
        else if (kind.required || value.contains(kind.key))
            return std::nullopt;
    }
    if (value.contains("runtimeSeal") && !value["runtimeSeal"].is_string())
        return std::nullopt;
    digests.runtimeSeal = stringAt(value, "runtimeSeal");
    return digests;
}

ReleaseDigests digestsOf(const PlatformRelease& release) {
    ReleaseDigests digests;
    for (const ComponentKind& kind : kComponents)
        if (const ReleaseArtifact* artifact = release.artifact(kind.component))
            digests.components[kind.component] = artifact->sha256;
    digests.runtimeSeal = release.runtime.seal;
    return digests;
}

// The time is stored beside the digests in the same object, and its key is what checkFailedRelease
// uses to tell this form from the older one. The temporary name ends in ".part", so
// cleanupStaleTempFiles can remove one left by a crash.
void recordFailedRelease(const fs::path& workDir, const ReleaseDigests& release, UtcTime failedAt) {
    Json record = release.toJson();
    record[kFailedAt] = formatRfc3339Utc(failedAt);
    replaceFileDurably(workDir / kFailedReleaseName,
                       workDir / (std::string(kFailedReleaseName) + "." + uniqueTempSuffix() + ".part"), record.dump());
}

FailedReleaseCheck checkFailedRelease(const fs::path& workDir, const PlatformRelease& offered,
                                      const InstalledState& installed, UtcTime now) {
    try {
        const auto file = workDir / kFailedReleaseName;
        std::error_code ec;
        // symlink_status does not follow links, so a missing record returns early without an
        // exception being thrown for the ordinary case.
        if (!fs::exists(fs::symlink_status(file, ec)))
            return {};
        const Json record = Json::parse(readLocalFile(file, kMaxRecordBytes));
        if (!record.is_object())
            return {};
        std::optional<ReleaseDigests> failed;
        std::optional<UtcTime> failedAt;
        // The presence of the key picks the form, even if its value is unreadable. Such a record
        // keeps its digests but has no date, and so ends as Expired rather than Refused.
        if (record.contains(kFailedAt)) {
            Json digests = record;
            digests.erase(kFailedAt);
            failed = ReleaseDigests::fromJson(digests);
            const auto at = stringAt(record, kFailedAt);
            failedAt = at ? parseRfc3339Utc(*at) : std::nullopt;
        } else {
            failed = wholeFromChanged(record, installed);
            failedAt = modified(file);
        }
        // Age matters only for a matching release; a record of another one gives None however
        // recent it is.
        if (!failed || !sameRelease(*failed, digestsOf(offered)))
            return {};
        // An undated record, or one dated ahead of this clock by more than a day, cannot say how old it is.
        const bool current =
            failedAt && *failedAt <= now + std::chrono::days(1) &&
            now - *failedAt <= std::chrono::duration_cast<std::chrono::seconds>(kFailedReleaseLifetime);
        // A failure exactly 30 days old is still Refused and one second more makes it Expired. A
        // date 12 hours ahead is Refused, two days ahead Expired.
        return {current ? FailedReleaseCheck::Verdict::Refused : FailedReleaseCheck::Verdict::Expired,
                failedAt ? formatRfc3339Utc(*failedAt) : "tarih bilinmiyor"};
    } catch (...) {
        return {};
    }
}

} // namespace velaron
