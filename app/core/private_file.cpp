/*
 * Creates and opens files and the work directory so that group and others have no access. Links
 * are refused at the final name, and permissions are tightened through an open descriptor, so the
 * entry that was inspected is the one that changes. Failed system calls throw filesystem_error,
 * except in openPrivateAppend, which returns an empty handle; an unacceptable work directory ends
 * in refuseWorkDirectory with a message for the user.
 */
#include "core/private_file.h"

#include "core/errors.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace velaron {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

constexpr mode_t kGroupOther = S_IRWXG | S_IRWXO;

// Only a file or folder of this user is tightened; a shared one set up by an administrator is left alone.
void dropGroupAndOther(int fd, mode_t mode) {
    struct stat st {};
    // Bits are only taken away, never added: with mode 0600, 0644 becomes 0600 and 0440 becomes
    // 0400.
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & kGroupOther) != 0)
        ::fchmod(fd, st.st_mode & 07777 & ~kGroupOther & mode);
}

std::string ownerName(uid_t uid) {
    std::string name = std::to_string(uid);
    // getpwuid_r stores the strings that entry points to in here, so the buffer must live until
    // the name is copied.
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // An unknown user id also returns 0 but leaves found null; the bare number is then the name.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        name = std::string(found->pw_name) + " (" + name + ")";
    return name;
}

[[noreturn]] void refuseWorkDirectory(const std::filesystem::path& directory, const struct stat& st,
                                      const std::string& reason) {
    // The mask leaves at most four octal digits, such as 0755, which fit with the terminator.
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    throw UpdaterException("Çalışma dizini kullanılamıyor: " + directory.string() + " " + reason +
                           " (sahibi: " + ownerName(st.st_uid) + ", izinler: " + mode + "). Bu dizin yalnızca " +
                           ownerName(::geteuid()) +
                           " kullanıcısına ait bir dizin olmalı ve grup ya da başka kullanıcılar yazamamalı; "
                           "düzeltin ya da kaldırın, güncelleyici yeniden oluşturur.");
}

} // namespace

UniqueFd createPrivateFile(const std::filesystem::path& file) {
    // O_CLOEXEC keeps the descriptor from passing to programs the updater starts.
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        fail("cannot create file", file, errno);
    return fd;
}

UniqueFd openPrivateAppend(const std::filesystem::path& file) {
    // The mode applies only to a file created here, hence the tightening of an existing one below.
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd)
        dropGroupAndOther(fd.get(), 0600);
    return fd;
}

void ensurePrivateDirectory(const std::filesystem::path& directory) {
    // Parents get the usual permissions; only the last folder is made private.
    if (directory.has_parent_path() && !std::filesystem::exists(directory.parent_path()))
        std::filesystem::create_directories(directory.parent_path());
    // The result also tells whether the folder is new. EEXIST comes for any kind of entry, so what
    // is there is judged below.
    const bool made = ::mkdir(directory.c_str(), 0700) == 0;
    if (!made && errno != EEXIST)
        fail("cannot create directory", directory, errno);
    struct stat named {};
    // lstat describes a link itself; stat would follow it and the link test could never succeed.
    if (::lstat(directory.c_str(), &named) != 0)
        fail("cannot inspect directory", directory, errno);
    if (S_ISLNK(named.st_mode))
        refuseWorkDirectory(directory, named, "bir sembolik bağlantı, dizin değil");
    if (!S_ISDIR(named.st_mode))
        refuseWorkDirectory(directory, named, "bir dizin değil");
    if (named.st_uid != ::geteuid())
        refuseWorkDirectory(directory, named, "başka bir kullanıcıya ait");
    // Someone else may already have planted files in a folder they could write to: it is not tightened, refused.
    if (!made && (named.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        refuseWorkDirectory(directory, named, "grup ya da başka kullanıcılar yazabiliyor");
    UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        fail("cannot open directory", directory, errno);
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0)
        fail("cannot inspect directory", directory, errno);
    // The name could have been pointed at another folder between lstat and open. Device and inode
    // together identify a folder, so a difference means the checks above were made on something
    // else.
    if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
        refuseWorkDirectory(directory, opened, "denetlenirken değiştirildi");
    // An existing 0755 folder gets here and becomes 0700; 0775 was refused above.
    dropGroupAndOther(fd.get(), 0700);
}

} // namespace velaron
