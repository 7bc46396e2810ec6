// A runtime archive from outside, read and written as a client does: every entry checked, then the tree written
// into a scratch folder. It is refused or written; nothing lands outside the folder and nothing is left.
#include "core/install/runtime_archive.h"
#include "fuzz_local_file.h"

#include <cstdlib>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto folder = fuzzFolder();
    const auto file = folder / "runtime.zip";
    const auto into = folder / "tree";
    writeInput(file, data, size);
    std::filesystem::create_directory(into);
    try {
        const auto plan = velaron::planRuntimeArchive(file, "jre");
        (void)velaron::writeRuntimeArchive(file, plan, into);
    } catch (const std::exception&) {
        // A refused archive takes back what it wrote.
        if (!std::filesystem::is_empty(into))
            std::abort();
    }
    // Only the top folder may have been made.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const auto name = entry.path().filename();
        if (name != "runtime.zip" && name != "tree")
            std::abort();
    }
    std::filesystem::remove_all(into);
    return 0;
}
