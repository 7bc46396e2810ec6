#pragma once

// core/state: what is installed and whether it still is. The installed.json record, file integrity, and the
// decision which components are due.

#include "core/release/manifest.h"
#include "core/reporter.h"

#include <filesystem>
#include <optional>
#include <string>

namespace velaron {

// The record of a component that is one file: the jar, the driver.
struct InstalledFile {
    std::optional<std::string> id;
    std::string file;
    std::string sha256;
    Json toJson() const;
    static std::optional<InstalledFile> tryParse(const Json* value);
    static InstalledFile from(const FileArtifact& artifact);
};
using InstalledApp = InstalledFile;
using InstalledDriver = InstalledFile;

struct InstalledRuntime {
    std::optional<std::string> id;
    std::string executable;
    std::string sha256;
    // SHA-256 of the sealed list of the files its archive put in place; none in a record written before seals.
    std::optional<std::string> seal;
    Json toJson() const;
    static std::optional<InstalledRuntime> tryParse(const Json* value);
    static InstalledRuntime from(const RuntimeArtifact& artifact, std::optional<std::string> seal = std::nullopt);
};

// What the last run installed, as recorded in "installed.json".
struct InstalledState {
    std::optional<InstalledApp> app;
    std::optional<InstalledRuntime> runtime;
    std::optional<InstalledDriver> driver;

    bool empty() const { return !app && !runtime && !driver; }

    // The record of a component that is one file; none for the runtime.
    const std::optional<InstalledFile>* file(Component component) const;
    std::optional<InstalledFile>* file(Component component);
    // The recorded id and digest of any component; none when the record does not name it.
    std::optional<std::string> idOf(Component component) const;
    std::optional<std::string> digestOf(Component component) const;

    static std::filesystem::path pathIn(const std::filesystem::path& workDir);
    // Never throws: anything unreadable or foreign is the empty state.
    static InstalledState load(const std::filesystem::path& workDir);
    // The exact text written: two-blank indentation, fixed key order, no final line end.
    std::string toJsonText() const;
    // Writes through a ".part" temporary in the work directory and renames it over the old file.
    // Throws std::filesystem::filesystem_error when that fails.
    void save(const std::filesystem::path& workDir) const;
};

// Work directory + "/" + the relative path with every "\" turned into "/"; nothing else is normalised.
std::string resolveWorkPath(const std::filesystem::path& workDir, std::string_view relativePath);

// Saves `state` and logs the outcome; a failed write is only logged (it costs a download next time). Returns
// whether it was written.
bool persistInstalledState(const std::filesystem::path& workDir, const InstalledState& state, Reporter& reporter);

} // namespace velaron
