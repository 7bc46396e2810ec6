/*
 * Hands out the version fixed at build time and joins it with the platform key into the text
 * requests identify themselves by.
 */
#include "core/program_version.h"

#include "core/platform.h"

#if !defined(VELARON_PROGRAM_VERSION)
#error "VELARON_PROGRAM_VERSION comes from the project's version in CMake"
#endif

namespace velaron {

std::string_view programVersion() {
    return VELARON_PROGRAM_VERSION;
}

std::string userAgent() {
    return "Velaron-e-Imza-Guncelleyici/" + std::string(programVersion()) + " (" + std::string(kPlatformKey) + ")";
}

} // namespace velaron
