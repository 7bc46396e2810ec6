#include "core/durable.h"

#include "core/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace velaron {

namespace {

void syncPath(const std::filesystem::path& path, int flags) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | flags));
    if (!fd || ::fsync(fd.get()) != 0)
        throw std::filesystem::filesystem_error("cannot sync", path, std::error_code(errno, std::generic_category()));
}

} // namespace

void syncFile(const std::filesystem::path& file) {
    syncPath(file, 0);
}

void syncDirectory(const std::filesystem::path& directory) {
    syncPath(directory, O_DIRECTORY);
}

void syncTree(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const auto type = it->symlink_status().type();
        if (type == fs::file_type::regular)
            syncFile(it->path());
        else if (type == fs::file_type::directory)
            syncDirectory(it->path());
    }
    syncDirectory(root);
}

} // namespace velaron
