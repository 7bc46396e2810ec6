#include "core/state/installed_state.h"

#include "core/durable.h"
#include "core/errors.h"
#include "core/own_files.h"
#include "core/text.h"
#include "core/utf8.h"

#include <system_error>

namespace velaron {

namespace {

// The record is a few hundred bytes; a bigger file is not one we wrote.
constexpr std::size_t kMaxStateBytes = 1 << 20;

// Turns "jre\bin\java" into "jre/bin/java", since a backslash is an ordinary file name character
// on POSIX systems.
std::string forwardSlashes(std::string text) {
    for (char& c : text)
        if (c == '\\')
            c = '/';
    return text;
}

// The id is optional; a record without a usable path or digest is not returned at all.
struct RecordFields {
    std::optional<std::string> id;
    std::string path;
    std::string sha256;
};

// The reading shared by the three records; `pathKey` is "file" or "executable".
std::optional<RecordFields> parseRecord(const Json* value, const char* pathKey) {
    // A null pointer is how load passes a key that the document lacks.
    if (!value || !value->is_object())
        return std::nullopt;

    const auto path = value->find(pathKey);
    if (path == value->end() || !path->is_string())
        return std::nullopt;
    // Trimmed before the test, so a path of blanks counts as empty and the record is dropped.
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
    // An id of another type is ignored instead of costing the whole record, because the path and
    // digest are what the checks rely on.
    if (const auto id = value->find("id"); id != value->end() && id->is_string())
        fields.id = id->get<std::string>();
    fields.path = forwardSlashes(std::move(trimmedPath));
    // Digests are later compared as exact text, so an upper-case one would never match the
    // lower-case digest of the file.
    fields.sha256 = asciiLower(std::move(trimmedSha));
    return fields;
}

// An absent id is left out rather than written as null. The path key must be the one the matching
// tryParse asks for, or the record is lost on the next load.
Json recordJson(const std::optional<std::string>& id, const char* pathKey, const std::string& path,
                const std::string& sha256) {
    Json object = Json::object();
    if (id)
        object["id"] = *id;
    object[pathKey] = path;
    object["sha256"] = sha256;
    return object;
}

} // namespace

Json InstalledApp::toJson() const {
    return recordJson(id, "file", file, sha256);
}
Json InstalledRuntime::toJson() const {
    Json object = recordJson(id, "executable", executable, sha256);
    if (seal)
        object["seal"] = *seal;
    return object;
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
    // The seal starts empty and is filled only when a valid one is read below.
    InstalledRuntime runtime{std::move(fields->id), std::move(fields->path), std::move(fields->sha256), std::nullopt};
    // A seal that cannot be read leaves a record that cannot be proven: the runtime is then due, not forgotten.
    if (const auto seal = value->find("seal"); seal != value->end() && seal->is_string()) {
        auto text = trim(seal->get_ref<const std::string&>());
        if (matchesSha256Pattern(text))
            runtime.seal = asciiLower(std::move(text));
    }
    return runtime;
}

std::optional<InstalledDriver> InstalledDriver::tryParse(const Json* value) {
    auto fields = parseRecord(value, "file");
    if (!fields)
        return std::nullopt;
    return InstalledDriver{std::move(fields->id), std::move(fields->path), std::move(fields->sha256)};
}

// Takes the manifest's values as they stand; slashes and letter case are brought into one form by
// tryParse when the record is loaded again.
InstalledApp InstalledApp::from(const AppArtifact& artifact) {
    return {artifact.id, artifact.file, artifact.sha256};
}

// The seal is the caller's argument; one carried by the artifact is not copied from here, so a
// caller that wants it must pass it.
InstalledRuntime InstalledRuntime::from(const RuntimeArtifact& artifact, std::optional<std::string> seal) {
    return {artifact.id, artifact.executable, artifact.sha256, std::move(seal)};
}

InstalledDriver InstalledDriver::from(const DriverArtifact& artifact) {
    return {artifact.id, artifact.file, artifact.sha256};
}

std::filesystem::path InstalledState::pathIn(const std::filesystem::path& workDir) {
    return workDir / kInstalledStateName;
}

InstalledState InstalledState::load(const std::filesystem::path& workDir) {
    try {
        const auto bytes = readLocalFile(pathIn(workDir), kMaxStateBytes);
        // Text that is not valid UTF-8 is treated as no record, as with other malformed content.
        if (!isValidUtf8(bytes))
            return {};
        const auto document = Json::parse(bytes, nullptr, /*allow_exceptions=*/false);
        if (!document.is_object())
            return {}; // a parse failure is "discarded", not an object either

        // Only an integer other than 1 is refused. A document without the field, or with a string
        // there, is still read.
        if (const auto schema = document.find("schemaVersion");
            schema != document.end() && schema->is_number_integer() && *schema != 1)
            return {};

        // The pointer leads into document, so it may be used only while that lives; the parsers
        // copy what they keep.
        const auto member = [&document](const char* key) -> const Json* {
            const auto it = document.find(key);
            return it == document.end() ? nullptr : &*it;
        };
        // Each record stands alone: a damaged driver entry leaves the jar and runtime records
        // usable.
        return {InstalledApp::tryParse(member("app")), InstalledRuntime::tryParse(member("runtime")),
                InstalledDriver::tryParse(member("driver"))};
    } catch (...) {
        // A missing or unreadable file gives the same empty state as a first start.
        return {};
    }
}

// Absent components get no key, which load reads back as not installed. The version written must
// stay one that load accepts, or the next start would see an empty state.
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
    // The old file stays whole until the rename; a crash leaves only a ".part" for the next start to remove.
    replaceFileDurably(pathIn(workDir), workDir / ("installed.json." + uniqueTempSuffix() + ".part"), toJsonText());
}

// Joined as text on purpose of the result: path's own "/" operator would drop workDir for a
// relativePath that begins with a slash, while here "/opt/app" and "/jre" give "/opt/app//jre".
std::string resolveWorkPath(const std::filesystem::path& workDir, std::string_view relativePath) {
    return workDir.string() + "/" + forwardSlashes(std::string(relativePath));
}

bool persistInstalledState(const std::filesystem::path& workDir, const InstalledState& state, Reporter& reporter) {
    try {
        // Success is logged and returned only after save has come back without an exception.
        state.save(workDir);
        reporter.log("installed.json yazıldı: " + InstalledState::pathIn(workDir).string());
        return true;
    } catch (...) {
        // A lost record only costs a download next time; the run goes on.
        reporter.log("installed.json yazılamadı: " + errorText(std::current_exception()));
        return false;
    }
}

} // namespace velaron
