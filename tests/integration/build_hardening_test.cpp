// The build's programs and libraries as the linker left them: position-independent, relocations read-only and
// bound at start, no run path entry that reaches the current folder, the stack protector, fortified libc calls
// and the standard library's bounds checks. The checker is first shown to catch each fault on small programs
// the compiler makes here with the fault's flag.
#include "support/elf_hardening.h"
#include "support/program.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

using namespace velaron::testing;
using namespace std::chrono_literals;

namespace {

// Names a text file, not a folder: builtBinaries() reads it as a list with one path on each line.
const std::filesystem::path kBuiltBinaries = VELARON_BUILT_BINARIES;

// The base flags are a hardened build of the small program; each row adds one flag that undoes a part of it.
const std::vector<std::string> kHardenedFlags = {
    "-O2", "-fPIE", "-pie", "-fstack-protector-strong", "-Wl,-z,relro", "-Wl,-z,now", "-Wl,--enable-new-dtags"};
// The local array is what makes -fstack-protector-strong guard main; without it even the hardened
// row would have no __stack_chk_fail to find. The copied text comes from argv, so its length is
// unknown when compiling.
constexpr const char* kSmallProgram = R"(#include <cstdio>
#include <cstring>
int main(int argc, char** argv) {
    char buffer[64];
    std::strncpy(buffer, argc > 1 ? argv[1] : "x", sizeof buffer - 1);
    buffer[sizeof buffer - 1] = 0;
    std::puts(buffer);
}
)";

// Puts the separator before each text but the first, so {"a", "b"} gives "a; b" and an empty list
// gives "".
std::string joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const auto& t : texts)
        all += (all.empty() ? "" : "; ") + t;
    return all;
}

// Keeps the order of the list and skips blank lines, so an empty line never becomes an empty path
// that the callers would fail on.
std::vector<std::filesystem::path> builtBinaries() {
    std::vector<std::filesystem::path> files;
    std::stringstream lines(readFile(kBuiltBinaries));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            files.emplace_back(line);
    return files;
}

TEST(HardeningCheck, NamesEachFaultOfASmallProgramBuiltWithIt) {
    // Each row holds the full list of faults expected, so a fault too many fails like a missing
    // one. In the run path rows a colon separates entries: "$ORIGIN/../lib:" is one good entry
    // followed by an empty one. "$ORIGINAL" merely starts with the letters of $ORIGIN and so
    // counts as a relative name.
    const struct {
        const char* name;
        std::vector<std::string> flags;
        std::vector<std::string> faults;
    } cases[] = {
        {"hardened", {}, {}},
        {"run path beside itself", {"-Wl,-rpath,$ORIGIN/../lib"}, {}},
        {"absolute run path", {"-Wl,-rpath,/opt/velaron/lib"}, {}},
        {"empty run path entry", {"-Wl,-rpath,$ORIGIN/../lib:"}, {"empty run path entry (the current folder)"}},
        {"empty run path entry first", {"-Wl,-rpath,:/opt/velaron/lib"}, {"empty run path entry (the current folder)"}},
        {"relative run path", {"-Wl,-rpath,lib"}, {"relative run path entry \"lib\""}},
        {"origin as a prefix of a name", {"-Wl,-rpath,$ORIGINAL"}, {"relative run path entry \"$ORIGINAL\""}},
        {"old-style rpath, relative",
         {"-Wl,--disable-new-dtags", "-Wl,-rpath,./lib"},
         {"relative run path entry \"./lib\""}},
        {"not position-independent", {"-fno-PIE", "-no-pie"}, {"not a position-independent program (PIE)"}},
        {"lazy binding", {"-Wl,-z,lazy"}, {"symbols bound lazily (no BIND_NOW)"}},
        {"no RELRO", {"-Wl,-z,norelro"}, {"no read-only relocations (GNU_RELRO)"}},
        {"executable stack", {"-Wl,-z,execstack"}, {"executable stack"}},
        {"no stack protector", {"-fno-stack-protector"}, {"no stack protector (__stack_chk_fail)"}},
    };
    TempDir dir;
    writeFile(dir / "small.cpp", kSmallProgram);
    int index = 0;
    for (const auto& c : cases) {
        // A separate output for each row, small-0, small-1 and so on, so no row can read the
        // program of the one before.
        const auto output = dir / ("small-" + std::to_string(index++));
        std::vector<std::string> arguments = kHardenedFlags;
        // The row's flags must follow the base ones: where two contradict, as -fPIE and -fno-PIE
        // or -z now and -z lazy, the later one wins.
        arguments.insert(arguments.end(), c.flags.begin(), c.flags.end());
        arguments.insert(arguments.end(), {(dir / "small.cpp").string(), "-o", output.string()});
        const Finished compiled = runProgram(VELARON_CXX_COMPILER, arguments, 120s);
        // A failed compile ends the test here, since there would be no program to read; a wrong
        // fault list below lets the other rows run.
        ASSERT_EQ(compiled.exitCode, 0) << c.name << ": " << compiled.standardError;
        EXPECT_EQ(hardeningFaults(readElfHardening(output)), c.faults) << c.name;
    }
}

TEST(HardeningCheck, FortifyAndAssertionsAreSeenOnlyWhereCompiledIn) {
    TempDir dir;
    // A copy into a buffer whose size the compiler knows but whose length it does not: fortified, it is
    // __strcpy_chk. A vector index: with the assertions, libstdc++ keeps the condition's text.
    writeFile(dir / "copy.cpp", R"(#include <cstdio>
#include <cstring>
#include <vector>
int main(int argc, char** argv) {
    char buffer[16];
    std::strcpy(buffer, argv[0]);
    std::vector<int> v(static_cast<std::size_t>(argc));
    std::printf("%s %d\n", buffer, v[static_cast<std::size_t>(argc - 1)]);
}
)");
    // Both results are checked in every row, which also shows that neither flag sets off the
    // other's detection.
    const struct {
        const char* name;
        std::vector<std::string> flags;
        bool fortified;
        bool assertions;
    } cases[] = {
        {"neither", {}, false, false},
        {"fortified", {"-D_FORTIFY_SOURCE=2"}, true, false},
        {"assertions", {"-D_GLIBCXX_ASSERTIONS"}, false, true},
    };
    int index = 0;
    for (const auto& c : cases) {
        const auto output = dir / ("copy-" + std::to_string(index++));
        std::vector<std::string> arguments = kHardenedFlags;
        // Some compilers define _FORTIFY_SOURCE by themselves, which would make the "neither" row
        // fortified. The undefine has to come before the row's flags, or it would cancel the
        // -D_FORTIFY_SOURCE=2 of the second row. Fortifying also relies on the -O2 among the base
        // flags.
        arguments.push_back("-U_FORTIFY_SOURCE");
        arguments.insert(arguments.end(), c.flags.begin(), c.flags.end());
        arguments.insert(arguments.end(), {(dir / "copy.cpp").string(), "-o", output.string()});
        const Finished compiled = runProgram(VELARON_CXX_COMPILER, arguments, 120s);
        ASSERT_EQ(compiled.exitCode, 0) << c.name << ": " << compiled.standardError;
        const auto elf = readElfHardening(output);
        EXPECT_EQ(elf.fortified, c.fortified) << c.name;
        EXPECT_EQ(elf.libstdcxxAssertions, c.assertions) << c.name;
    }
}

TEST(BuildHardening, EveryProgramAndLibraryTheBuildMakesIsHardened) {
    // The macro is used as a value, so it must be defined in every configuration, as false where
    // the checks do not apply.
    if (!VELARON_HARDENED)
        GTEST_SKIP() << "this configuration is not a shipping one (Release, RelWithDebInfo, MinSizeRel)";
    const auto files = builtBinaries();
    // With an empty list the loop below would check nothing and the test would pass.
    ASSERT_FALSE(files.empty()) << kBuiltBinaries;
    for (const auto& file : files) {
        ASSERT_TRUE(std::filesystem::is_regular_file(file)) << file;
        ASSERT_TRUE(isElfFile(file)) << file;
        const auto faults = hardeningFaults(readElfHardening(file));
        // Does not stop the loop, so one run reports the faults of all the listed files.
        EXPECT_TRUE(faults.empty()) << file << ": " << joined(faults);
    }
}

TEST(BuildHardening, ShippedBinariesHaveFortifiedCallsAndTheLibraryAssertions) {
    if (!VELARON_HARDENED)
        GTEST_SKIP() << "this configuration is not a shipping one (Release, RelWithDebInfo, MinSizeRel)";
    // Names of the shipped binaries met in the build's list. Being a set, it counts a name once
    // even if two paths end in it.
    std::set<std::string> seen;
    for (const auto& file : builtBinaries()) {
        for (const auto& shipped : kShippedBinaries) {
            if (file.filename() != shipped.name)
                continue;
            seen.insert(shipped.name);
            const auto elf = readElfHardening(file);
            // The table decides for each binary which marks to demand. The fortified one also
            // depends on VELARON_FORTIFIED, so a build without it still has its library assertions
            // checked.
            if (shipped.fortified && VELARON_FORTIFIED)
                EXPECT_TRUE(elf.fortified) << file << ": no fortified libc call (_FORTIFY_SOURCE)";
            if (shipped.assertions)
                EXPECT_TRUE(elf.libstdcxxAssertions) << file << ": no libstdc++ assertion (_GLIBCXX_ASSERTIONS)";
        }
    }
    std::set<std::string> expected = {"velaron-manifest"};
#if defined(VELARON_SHIPPED_UI)
    expected.insert({"Velaron_e_Imza_Guncelleyici", "libApp.so", "libAppEngine.so"});
#endif
    // Without this comparison a shipped binary absent from the build's list would go unchecked in
    // silence. It works the other way too: a name found in both the table and the list but not
    // expected here fails the test, so a newly shipped binary must be added to both places.
    EXPECT_EQ(seen, expected);
}

} // namespace
