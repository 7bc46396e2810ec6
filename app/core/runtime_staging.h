#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velaron {

// Names of the folders a runtime installation makes at the top of the work directory. A new runtime is unpacked
// into "runtime-staging.<suffix>"; while it is renamed into place the tree it replaces waits as
// "runtime-aside.<suffix>.<top folder>", so a start after a crash knows where to put it back.
std::string stagingFolderName(const std::string& suffix);

// The sealed list a runtime tree carries in its top folder.
inline constexpr std::string_view kSealListName = ".velaron-seal";
std::string asideFolderName(const std::string& suffix, const std::string& top);

// A replaced tree is renamed to "runtime-retired.<suffix>.<top folder>" before it is deleted: a start after a
// crash deletes what is left of it and never puts it back.
std::string retiredFolderName(const std::string& suffix, const std::string& top);

// Creates the staging folder, mode 0700; fails if anything is already there. Throws
// std::filesystem::filesystem_error.
void createStagingFolder(const std::filesystem::path& staging);

bool isStagingFolderName(std::string_view name);
bool isRetiredFolderName(std::string_view name);
// The top folder an aside tree belongs to; nothing when `name` is not an aside name.
std::optional<std::string> asideFolderTop(std::string_view name);

// The top entry of a runtime's executable path ("jre" of "jre/bin/java"): "." and empty segments are skipped;
// nothing when no segment is left.
std::optional<std::string> runtimeTopFolder(std::string_view executable);

} // namespace velaron
