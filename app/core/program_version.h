#pragma once

#include <string>
#include <string_view>

namespace velaron {

// The program's version, as the build's project version gives it ("1.0.0").
std::string_view programVersion();

// What every request says it comes from: "Velaron-e-Imza-Guncelleyici/1.0.0 (linux)", so that a publisher's server
// logs tell which versions are in the field.
std::string userAgent();

} // namespace velaron
