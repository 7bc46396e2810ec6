#pragma once

#include <filesystem>
#include <string>

// Patches for the updater: zstd frames made with the previous content as prefix (zstd's own patch mode), so
// that `zstd -d --patch-from=OLD` and the updater both apply them.

// The patch that turns `previous` into `next`. Throws std::runtime_error when either is above the 512 MiB
// window the updater accepts.
std::string makeZstdPatch(const std::string& previous, const std::string& next);
