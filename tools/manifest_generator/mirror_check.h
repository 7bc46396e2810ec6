#pragma once

#include <string>
#include <vector>

// `velaron-manifest --check-mirrors ADDRESS... --key RW... [--full] [--json]`: proves that every address serves
// the same signed version.json and that every file it names is there as named.
bool isMirrorCheckMode(const std::vector<std::string>& args);

// Returns the exit code: 0 every address and file as it should be, 1 a difference, 2 wrong options.
int runMirrorCheck(const std::vector<std::string>& args);
