#pragma once

#include <string>

namespace velaron {

// Writes `text` to standard error in one write, so it never interleaves with another writer's output.
void writeToStandardError(const std::string& text);

} // namespace velaron
