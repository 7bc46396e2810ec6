#include "core/durable.h"

#include "core/unique_fd.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <system_error>
#include <unistd.h>

namespace velaron {

namespace {

void syncPath(const std::filesystem::path& path, int flags) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | flags));
    if (!fd || ::fsync(fd.get()) != 0)
        throw std::filesystem::filesystem_error("cannot sync", path, std::error_code(errno, std::generic_category()));
}

[[noreturn]] void throwWriteError(const char* what, const std::filesystem::path& target, int error) {
    throw std::filesystem::filesystem_error(what, target, std::error_code(error, std::generic_category()));
}

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

std::string uniqueTempSuffix() {
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::uint32_t> draw(0, 0x7FFFFFFE); // [0, 2^31 - 1)
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", draw(random));
    return std::to_string(::getpid()) + "-" + hex;
}

void replaceFileDurably(const std::filesystem::path& target, const std::filesystem::path& temporary,
                        std::string_view text, unsigned mode) {
    // Exclusive: a link planted at the temporary name is refused, never written through.
    UniqueFd fd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode)));
    if (!fd)
        throwWriteError("cannot create temporary file", target, errno);
    const auto fail = [&](const char* what, int error) {
        fd.reset();
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throwWriteError(what, target, error);
    };
    if (!writeAll(fd.get(), text))
        fail("cannot write", errno);
    // On stable storage before the rename, or a crash could leave an empty file under the real name.
    if (::fsync(fd.get()) != 0)
        fail("cannot write", errno);
    // A failed close can mean the data never reached the file.
    if (::close(fd.release()) != 0)
        fail("cannot write", errno);
    std::error_code renameError;
    std::filesystem::rename(temporary, target, renameError);
    if (renameError)
        fail("cannot replace", renameError.value());
    // The rename itself lives in the folder.
    syncDirectory(target.parent_path());
}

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

void syncFileSystemOf(const std::filesystem::path& root) {
#if defined(__linux__)
    // One call for a whole unpacked tree: measured several times cheaper than a sync per file, and since
    // Linux 5.8 it reports the write-back errors of the file system.
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        throw std::filesystem::filesystem_error("cannot sync", root, std::error_code(errno, std::generic_category()));
    const int rc = ::syncfs(fd);
    const int error = errno;
    ::close(fd);
    if (rc != 0)
        throw std::filesystem::filesystem_error("cannot sync", root, std::error_code(error, std::generic_category()));
#else
    syncTree(root);
#endif
}

} // namespace velaron
