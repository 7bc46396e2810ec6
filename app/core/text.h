#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velaron {

// Removes leading and trailing white space: blank, the controls 9-13, NEL, the Unicode spaces and the
// byte-order mark (what the readers of every text field and address expect).
std::string trim(std::string_view text);

// A-Z lowered; everything else (non-ASCII included) as it is.
std::string asciiLower(std::string_view text);
// a-z raised; everything else as it is.
std::string asciiUpper(std::string_view text);

// The parts with `separator` between them.
std::string joined(const std::vector<std::string>& parts, std::string_view separator);

// The pieces between any of `separators` (empty pieces kept; views into `text`).
std::vector<std::string_view> splitAt(std::string_view text, std::string_view separators);

// 0-15 for a hexadecimal digit, -1 for anything else.
int hexDigitValue(char c);

// The whole of one of our own small local files. Opened non-blocking so a FIFO planted under the name cannot
// hang the run; refuses anything that is not a regular file or is larger than `maxBytes`. Throws
// std::filesystem::filesystem_error or std::runtime_error with the reason.
std::string readLocalFile(const std::filesystem::path& path, std::size_t maxBytes);

} // namespace velaron
