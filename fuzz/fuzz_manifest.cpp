// version.json is strict: every input either parses or raises ManifestFormatException, nothing else.
#include "core/errors.h"
#include "core/platform.h"
#include "core/release/manifest.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto manifest =
            velaron::VersionManifest::parse(std::string_view(reinterpret_cast<const char*>(data), size));
        // A manifest that parsed may still be refused for this platform, with the same exception
        // type. Any other exception leaves the function uncaught, which ends the process and is
        // reported as a crash.
        try {
            (void)manifest.releaseFor(velaron::kPlatformKey);
        } catch (const velaron::ManifestFormatException&) {
        }
    } catch (const velaron::ManifestFormatException&) {
    }
    return 0;
}
