/*
 * Runs readelf on a binary, turns its text output into a set of flags and run path entries, and
 * turns those into a list of readable faults. The reading step walks the output once, line by
 * line, and each test only ever switches a flag on, so a property whose line never appears keeps
 * its default. Judging is separate and works on the filled struct alone, without touching the file
 * again. A folder walk picks out the ELF files by their first four bytes, so a whole tree can be
 * put through the same two steps.
 */
#include "support/elf_hardening.h"

#include "support/program.h"
#include "support/test_support.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velaron::testing {

namespace {

using namespace std::chrono_literals;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// "a:b:" -> {"a", "b", ""}: an empty entry is kept, it is what the check is for.
std::vector<std::string> splitRunPath(const std::string& text) {
    std::vector<std::string> entries;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = text.find(':', start);
        // The last entry has no colon after it, so it takes the rest of the text; "a:" therefore
        // yields "a" and then "".
        entries.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return entries;
        start = end + 1;
    }
}

// The text between the brackets of "Library runpath: [...]".
std::string bracketed(const std::string& line, const std::string& label) {
    // The label must occur in the line, which the caller checks first. Without a closing bracket
    // after the label, the rest of the line is taken.
    const auto at = line.find(label);
    const auto start = at + label.size();
    const auto end = line.rfind(']');
    return end == std::string::npos || end < start ? line.substr(start) : line.substr(start, end - start);
}

bool absoluteOrOwnFolder(const std::string& entry) {
    if (entry.starts_with('/'))
        return true;
    // The name must end the entry or be followed by a slash: "$ORIGIN/../lib" passes,
    // "$ORIGINAL/lib" does not.
    for (const std::string origin : {"$ORIGIN", "${ORIGIN}"})
        if (entry.starts_with(origin) && (entry.size() == origin.size() || entry[origin.size()] == '/'))
            return true;
    return false;
}

// libstdc++ writes the failed condition's text into the binary; vector and string indexing are everywhere.
bool holdsAssertionText(const std::filesystem::path& file) {
    const std::string bytes = readFile(file);
    return contains(bytes, "__n < this->size()") || contains(bytes, "__pos <= size()");
}

} // namespace

bool isElfFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    char magic[4] = {};
    // A file shorter than four bytes fails the read and counts as not ELF. The literal is split
    // because "\x7fE" would be read as one longer hex escape.
    return in.read(magic, 4) && std::string(magic, 4) == "\x7f"
                                                         "ELF";
}

ElfHardening readElfHardening(const std::filesystem::path& file) {
    // The C locale keeps the labels matched below in English, and -W keeps each program header on
    // one line, so GNU_STACK and its flags can be tested together.
    const Finished read = runProgram(
        "/usr/bin/readelf", {"-W", "--file-header", "--program-headers", "--dynamic", "--dyn-syms", file.string()},
        120s, {{"LC_ALL", "C"}});
    if (read.exitCode != 0)
        throw std::runtime_error("readelf " + file.string() + ": " + read.standardError);

    ElfHardening elf;
    bool dyn = false;
    bool pieFlag = false;
    std::stringstream lines(read.standardOutput);
    for (std::string line; std::getline(lines, line);) {
        if (contains(line, "Type:") && contains(line, "DYN"))
            dyn = true;
        if (contains(line, "Requesting program interpreter") || line.find(" INTERP ") != std::string::npos)
            elf.program = true;
        if (contains(line, "GNU_RELRO"))
            elf.readOnlyRelocations = true;
        if (contains(line, "GNU_STACK") && contains(line, "RWE"))
            elf.executableStack = true;
        // Immediate binding can show up as its own dynamic entry, as a bit in FLAGS or as NOW in
        // FLAGS_1; any one is enough.
        if (contains(line, "(BIND_NOW)") || (contains(line, "(FLAGS)") && contains(line, "BIND_NOW")) ||
            (contains(line, "(FLAGS_1)") && contains(line, " NOW")))
            elf.bindNow = true;
        if (contains(line, "(FLAGS_1)") && contains(line, " PIE"))
            pieFlag = true;
        if (contains(line, "(TEXTREL)") || (contains(line, "(FLAGS)") && contains(line, "TEXTREL")))
            elf.textRelocations = true;
        for (const std::string label : {"Library runpath: [", "Library rpath: ["})
            if (contains(line, label))
                for (auto& entry : splitRunPath(bracketed(line, label)))
                    elf.runPaths.push_back(std::move(entry));
        if (contains(line, " __stack_chk_fail"))
            elf.stackProtector = true;
        if (const auto at = line.find(" __"); at != std::string::npos) {
            const auto name = line.substr(at + 1, line.find_first_of(" @", at + 1) - at - 1);
            if (name.ends_with("_chk") && name != "__stack_chk_fail" && name != "__stack_chk_guard")
                elf.fortified = true;
        }
    }
    // Decided after the loop because it combines facts from different lines. A DYN library passes
    // without the PIE flag; a DYN file with an interpreter needs it.
    elf.positionIndependent = dyn && (!elf.program || pieFlag);
    elf.libstdcxxAssertions = holdsAssertionText(file);
    return elf;
}

// An empty result means no fault was found. Missing fortified calls and assertion texts are not
// reported here, since some binaries have none to show.
std::vector<std::string> hardeningFaults(const ElfHardening& elf) {
    std::vector<std::string> faults;
    if (!elf.positionIndependent)
        faults.push_back(elf.program ? "not a position-independent program (PIE)" : "not position-independent");
    if (!elf.readOnlyRelocations)
        faults.push_back("no read-only relocations (GNU_RELRO)");
    if (!elf.bindNow)
        faults.push_back("symbols bound lazily (no BIND_NOW)");
    if (elf.textRelocations)
        faults.push_back("text relocations (TEXTREL)");
    if (elf.executableStack)
        faults.push_back("executable stack");
    for (const auto& entry : elf.runPaths) {
        if (entry.empty())
            faults.push_back("empty run path entry (the current folder)");
        else if (!absoluteOrOwnFolder(entry))
            faults.push_back("relative run path entry \"" + entry + "\"");
    }
    if (!elf.stackProtector)
        faults.push_back("no stack protector (__stack_chk_fail)");
    return faults;
}

std::vector<std::filesystem::path> elfFilesBelow(const std::filesystem::path& root) {
    std::vector<std::filesystem::path> files;
    // The symlink test is needed because is_regular_file looks through a link to its target, which
    // would list a linked library twice.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file() && !entry.is_symlink() && isElfFile(entry.path()))
            files.push_back(entry.path());
    return files;
}

} // namespace velaron::testing
