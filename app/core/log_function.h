#pragma once

#include <functional>
#include <string>

namespace velaron {

// Where a step writes its log lines, one call per line.
using LogFunction = std::function<void(const std::string&)>;

} // namespace velaron
