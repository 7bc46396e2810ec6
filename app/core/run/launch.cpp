#include "core/run/launch.h"
#include "core/errors.h"
#include "core/state/installed_state.h"
#include "core/text.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <system_error>

extern char** environ;

namespace velaron {

namespace {

const char* const kModuleOptions[] = {
    "--add-exports=jdk.crypto.cryptoki/sun.security.pkcs11.wrapper=ALL-UNNAMED",
    "--add-opens=jdk.crypto.cryptoki/sun.security.pkcs11.wrapper=ALL-UNNAMED",
};

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttributes {
    posix_spawnattr_t attributes;
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

[[noreturn]] void throwSpawnError(int error, const std::string& program) {
    throw std::system_error(error, std::generic_category(), "Uygulama başlatılamadı: " + program);
}

// Starts `program` in a session of its own, in `directory`, and does not wait for it: the signer outlives the
// updater. It inherits nothing of the updater but its environment: /dev/null on the three standard streams, no
// other descriptor (whatever libcurl, OpenSSL or Qt opened without close-on-exec, the TLS socket included),
// default signal dispositions and an empty signal mask (glibc keeps its two internal signals, 32 and 33, ignored
// in every child it spawns; no program uses them).
// A watched start writes the signer's standard error to a file of its own instead (created 0600, emptied, no link
// followed), so its last words can be read when it ends at once.
pid_t spawnDetached(const std::string& program, const std::vector<std::string>& arguments,
                    const std::filesystem::path& directory, const std::filesystem::path& standardError = {}) {
    SpawnActions files;
    for (int fd = 0; fd <= 2; ++fd) {
        const bool toFile = fd == 2 && !standardError.empty();
        const int rc = toFile ? posix_spawn_file_actions_addopen(&files.actions, fd, standardError.c_str(),
                                                                 O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600)
                              : posix_spawn_file_actions_addopen(&files.actions, fd, "/dev/null",
                                                                 fd == 0 ? O_RDONLY : O_WRONLY, 0);
        if (rc)
            throwSpawnError(rc, program);
    }
#ifdef __APPLE__
    short closeOthers = POSIX_SPAWN_CLOEXEC_DEFAULT;
#else
    if (const int rc = posix_spawn_file_actions_addclosefrom_np(&files.actions, 3))
        throwSpawnError(rc, program);
    short closeOthers = 0;
#endif
    if (const int rc = posix_spawn_file_actions_addchdir_np(&files.actions, directory.c_str()))
        throwSpawnError(rc, program);

    SpawnAttributes attributes;
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes.attributes, &all);
    posix_spawnattr_setsigmask(&attributes.attributes, &none);
    posix_spawnattr_setflags(&attributes.attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | closeOthers);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int error = posix_spawn(&pid, program.c_str(), &files.actions, &attributes.attributes, argv.data(), environ);
    if (error != 0)
        throwSpawnError(error, program);
    return pid;
}

// A folder standing at the name is no file: it is reported as missing, not as a failed start.
bool fileAt(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    return std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

pid_t launch(const std::filesystem::path& workDir, const std::string& runtimeExecutable,
             const std::string& applicationFile, const std::filesystem::path& standardError, Reporter& reporter) {
    const std::string java = resolveWorkPath(workDir, runtimeExecutable);
    if (!fileAt(java))
        throw UpdaterException("Çalıştırılabilir dosya bulunamadı: " + java);
    const std::string jar = resolveWorkPath(workDir, applicationFile);
    if (!fileAt(jar))
        throw UpdaterException("İmza uygulaması bulunamadı: " + jar);

    // The jar is named relative to the working directory, which is the work directory; a name beginning with
    // "-" would be read by java as an option, so it is named through ".".
    std::string relativeJar = applicationFile;
    for (auto& c : relativeJar)
        if (c == '\\')
            c = '/';
    if (relativeJar.starts_with('-'))
        relativeJar = "./" + relativeJar;
    std::vector<std::string> arguments(std::begin(kModuleOptions), std::end(kModuleOptions));
    arguments.push_back("-jar");
    arguments.push_back(relativeJar);

    reporter.log("Başlatılıyor: " + java);
    reporter.log("Argümanlar: " + joined(arguments, " "));
    const pid_t pid = spawnDetached(java, arguments, workDir, standardError);
    reporter.log("Uygulama başlatıldı.");
    return pid;
}

} // namespace

void launchApp(const std::filesystem::path& workDir, const std::string& runtimeExecutable,
               const std::string& applicationFile, Reporter& reporter) {
    launch(workDir, runtimeExecutable, applicationFile, {}, reporter);
}

pid_t launchAppWatched(const std::filesystem::path& workDir, const std::string& runtimeExecutable,
                       const std::string& applicationFile, const std::filesystem::path& standardError,
                       Reporter& reporter) {
    return launch(workDir, runtimeExecutable, applicationFile, standardError, reporter);
}

} // namespace velaron
