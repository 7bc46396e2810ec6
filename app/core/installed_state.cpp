/*
 * Keeps the record of the installed app, runtime and driver in installed.json. Reading is
 * forgiving: load turns an unusable file into an empty state, and parses the three records
 * independently, so a damaged one does not take the others with it. Writing is strict: save
 * replaces the file through a temporary one and throws on failure, which persistInstalledState
 * turns into a log line. Paths and hashes are normalised while reading, so users of a loaded state
 * can rely on forward slashes and lower-case hashes.
 */
#include "core/installed_state.h"

#include "core/durable.h"
#include "core/errors.h"
#include "core/text.h"
#include "core/unique_fd.h"
#include "core/utf8.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace velaron {

namespace {

// The record is a few hundred bytes; a bigger file is not one we wrote.
constexpr std::size_t kMaxStateBytes = 1 << 20;

std::string forwardSlashes(std::string text) {
    for (char& c : text)
        if (c == '\\')
            c = '/';
    return text;
}

// A record that passed every check: path is not empty and sha256 has matched the pattern; only id
// may be missing.
struct RecordFields {
    std::optional<std::string> id;
    std::string path;
    std::string sha256;
};

// The reading shared by the three records; `pathKey` is "file" or "executable".
std::optional<RecordFields> parseRecord(const Json* value, const char* pathKey) {
    // A null pointer is how load passes on a key that the document lacks.
    if (!value || !value->is_object())
        return std::nullopt;

    const auto path = value->find(pathKey);
    if (path == value->end() || !path->is_string())
        return std::nullopt;
    auto trimmedPath = trim(path->get_ref<const std::string&>());
    if (trimmedPath.empty())
        return std::nullopt;

    const auto sha = value->find("sha256");
    if (sha == value->end() || !sha->is_string())
        return std::nullopt;
    auto trimmedSha = trim(sha->get_ref<const std::string&>());
    if (!matchesSha256Pattern(trimmedSha))
        return std::nullopt;

    RecordFields fields;
    // A missing or non-string id costs only the id, while a bad path or hash voids the whole
    // record.
    if (const auto id = value->find("id"); id != value->end() && id->is_string())
        fields.id = id->get<std::string>();
    fields.path = forwardSlashes(std::move(trimmedPath));
    fields.sha256 = asciiLower(std::move(trimmedSha));
    return fields;
}

// A missing id is left out, not written as null; parseRecord reads both as no id.
Json recordJson(const std::optional<std::string>& id, const char* pathKey, const std::string& path,
                const std::string& sha256) {
    Json object = Json::object();
    if (id)
        object["id"] = *id;
    object[pathKey] = path;
    object["sha256"] = sha256;
    return object;
}

// The process id separates concurrent processes, the random part threads and repeated calls. The
// ".part" ending is one that isUpdaterOwnName recognises.
std::string temporaryName() {
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::uint32_t> draw(0, 0x7FFFFFFE);
    // The largest draw, 7ffffffe, needs eight digits and the terminator.
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", draw(random));
    return "installed.json." + std::to_string(::getpid()) + "-" + hex + ".part";
}

[[noreturn]] void throwWriteError(const char* what, const std::filesystem::path& target, int error) {
    throw std::filesystem::filesystem_error(what, target, std::error_code(error, std::generic_category()));
}

// One write may take only part of the text: if 200 of 300 bytes go through, the next round starts
// at offset 200 with 100 left. An interrupted call is repeated; on any other error errno is left
// for the caller.
bool writeAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

// The key must be the one that the matching tryParse asks for, "file" for app and driver and
// "executable" for the runtime, or the next load drops the record.
Json InstalledApp::toJson() const {
    return recordJson(id, "file", file, sha256);
}
Json InstalledRuntime::toJson() const {
    return recordJson(id, "executable", executable, sha256);
}
Json InstalledDriver::toJson() const {
    return recordJson(id, "file", file, sha256);
}

std::optional<InstalledApp> InstalledApp::tryParse(const Json* value) {
    auto fields = parseRecord(value, "file");
    if (!fields)
        return std::nullopt;
    return InstalledApp{std::move(fields->id), std::move(fields->path), std::move(fields->sha256)};
}

std::optional<InstalledRuntime> InstalledRuntime::tryParse(const Json* value) {
    auto fields = parseRecord(value, "executable");
    if (!fields)
        return std::nullopt;
    return InstalledRuntime{std::move(fields->id), std::move(fields->path), std::move(fields->sha256)};
}

std::optional<InstalledDriver> InstalledDriver::tryParse(const Json* value) {
    auto fields = parseRecord(value, "file");
    if (!fields)
        return std::nullopt;
    return InstalledDriver{std::move(fields->id), std::move(fields->path), std::move(fields->sha256)};
}

// Takes the artifact's values over unchanged; slashes and letter case are normalised only when the
// record is read back from disk.
InstalledApp InstalledApp::from(const AppArtifact& artifact) {
    return {artifact.id, artifact.file, artifact.sha256};
}

InstalledRuntime InstalledRuntime::from(const RuntimeArtifact& artifact) {
    return {artifact.id, artifact.executable, artifact.sha256};
}

InstalledDriver InstalledDriver::from(const DriverArtifact& artifact) {
    return {artifact.id, artifact.file, artifact.sha256};
}

std::filesystem::path InstalledState::pathIn(const std::filesystem::path& workDir) {
    return workDir / "installed.json";
}

// Lets no exception out, so a caller cannot tell a first run from an unreadable record: both give
// a state without any entries.
InstalledState InstalledState::load(const std::filesystem::path& workDir) {
    try {
        const auto bytes = readLocalFile(pathIn(workDir), kMaxStateBytes);
        if (!isValidUtf8(bytes))
            return {};
        const auto document = Json::parse(bytes, nullptr, /*allow_exceptions=*/false);
        if (!document.is_object())
            return {}; // a parse failure is "discarded", not an object either

        // Only an integer other than 1 rejects the file. With 2 the state is empty; a missing or
        // non-integer version is read like version 1.
        if (const auto schema = document.find("schemaVersion");
            schema != document.end() && schema->is_number_integer() && *schema != 1)
            return {};

        // The pointer leads into document and is good only while that lives; the tryParse methods
        // copy what they keep.
        const auto member = [&document](const char* key) -> const Json* {
            const auto it = document.find(key);
            return it == document.end() ? nullptr : &*it;
        };
        return {InstalledApp::tryParse(member("app")), InstalledRuntime::tryParse(member("runtime")),
                InstalledDriver::tryParse(member("driver"))};
    } catch (...) {
        return {};
    }
}

// Absent records leave no key behind, which load reads back as absent.
std::string InstalledState::toJsonText() const {
    Json document = Json::object();
    document["schemaVersion"] = 1;
    if (app)
        document["app"] = app->toJson();
    if (runtime)
        document["runtime"] = runtime->toJson();
    if (driver)
        document["driver"] = driver->toJson();
    // Non-ASCII as it is, no line end after the closing brace.
    return document.dump(2, ' ', /*ensure_ascii=*/false);
}

void InstalledState::save(const std::filesystem::path& workDir) const {
    // Built before any file is created, so a failure here leaves nothing to clean up.
    const auto text = toJsonText();
    const auto target = pathIn(workDir);
    // In the same folder as the target, because rename replaces a file in one step only within one
    // file system.
    const auto temporary = workDir / temporaryName();

    // The old file stays whole until the rename; a crash leaves only a ".part" for the next start to remove.
    // Private and exclusive: a link planted at the temporary name is refused, never written through.
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        throwWriteError("cannot create temporary file", target, errno);

    // The error code arrives as a value, taken from errno before the close and the removal can
    // overwrite it. A failed removal is ignored so that the first error is the one reported.
    const auto fail = [&](const char* what, int error) {
        fd.reset();
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throwWriteError(what, target, error);
    };
    if (!writeAll(fd.get(), text))
        fail("cannot write", errno);
    // On stable storage before the rename, or a crash could leave an empty record under the real name.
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
    syncDirectory(workDir);
}

// Joined as text on purpose of the result: "/jre/bin/java" below /work gives
// "/work//jre/bin/java", whereas the path operator "/" would let the absolute right side replace
// the work directory.
std::string resolveWorkPath(const std::filesystem::path& workDir, std::string_view relativePath) {
    return workDir.string() + "/" + forwardSlashes(std::string(relativePath));
}

void persistInstalledState(const std::filesystem::path& workDir, const InstalledState& state, Reporter& reporter) {
    try {
        state.save(workDir);
        reporter.log("installed.json yazıldı: " + InstalledState::pathIn(workDir).string());
    } catch (...) {
        // A lost record only costs a download next time; the run goes on.
        reporter.log("installed.json yazılamadı: " + errorText(std::current_exception()));
    }
}

} // namespace velaron
