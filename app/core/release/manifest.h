#pragma once

// core/release: what a release is and whether to believe it. The address list, the version.json model and
// its strict reader, the minisign signature, the trusted keys, freshness and rollback, and the manifest fetch.

#include "core/artifact.h"
#include "core/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velaron {

// A component that is one file put in place: the jar, the driver.
struct FileArtifact : ReleaseArtifact {
    std::string file; // work-relative, "/" separators
    static FileArtifact fromJson(Component component, const Json& object, const std::string& path);
};
using AppArtifact = FileArtifact;
using DriverArtifact = FileArtifact;

struct RuntimeArtifact : ReleaseArtifact {
    std::string executable;          // work-relative path of java inside the unpacked archive
    std::optional<std::string> seal; // seal of the tree the archive unpacks to; needed to patch the runtime
    static RuntimeArtifact fromJson(const Json& object, const std::string& path);
};

struct PlatformRelease {
    AppArtifact app;
    RuntimeArtifact runtime;
    std::optional<DriverArtifact> driver;
    int rollout = 100; // percent of computers offered this release

    // The component's artifact; none when the release does not carry it.
    const ReleaseArtifact* artifact(Component component) const;
    // The same for a component that is one file; none for the runtime.
    const FileArtifact* file(Component component) const;

    static PlatformRelease fromJson(const std::string& platformKey, const Json& object);
};

struct VersionManifest {
    // In document order; never empty.
    std::vector<std::pair<std::string, PlatformRelease>> platforms;
    // Top-level "published" and "expires" as written (RFC 3339 UTC when well formed); none when absent or
    // null. Only signed releases require and check them.
    std::optional<std::string> published;
    std::optional<std::string> expires;

    // Strict: every violation throws ManifestFormatException with its finished message.
    static VersionManifest parse(std::string_view text);
    static VersionManifest fromJson(const Json& document);

    const PlatformRelease& releaseFor(std::string_view platformKey) const;
};

// "Velaron ... — app: ..." summary helper: ", driver: yok" or ", driver: <id|-> (<file>)".
std::string manifestDriverOzeti(const std::optional<DriverArtifact>& driver);

// Shared patterns: 64 hex digits (either case) and a drive prefix such as "C:".
bool matchesSha256Pattern(std::string_view text);
bool matchesDrivePattern(std::string_view text);

} // namespace velaron
