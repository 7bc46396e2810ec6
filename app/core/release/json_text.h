#pragma once

#include "core/release/manifest.h"

#include <cstddef>
#include <string>

namespace velaron {

// The compact JSON text of `value` for a message or log line, at most `maxBytes` bytes cut on a character
// boundary and then marked with "…"; broken UTF-8 inside is replaced.
std::string jsonForMessage(const Json& value, std::size_t maxBytes);

} // namespace velaron
