#pragma once

#include <string>
#include <vector>

namespace velaron {

// Options of the former built-in manifest generator; any exact match makes the program refuse to start.
const std::vector<std::string>& refusedOptions();
bool hasRefusedOption(const std::vector<std::string>& arguments);

// What goes to standard error (followed by one more line end) before the program ends with code 2.
std::string refusalText();

inline constexpr int kRefusedOptionExitCode = 2;

} // namespace velaron
