#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velaron {

// The one line for standard error when the window has no display to open on (before the toolkit starts, which
// would abort), or nothing when it has one or the platform is not ours to judge. `arguments` are the program's
// (a "-platform" among them names the toolkit's platform).
std::optional<std::string> missingDisplay(const std::vector<std::string>& arguments);

inline constexpr int kNoDisplayExitCode = 1;

} // namespace velaron
