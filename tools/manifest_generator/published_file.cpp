/*
 * Writes a file by replacing it whole through a temporary, and reads one back byte for byte.
 */
#include "published_file.h"

#include "core/durable.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

void writePublishedFile(const std::filesystem::path& file, std::string_view content) {
    // The suffix goes onto a copy of the full path, which keeps the temporary in the target's own
    // directory.
    const auto temporary = std::filesystem::path(file).concat("." + velaron::uniqueTempSuffix() + ".part");
    try {
        velaron::replaceFileDurably(file, temporary, content, 0666);
    } catch (const std::filesystem::filesystem_error& e) {
        throw std::runtime_error("Yazılamadı: " + file.string() + " (" + e.code().message() + ")");
    }
}

std::string readWholeFile(const std::filesystem::path& file) {
    // Binary mode, because signatures and hashes are taken over these exact bytes.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("Dosya okunamadı: " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
