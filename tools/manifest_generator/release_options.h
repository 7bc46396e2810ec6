#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The command line of `--release`.
struct ReleaseOptions {
    std::filesystem::path releases;
    std::string current;
    std::vector<std::string> keys; // the keys the chain starts from
    std::int64_t keysVersion = 1;  // their version
    std::size_t fromLast = 5;
    std::optional<std::string> signKey;
    std::optional<std::filesystem::path> site;
    bool dryRun = false;
    std::vector<std::string> componentOptions; // for the generator, paths made to point into the release
    std::string os, base, app, runtime, runtimeExec;
    std::optional<std::string> driver;
    // Each component file as given (option, path inside the release's folder).
    std::vector<std::pair<std::string, std::filesystem::path>> componentFiles;

    std::filesystem::path folder() const { return releases / current; }
};

extern const char* const kReleaseUsage;

// Throws ToolUsageError naming the option that is wrong.
ReleaseOptions parseReleaseOptions(const std::vector<std::string>& args);
