#pragma once

#include <string>
#include <vector>

// `velaron-manifest --release DIR --current NAME ...`: publishes the release in DIR/NAME from a folder of
// earlier releases: their history verified, patches from the last few, version.json written atomically, then
// signed or the signing command printed.
bool isReleaseFolderMode(const std::vector<std::string>& args);

// Returns the exit code: 0 written (or shown with --dry-run), 1 refused, 2 wrong options.
int runReleaseFolder(const std::vector<std::string>& args);
