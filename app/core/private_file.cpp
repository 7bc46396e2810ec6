#include "core/private_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace velaron {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

constexpr mode_t kGroupOther = S_IRWXG | S_IRWXO;

// Only a file or folder of this user is tightened; a shared one set up by an administrator is left alone.
void dropGroupAndOther(int fd, mode_t mode) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & kGroupOther) != 0)
        ::fchmod(fd, st.st_mode & 07777 & ~kGroupOther & mode);
}

} // namespace

UniqueFd createPrivateFile(const std::filesystem::path& file) {
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        fail("cannot create file", file, errno);
    return fd;
}

UniqueFd openPrivateAppend(const std::filesystem::path& file) {
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd)
        dropGroupAndOther(fd.get(), 0600);
    return fd;
}

void ensurePrivateDirectory(const std::filesystem::path& directory) {
    if (directory.has_parent_path() && !std::filesystem::exists(directory.parent_path()))
        std::filesystem::create_directories(directory.parent_path());
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
        fail("cannot create directory", directory, errno);
    UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        fail("cannot open directory", directory, errno);
    dropGroupAndOther(fd.get(), 0700);
}

} // namespace velaron
