#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Every file the generator publishes (version.json, patches, key statements) is written through here: to a
// temporary beside it, flushed to stable storage and renamed over it, so that an upload or a crash never finds
// half a file. Readable by others (less the umask), as files meant for a web server are. Throws
// std::runtime_error "Yazılamadı: <file> (<reason>)".
void writePublishedFile(const std::filesystem::path& file, std::string_view content);

// The whole content of `file`. Throws std::runtime_error "Dosya okunamadı: <file>".
std::string readWholeFile(const std::filesystem::path& file);
