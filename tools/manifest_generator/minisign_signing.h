#pragma once

#include <filesystem>
#include <string>

// The minisign tool as the generator runs it: found on PATH the way the updater finds its tools (absolute entries
// only: an empty or relative one is the current folder, where a planted program would see the secret key's path
// and its password). Throws std::runtime_error when there is none.
std::filesystem::path minisignProgram();

// `minisign -S -s KEY -m DOCUMENT` on the terminal, so that it asks for the key's password itself; writes
// DOCUMENT.minisig. Returns minisign's exit code.
int runMinisign(const std::string& keyFile, const std::filesystem::path& document);
