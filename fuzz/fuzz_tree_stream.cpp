// The stream a runtime patch decodes to, from outside: the writer builds a tree from it or refuses it, within its
// byte budget, never writing outside its folder, and takes back what it wrote when told to.
#include "core/install/tree_stream.h"
#include "fuzz_local_file.h"

#include <cstdlib>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto folder = fuzzFolder();
    const auto into = folder / "tree";
    std::filesystem::create_directory(into);
    velaron::TreeStreamWriter writer(into, "jre", 1 << 20);
    try {
        // In two pieces: a line or a file may be cut anywhere.
        const std::size_t half = size / 2;
        writer.write(reinterpret_cast<const char*>(data), half);
        writer.write(reinterpret_cast<const char*>(data) + half, size - half);
        writer.finish();
    } catch (const std::exception&) {
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename() != "tree")
            std::abort();
    writer.discard();
    if (std::filesystem::exists(into))
        std::abort();
    return 0;
}
