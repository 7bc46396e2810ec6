/*
 * Builds the names of the staging, aside and retired folders, recognises them again, and finds the
 * top folder of an executable path. Builders and recognisers share the same prefixes, so a changed
 * prefix also stops folders left by an earlier run from being recognised.
 */
#include "core/runtime_staging.h"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>

namespace velaron {

namespace {

constexpr std::string_view kStaging = "runtime-staging.";
constexpr std::string_view kAside = "runtime-aside.";
constexpr std::string_view kRetired = "runtime-retired.";

} // namespace

std::string stagingFolderName(const std::string& suffix) {
    return std::string(kStaging) + suffix;
}

std::string asideFolderName(const std::string& suffix, const std::string& top) {
    return std::string(kAside) + suffix + "." + top;
}

std::string retiredFolderName(const std::string& suffix, const std::string& top) {
    return std::string(kRetired) + suffix + "." + top;
}

bool isRetiredFolderName(std::string_view name) {
    // The bare prefix with no suffix is not accepted as a folder name.
    return name.starts_with(kRetired) && name.size() > kRetired.size();
}

bool isStagingFolderName(std::string_view name) {
    return name.starts_with(kStaging) && name.size() > kStaging.size();
}

std::optional<std::string> asideFolderTop(std::string_view name) {
    if (!name.starts_with(kAside))
        return std::nullopt;
    name.remove_prefix(kAside.size());
    // The suffix holds no dot; the top folder is everything after the first one.
    const auto dot = name.find('.');
    // For "runtime-aside.a1.jre" the rest is "a1.jre", the dot is at 2 and the top is "jre". An
    // empty suffix or an empty top is refused.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return std::nullopt;
    const std::string top(name.substr(dot + 1));
    // These would name the work directory itself or its parent, not a tree inside it.
    if (top == "." || top == "..")
        return std::nullopt;
    return top;
}

std::optional<std::string> runtimeTopFolder(std::string_view executable) {
    while (!executable.empty()) {
        // Both separators count. "./jre/bin/java" first gives ".", which is skipped, then "jre",
        // which is returned.
        const auto slash = executable.find_first_of("/\\");
        const auto segment = executable.substr(0, slash);
        if (!segment.empty() && segment != ".")
            return std::string(segment);
        if (slash == std::string_view::npos)
            break;
        executable.remove_prefix(slash + 1);
    }
    return std::nullopt;
}

void createStagingFolder(const std::filesystem::path& staging) {
    // mkdir also fails on an existing directory, so a new runtime is not unpacked over old
    // contents.
    if (::mkdir(staging.c_str(), 0700) != 0)
        throw std::filesystem::filesystem_error("cannot create directory", staging,
                                                std::error_code(errno, std::generic_category()));
}

} // namespace velaron
