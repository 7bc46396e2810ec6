#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velaron::testing {

// What readelf tells of one ELF file's hardening.
struct ElfHardening {
    bool positionIndependent = false; // DYN, and a program (one with an interpreter) carries the PIE flag
    bool program = false;             // has an interpreter: started, not only loaded
    bool readOnlyRelocations = false; // GNU_RELRO
    bool bindNow = false;             // BIND_NOW, or NOW in FLAGS_1
    bool textRelocations = false;
    bool executableStack = false;
    std::vector<std::string> runPaths; // the entries of RUNPATH and RPATH, in order
    bool stackProtector = false;       // calls __stack_chk_fail
    bool fortified = false;            // calls a fortified libc function (__*_chk)
    bool libstdcxxAssertions = false;  // holds the text of a libstdc++ bounds assertion
};

// Reads `file` with readelf; throws std::runtime_error when readelf fails.
ElfHardening readElfHardening(const std::filesystem::path& file);

// Whether the file starts with the ELF magic.
bool isElfFile(const std::filesystem::path& file);

// What is wrong with a built program or library, one text each: not position-independent, relocations writable
// or bound lazily, text relocations, an executable stack, a run path entry that is empty or relative (both are
// looked up from the current folder; "$ORIGIN" entries are the file's own folder), no stack protector.
std::vector<std::string> hardeningFaults(const ElfHardening& elf);

// What can be seen of the compiler's checks in each shipped binary. Fortified calls show only where the code copies
// into buffers of known size (the engine and the generator; the program's own code and libApp's window make
// none), the assertions' texts where the code indexes a vector or string. The program is small: neither shows.
struct ShippedBinary {
    const char* name;
    bool fortified;
    bool assertions;
};
inline constexpr ShippedBinary kShippedBinaries[] = {
    {"Velaron_e_Imza_Guncelleyici", false, false},
    {"libApp.so", false, true},
    {"libAppEngine.so", true, true},
    {"velaron-manifest", true, true},
};

// Every ELF file below `root` (links not followed), for a package's or an installation's tree.
std::vector<std::filesystem::path> elfFilesBelow(const std::filesystem::path& root);

} // namespace velaron::testing
