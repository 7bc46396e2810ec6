#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velaron {

// What --help prints: the options the program takes, one paragraph each.
std::string helpText();

// Answers --help and --version on standard output, without a window or a display. Returns the exit code when one
// of them was given (0, or 1 when the version could not be learned: the reason is on standard error), or nothing.
std::optional<int> answerInformationOption(const std::vector<std::string>& arguments);

} // namespace velaron
