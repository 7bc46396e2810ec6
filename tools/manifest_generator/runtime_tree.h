#pragma once

#include "core/state/runtime_seal.h"

#include <filesystem>
#include <string>
#include <vector>

// A runtime archive as clients put it in place: read, checked and unpacked by the same code, the files in "bin"
// folders made executable, the files and links below the top folder sealed. Its seal is what a client records after a
// full download, and its stream is what a runtime patch is made against.
struct UnpackedRuntime {
    std::filesystem::path root; // holds the top folder
    std::vector<velaron::SealedFile> files;
    std::string seal;
    bool modeless = false; // the archive's files carry no Unix modes
};

// Unpacks `archive` into the empty folder `into`. Throws std::runtime_error with the reason.
UnpackedRuntime unpackRuntime(const std::string& archive, const std::string& top, const std::filesystem::path& into);

// The canonical stream of the unpacked tree.
std::string treeStream(const UnpackedRuntime& runtime);
