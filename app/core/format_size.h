#pragma once

#include <cstdint>
#include <string>

namespace velaron {

// "1023 B", "1.0 KB", "1.00 MB": halves rounded up, no unit above MB.
std::string formatSize(std::int64_t bytes);

} // namespace velaron
