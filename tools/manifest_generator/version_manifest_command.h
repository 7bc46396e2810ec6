#pragma once

#include <string>
#include <vector>

// `velaron-manifest --version-manifest ...`: writes version.json from the component files given, with patches
// from the earlier ones given.
extern const char* const kVersionManifestUsage;

// Writes the document the options describe. Throws ToolUsageError for a wrong command line and
// std::runtime_error with the reason for anything refused; nothing is written then.
void writeVersionManifest(const std::vector<std::string>& args);

// Returns the exit code: 0 written, 1 refused, 2 wrong options.
int runVersionManifestCommand(const std::vector<std::string>& args);
