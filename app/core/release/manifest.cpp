/*
 * Turns version.json into typed releases and refuses the whole document at the first field that
 * does not fit. VersionManifest::parse reads the JSON and fromJson builds one PlatformRelease per
 * platform, which in turn builds its artifacts through small field readers. Each reader gets the
 * dotted path of its object, so that a message can name the exact field. Refusals made here leave
 * through manifestError as ManifestFormatException, so a caller holds either a complete manifest
 * or none. releaseFor then picks the entry of one platform.
 */
#include "core/release/manifest.h"

#include "core/aside_file.h"
#include "core/errors.h"
#include "core/own_files.h"
#include "core/release/rollout.h"
#include "core/text.h"
#include "core/utf8.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

namespace velaron {

namespace {

[[noreturn]] void manifestError(std::string message) {
    throw ManifestFormatException(std::move(message));
}

// Absent and null read the same everywhere in the document.
const Json* valueOf(const Json& object, const std::string& key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    // The pointer leads into the document's own storage, so it holds just as long as the document
    // lives unchanged.
    return &*it;
}

// Release times are judged only when signatures are checked; here they are kept as written, a non-text value
// as its JSON text, so that check can name what it found.
std::optional<std::string> timeText(const Json& document, const std::string& key) {
    const Json* value = valueOf(document, key);
    if (!value)
        return std::nullopt;
    return value->is_string() ? value->get<std::string>() : value->dump();
}

std::string missingMessage(const std::string& path, const std::string& key) {
    return path + "." + key + " alanı eksik.";
}

// Because valueOf hides null, a member written as null is reported as missing, not as one of the
// wrong type.
const Json& readObject(const Json& object, const std::string& key, const std::string& path) {
    const Json* value = valueOf(object, key);
    if (!value)
        manifestError(missingMessage(path, key));
    if (!value->is_object())
        manifestError(path + "." + key + " alanı nesne olmalı (bulunan: " + turkishTypeName(*value) + ").");
    return *value;
}

// Takes a positive whole number in integer or real spelling: 1024, 1024.0 and 1.024e3 all give
// 1024. Integers of zero or less get a message of their own; 2.5, 0.0 and anything from 2^63 up
// fall through to the last refusal.
std::int64_t readSize(const Json& object, const std::string& key, const std::string& path) {
    const Json* value = valueOf(object, key);
    if (!value)
        manifestError(missingMessage(path, key));
    // This lambda does not return, since manifestError throws. The branches below rely on that:
    // without the throw, a zero would be returned as a size.
    const auto notPositive = [&](const std::string& number) {
        manifestError(path + "." + key + " alanı sıfırdan büyük olmalı (bulunan: " + number + ").");
    };
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number == 0)
            notPositive("0");
        // Beyond a signed 64-bit size it is no byte count we can hold: refused below, never wrapped.
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(number);
    } else if (value->is_number_integer()) {
        const auto number = value->get<std::int64_t>();
        if (number <= 0)
            notPositive(std::to_string(number));
        return number;
    } else if (value->is_number_float()) {
        const double number = value->get<double>();
        // 2^63 is exact as a double; everything below it that is whole fits an int64.
        constexpr double kInt64Limit = 9223372036854775808.0;
        // The range test has to stand before the cast, because converting a double that int64
        // cannot hold is undefined behaviour.
        if (!std::isnan(number) && number > 0 && number < kInt64Limit && number == std::round(number))
            return static_cast<std::int64_t>(number);
    }
    manifestError(path + "." + key + " alanı bayt cinsinden tam sayı olmalı (bulunan: " + turkishTypeName(*value) +
                  ").");
}

// Returns the trimmed text, so a value made of blanks alone counts as empty and is refused.
std::string readNonEmptyString(const Json& object, const std::string& key, const std::string& path) {
    const Json* value = valueOf(object, key);
    if (!value)
        manifestError(missingMessage(path, key));
    if (!value->is_string())
        manifestError(path + "." + key + " alanı metin olmalı (bulunan: " + turkishTypeName(*value) + ").");
    std::string text = trim(value->get_ref<const std::string&>());
    if (text.empty())
        manifestError(path + "." + key + " alanı boş olamaz.");
    return text;
}

std::string readDigest(const Json& object, const std::string& key, const std::string& path) {
    const std::string text = readNonEmptyString(object, key, path);
    if (!matchesSha256Pattern(text))
        manifestError(path + "." + key + " alanı 64 karakterlik onaltılık (hex) SHA-256 özeti olmalı (bulunan: \"" +
                      text + "\").");
    // Lower case gives a digest one spelling, so digests read here can be compared with plain
    // equality, as readPatches does.
    return asciiLower(text);
}

std::string readSha256(const Json& object, const std::string& path) {
    return readDigest(object, "sha256", path);
}

// Frees the members but not the UriUriA itself, which is a local variable of readHttpsUrl and not
// a heap object.
struct UriDeleter {
    void operator()(UriUriA* uri) const { uriFreeUriMembersA(uri); }
};

std::string readHttpsUrl(const Json& object, const std::string& path) {
    const std::string text = readNonEmptyString(object, "url", path);
    UriUriA uri;
    const char* errorPos = nullptr;
    // The Ex form takes the whole range, so a NUL inside the text fails instead of cutting the address short.
    if (uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPos) != URI_SUCCESS)
        manifestError(path + ".url geçerli bir adres değil (bulunan: \"" + text + "\").");
    // Takes ownership after the parse succeeded, so the refusals below free the members as they
    // throw. The ranges inside point into text, which therefore must not change before the return.
    const std::unique_ptr<UriUriA, UriDeleter> owner(&uri);
    // An absent host has null pointers; it is mapped to an empty view here, so one test covers
    // both an absent and an empty host.
    const std::string_view host(uri.hostText.first ? uri.hostText.first : "",
                                uri.hostText.first ? uri.hostText.afterLast - uri.hostText.first : 0);
    if (host.empty())
        manifestError(path + ".url geçerli bir adres değil (bulunan: \"" + text + "\").");
    const std::string scheme = uri.scheme.first ? std::string(uri.scheme.first, uri.scheme.afterLast) : std::string();
    if (asciiLower(scheme) != "https")
        manifestError(path + ".url yalnızca https ile başlayabilir (bulunan: \"" + text + "\").");
    // The address goes out as written apart from trimming; lower-casing the scheme served the
    // comparison alone.
    return text;
}

// Shortest text that reads back as the same double. Plain decimals from 0.000001 up to below 1e21, a whole
// number keeping ".0" so 1024.0 stays apart from 1024; the exponent form ("1e+300", "1.5e-7") only outside.
std::string realText(double number) {
    char buffer[64];
    // Without a precision, to_chars writes the fewest digits that read back as the same double.
    // That is at most 24 characters in this form, so the buffer cannot run out.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const auto e = scientific.find('e');
    if (e == std::string_view::npos) // inf, nan: no JSON document carries them
        return std::string(scientific);

    const bool negative = scientific.front() == '-';
    std::string digits;
    // Gathers the digits without sign and point: "-1.5e-07" leaves "15", with the sign kept in
    // negative and -7 read as the exponent.
    for (const char c : scientific.substr(negative ? 1 : 0, e - (negative ? 1 : 0)))
        if (c != '.')
            digits += c;
    int exponent = 0;
    // from_chars understands a minus sign but not a plus sign, so a "+" is stepped over first.
    std::from_chars(scientific.data() + e + 1 + (scientific[e + 1] == '+' ? 1 : 0),
                    scientific.data() + scientific.size(), exponent);

    std::string text = negative ? "-" : "";
    const double magnitude = std::fabs(number);
    // Zero lies below 1e-6 but must not take the exponent form. It goes on with the digit "0" and
    // exponent 0 and comes out as "0.0".
    if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
        text += digits.substr(0, 1);
        if (digits.size() > 1)
            text += "." + digits.substr(1);
        return text + "e" + (exponent < 0 ? "-" : "+") + std::to_string(std::abs(exponent));
    }
    // For 0.00025 the digits are "25" and the exponent is -4, so three zeros follow the point
    // before the digits.
    if (exponent < 0)
        return text + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    // The point belongs after exponent + 1 digits. 1500 has the digits "15" and exponent 3, so two
    // zeros are added and it becomes "1500.0"; 12.5 has "125" and exponent 1, so it is split after
    // the second digit.
    const auto point = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= point)
        return text + digits + std::string(point - digits.size(), '0') + ".0";
    return text + digits.substr(0, point) + "." + digits.substr(point);
}

// Ids are kept as text whatever their JSON type, so 7 and "7" are the same id, while 7.0 becomes
// "7.0" and differs. Blank text counts as no id; booleans, lists and objects are refused.
std::optional<std::string> readOptionalId(const Json& object, const std::string& path) {
    const Json* value = valueOf(object, "id");
    if (!value)
        return std::nullopt;
    if (value->is_string()) {
        std::string text = trim(value->get_ref<const std::string&>());
        if (text.empty())
            return std::nullopt;
        return text;
    }
    if (value->is_number_unsigned())
        return std::to_string(value->get<std::uint64_t>());
    if (value->is_number_integer())
        return std::to_string(value->get<std::int64_t>());
    if (value->is_number_float())
        return realText(value->get<double>());
    manifestError(path + ".id alanı metin olmalı (bulunan: " + turkishTypeName(*value) + ").");
}

// Keeps every installed file inside the work directory. The messages quote the value as the server wrote it.
std::string ensureSafeRelativePath(const std::string& value, const std::string& fieldPath) {
    const std::string written = trim(value);
    std::string path = written;
    // Has to happen before the checks: "lib\..\x" is then seen as three segments and refused for
    // its "..". The path returned therefore uses "/" as its separator.
    std::replace(path.begin(), path.end(), '\\', '/');
    const auto quoted = " (bulunan: \"" + written + "\").";
    if (path.starts_with('/'))
        manifestError(fieldPath + " göreli bir yol olmalı; \"/\" veya \"\\\" ile başlayamaz" + quoted);

    std::string_view rest = path;
    // Walks the segments one by one, the last one included, since a find without a hit makes
    // substr take the rest. Both "a//b" and "a/" produce an empty segment and are refused.
    while (true) {
        const auto slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        if (segment.empty())
            manifestError(fieldPath + " boş yol segmenti içeremez" + quoted);
        if (segment == "..")
            manifestError(fieldPath + " üst dizine çıkan \"..\" segmenti içeremez" + quoted);
        // Checked for each segment, not just the first, so "lib/C:x" is refused like "C:x".
        if (matchesDrivePattern(segment))
            manifestError(fieldPath + " sürücü harfi içeremez" + quoted);
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    return path;
}

// The order of these reads decides which fault is reported when an entry has several.
void readCommonFields(ReleaseArtifact& artifact, const Json& object, const std::string& path) {
    artifact.id = readOptionalId(object, path);
    artifact.url = readHttpsUrl(object, path);
    artifact.size = readSize(object, "size", path);
    artifact.sha256 = readSha256(object, path);
}

// "patches": a list of {"from", "url", "size", "sha256"}, read as strictly as the component's own fields. Two
// patches from the same installed content would leave the choice to chance.
std::vector<PatchArtifact> readPatches(const Json& object, const std::string& path) {
    const Json* list = valueOf(object, "patches");
    if (!list)
        return {};
    if (!list->is_array())
        manifestError(path + ".patches alanı liste olmalı (bulunan: " + turkishTypeName(*list) + ").");
    // An absent list has already returned empty, and a list without entries ends the same way, so
    // callers see no difference between the two.
    std::vector<PatchArtifact> patches;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const Json& entry = (*list)[i];
        const std::string at = path + ".patches[" + std::to_string(i) + "]";
        if (!entry.is_object())
            manifestError(at + " alanı nesne olmalı (bulunan: " + turkishTypeName(entry) + ").");
        PatchArtifact patch;
        patch.from = readDigest(entry, "from", at);
        patch.url = readHttpsUrl(entry, at);
        patch.size = readSize(entry, "size", at);
        patch.sha256 = readSha256(entry, at);
        // Both digests were lower-cased by readDigest, so the same content is recognised even if
        // its hex digits were written in different case.
        for (const auto& earlier : patches)
            if (earlier.from == patch.from)
                manifestError(at + ".from aynı kurulu içerik için ikinci bir yama (bulunan: \"" + patch.from + "\").");
        patches.push_back(std::move(patch));
    }
    return patches;
}

std::string readTargetPath(const Json& object, const std::string& key, const std::string& path) {
    return ensureSafeRelativePath(readNonEmptyString(object, key, path), path + "." + key);
}

// An installed file must not take the place of the updater's own files (a jar named "updater.lock" would break
// the single-instance lock) nor of a download temporary or a replaced file set aside, which the next start
// deletes or puts back.
std::string readComponentFile(const Json& object, const std::string& path) {
    const std::string file = readTargetPath(object, "file", path);
    const auto segments = walkedSegments(file);
    // The emptiness test must come first, because front() and back() on an empty list are
    // undefined. The last segment is compared in lower case, so "app.PART" counts as a temporary
    // too. The message reads the field again because file already has its backslashes replaced.
    if (segments.empty() || isUpdaterOwnName(segments.front()) || asciiLower(segments.back()).ends_with(".part") ||
        asideFileOwner(asciiLower(segments.back())))
        manifestError(path + ".file güncelleyicinin kendi dosyalarından birini gösteremez (bulunan: \"" +
                      trim(readNonEmptyString(object, "file", path)) + "\").");
    return file;
}

// The runtime's top folder is replaced as a whole at every runtime update: nothing else may live in it.
void ensureOutsideRuntime(const std::string& file, const Json& object, const std::string& path,
                          const RuntimeArtifact& runtime) {
    // Whole segments are compared, not text prefixes: with the executable "jre/bin/java", a file
    // "jre/app.jar" is refused while "jre2/app.jar" passes.
    const auto top = walkedSegments(runtime.executable);
    const auto segments = walkedSegments(file);
    if (!top.empty() && !segments.empty() && segments.front() == top.front())
        manifestError(path + ".file çalışma ortamı dizini \"" + top.front() + "\" içinde olamaz (bulunan: \"" +
                      trim(readNonEmptyString(object, "file", path)) + "\").");
}

// Platform keys are listed in character code order counted in UTF-16 units; UTF-8 byte order differs for
// characters beyond U+FFFF.
std::u16string utf16Units(std::string_view text) {
    std::u16string units;
    for (const char32_t cp : decodeUtf8(text)) {
        if (cp < 0x10000) {
            units += static_cast<char16_t>(cp);
        } else {
            // Characters beyond U+FFFF become a surrogate pair: U+1F600 less 0x10000 is 0xF600,
            // which gives 0xD83D and 0xDE00. That sorts it before U+FF5E, whereas the UTF-8 bytes
            // would sort it after.
            units += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
    }
    return units;
}

} // namespace

FileArtifact FileArtifact::fromJson(Component component, const Json& object, const std::string& path) {
    FileArtifact artifact;
    artifact.component = component;
    readCommonFields(artifact, object, path);
    artifact.file = readComponentFile(object, path);
    artifact.patches = readPatches(object, path);
    return artifact;
}

// The executable's first path segment also names the folder that ensureOutsideRuntime keeps other
// files out of, so the path is refused here if it has no segment at all.
RuntimeArtifact RuntimeArtifact::fromJson(const Json& object, const std::string& path) {
    RuntimeArtifact artifact;
    artifact.component = Component::Runtime;
    readCommonFields(artifact, object, path);
    artifact.executable = readTargetPath(object, "executable", path);
    // Its top folder is swapped as a whole at every runtime update.
    if (const auto segments = walkedSegments(artifact.executable);
        segments.empty() || isUpdaterOwnName(segments.front()))
        manifestError(path + ".executable güncelleyicinin kendi dosyalarından birini gösteremez (bulunan: \"" +
                      trim(readNonEmptyString(object, "executable", path)) + "\").");
    artifact.patches = readPatches(object, path);
    // Depends on the patches having been read. A seal may be left out while there are no patches
    // and becomes mandatory with the first one; when present, its form is checked either way.
    if (valueOf(object, "seal"))
        artifact.seal = readDigest(object, "seal", path);
    else if (!artifact.patches.empty())
        manifestError(path + ".seal alanı eksik.");
    return artifact;
}

// Null means that this release has no such component, as with an absent driver. The pointer leads
// into the release and must not outlive it.
const ReleaseArtifact* PlatformRelease::artifact(Component component) const {
    if (component == Component::Runtime)
        return &runtime;
    return file(component);
}

const FileArtifact* PlatformRelease::file(Component component) const {
    switch (component) {
    case Component::App:
        return &app;
    case Component::Driver:
        return driver ? &*driver : nullptr;
    case Component::Runtime:
        break;
    }
    // The runtime ends here because it is not a FileArtifact; artifact() answers for it before
    // asking file().
    return nullptr;
}

PlatformRelease PlatformRelease::fromJson(const std::string& platformKey, const Json& object) {
    const std::string path = "platforms." + platformKey;
    PlatformRelease release;
    bool runtimeRead = false;
    // Read in the table's order; a file is checked against the runtime's folder as soon as both are known.
    std::vector<std::pair<Component, const Json*>> unchecked;
    for (const ComponentKind& kind : kComponents) {
        // An optional component that is absent or null is skipped. A required one goes on to
        // readObject, which refuses the document if it is missing.
        if (!kind.required && !valueOf(object, kind.key))
            continue;
        const Json& entry = readObject(object, kind.key, path);
        const std::string at = path + "." + kind.key;
        if (kind.component == Component::Runtime) {
            release.runtime = RuntimeArtifact::fromJson(entry, at);
            // The rollout is read from the platform object, not from the runtime's own entry.
            release.rollout = readRollout(object, path);
            runtimeRead = true;
        } else if (kind.component == Component::App) {
            release.app = FileArtifact::fromJson(kind.component, entry, at);
        } else {
            // Whatever is neither runtime nor app lands in the driver slot, so a further component
            // kind needs a branch of its own here and a case in file().
            release.driver = FileArtifact::fromJson(kind.component, entry, at);
        }
        if (kind.component != Component::Runtime)
            unchecked.emplace_back(kind.component, &entry);
        // Until the runtime's folder is known, files wait in unchecked. If the table lists the app
        // before the runtime, the app is checked in the runtime's round and a later driver in its
        // own round.
        if (!runtimeRead)
            continue;
        // file() cannot return null here, because a component enters unchecked just after its slot
        // was filled.
        for (const auto& [component, json] : unchecked)
            ensureOutsideRuntime(release.file(component)->file, *json, path + "." + componentKey(component),
                                 release.runtime);
        // Emptied so that a later round does not check the same files again.
        unchecked.clear();
    }
    return release;
}

VersionManifest VersionManifest::parse(std::string_view text) {
    Json document;
    try {
        // Both kinds of reader error are turned into ManifestFormatException, so a caller meets
        // broken JSON and a wrong field as the same type.
        document = parseJsonOnce(text, "version.json");
    } catch (const DuplicateMemberError& e) {
        manifestError(e.member() + " alanı iki kez yazılmış; hangi değerin geçerli olduğu belli değil.");
    } catch (const Json::exception& e) { // syntax, bad UTF-8, and numbers overflowing a double
        // The reader quotes the bytes it stopped at, which may be a broken sequence; the message goes to the log
        // and the screen.
        manifestError("version.json geçerli bir JSON değil: " + withReplacementCharacters(e.what()));
    }
    return fromJson(document);
}

VersionManifest VersionManifest::fromJson(const Json& document) {
    if (!document.is_object())
        manifestError("version.json bir JSON nesnesi olmalı (bulunan: " + turkishTypeName(document) + ").");

    const std::string topPath = "version.json";
    // An absent or null version is accepted like 1. The check stands before the platforms, so a
    // document of another schema is refused for its version and not for some field this reader
    // does not know.
    if (valueOf(document, "schemaVersion")) {
        const auto schemaVersion = readSize(document, "schemaVersion", topPath);
        if (schemaVersion != 1)
            manifestError("version.json şema sürümü desteklenmiyor: " + std::to_string(schemaVersion) +
                          " (beklenen: 1). Güncelleyicinin yeni bir sürümü gerekiyor olabilir.");
    }

    const Json& platforms = readObject(document, "platforms", topPath);
    VersionManifest manifest;
    // Entries for other platforms are read just as strictly, so a fault in one of them refuses the
    // manifest on this machine as well.
    for (const auto& [key, value] : platforms.items()) {
        if (!value.is_object())
            manifestError("platforms." + key + " alanı nesne olmalı (bulunan: " + turkishTypeName(value) + ").");
        manifest.platforms.emplace_back(key, PlatformRelease::fromJson(key, value));
    }
    // An empty "platforms" object passes readObject, so it has to be caught here.
    if (manifest.platforms.empty())
        manifestError("version.json içinde hiçbir platform tanımlı değil.");
    manifest.published = timeText(document, "published");
    manifest.expires = timeText(document, "expires");
    return manifest;
}

// Keys must match exactly, case included. The reference leads into the manifest, which the caller
// has to keep alive.
const PlatformRelease& VersionManifest::releaseFor(std::string_view platformKey) const {
    for (const auto& [key, release] : platforms)
        if (key == platformKey)
            return release;

    // Reached when no key matched: the names are copied for the message, so sorting them leaves
    // the order of platforms alone.
    std::vector<std::string> keys;
    for (const auto& entry : platforms)
        keys.push_back(entry.first);
    std::sort(keys.begin(), keys.end(),
              [](const std::string& a, const std::string& b) { return utf16Units(a) < utf16Units(b); });
    std::string list;
    for (const auto& key : keys)
        list += (list.empty() ? "" : ", ") + key;
    manifestError("version.json içinde \"" + std::string(platformKey) +
                  "\" platformu tanımlı değil. Sunucuda tanımlı platformlar: " + list + ".");
}

// Starts with a comma because it is a piece to be appended to a longer line; a driver without an
// id is shown as "-".
std::string manifestDriverOzeti(const std::optional<DriverArtifact>& driver) {
    if (!driver)
        return ", driver: yok";
    return ", driver: " + driver->id.value_or("-") + " (" + driver->file + ")";
}

// Accepts both letter cases, and readDigest lower-cases afterwards. Plain ranges also avoid
// isxdigit, which must not be given a negative char.
bool matchesSha256Pattern(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// Looks at the start alone: "C:" and "c:temp" match, while "1:" and "CD:" do not.
bool matchesDrivePattern(std::string_view text) {
    return text.size() >= 2 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')) &&
           text[1] == ':';
}

} // namespace velaron
