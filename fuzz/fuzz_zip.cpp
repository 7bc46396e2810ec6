// A runtime archive from outside: the central directory reader lists it or refuses it, never reads out of bounds.
#include "core/install/zip_directory.h"
#include "fuzz_local_file.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = fuzzFolder() / "runtime.zip";
    writeInput(file, data, size);
    try {
        (void)velaron::readZipDirectory(file);
    } catch (const std::exception&) {
    }
    return 0;
}
