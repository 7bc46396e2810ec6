#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velaron {

// A rename is only as durable as what it moves: the content reaches stable storage before the rename, and the
// folder that holds the new name after it. Each throws std::filesystem::filesystem_error.

void syncFile(const std::filesystem::path& file);
void syncDirectory(const std::filesystem::path& directory);
// Every regular file and folder below `root` (links are neither followed nor synced), then `root` itself.
void syncTree(const std::filesystem::path& root);
// Everything written so far on the file system that holds `root` (Linux: syncfs); elsewhere syncTree.
void syncFileSystemOf(const std::filesystem::path& root);

// "<pid>-<hex>": makes temporary names unique per process and per call.
std::string uniqueTempSuffix();

// Replaces `target` with `text` so that a reader, even after a crash, finds the old file or the whole new one:
// written to `temporary` (created 0600 and exclusively, no link followed), flushed to stable storage, renamed
// over `target`, and the folder synced. The temporary goes on failure. Throws std::filesystem::filesystem_error
// naming `target` ("cannot create temporary file", "cannot write", "cannot replace"). `mode` (less the umask) is
// the new file's: 0600 for what is the user's own, wider for files that are published.
void replaceFileDurably(const std::filesystem::path& target, const std::filesystem::path& temporary,
                        std::string_view text, unsigned mode = 0600);

} // namespace velaron
