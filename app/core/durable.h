#pragma once

#include <filesystem>

namespace velaron {

// A rename is only as durable as what it moves: the content reaches stable storage before the rename, and the
// folder that holds the new name after it. Each throws std::filesystem::filesystem_error.

void syncFile(const std::filesystem::path& file);
void syncDirectory(const std::filesystem::path& directory);
// Every regular file and folder below `root` (links are neither followed nor synced), then `root` itself.
void syncTree(const std::filesystem::path& root);

} // namespace velaron
