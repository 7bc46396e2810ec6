/*
 * Owns a folder on disk from construction to destruction.
 */
#include "scratch_folder.h"

#include <cstdlib>
#include <stdexcept>

ScratchFolder::ScratchFolder(std::filesystem::path path) : path_(std::move(path)) {
    std::filesystem::create_directories(path_);
}

ScratchFolder::ScratchFolder(std::filesystem::path path, Made) : path_(std::move(path)) {}

ScratchFolder ScratchFolder::temporary() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velaron-manifest-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `pattern` holds the real path afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("Geçici dizin oluşturulamadı: " + pattern);
    return ScratchFolder(pattern, Made{});
}

ScratchFolder::~ScratchFolder() {
    // The error code keeps a failed removal from throwing out of a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}
