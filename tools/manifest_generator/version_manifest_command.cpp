/*
 * Builds one platform's entry for version.json from files on disk and merges it into the document.
 * The options become string maps, the component files are measured and hashed into a JSON release,
 * and a throwaway document holding just that release goes through the updater's own reader. The
 * runtime archive is then unpacked in a temporary folder for its seal, and patches from earlier
 * files are made in a staging folder. Last, the existing document is read, updated, stamped,
 * checked again and written after its patches. The checks refuse by throwing, and they run before
 * anything is published.
 */
#include "version_manifest_command.h"

#include "core/digest.h"
#include "core/durable.h"
#include "core/errors.h"
#include "core/install/runtime_archive.h"
#include "core/install/zip_directory.h"
#include "core/release/manifest.h"
#include "core/release/release_freshness.h"
#include "core/runtime_staging.h"
#include "published_file.h"
#include "release_patches.h"
#include "runtime_checks.h"
#include "runtime_tree.h"
#include "scratch_folder.h"
#include "tool_options.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

const char* const kVersionManifestUsage =
    "Kullanım: velaron-manifest --version-manifest --os ANAHTAR --base-url https://... \\\n"
    "         --app DOSYA [--app-id ID] [--app-url-path YOL] [--app-file KURULUM_YOLU] \\\n"
    "         --runtime ZIP --runtime-exec GÖRELİ_JAVA_YOLU [--runtime-id ID] [--runtime-url-path YOL] \\\n"
    "         [--driver DOSYA [--driver-id ID] [--driver-url-path YOL] [--driver-file KURULUM_YOLU]] \\\n"
    "         [--app-previous ÖNCEKİ_DOSYA ...] [--driver-previous ÖNCEKİ_DOSYA ...] \\\n"
    "         [--runtime-previous ÖNCEKİ_ZIP ...] \\\n"
    "         [--rollout YÜZDE] [--expires-days GÜN] --output version.json\n"
    "--output dosyası varsa okunur ve yalnız verilen --os girdisi güncellenir; diğerleri sırasıyla korunur.\n"
    "\"published\" her yazımda şimdiki zamandır (UTC); \"expires\" --expires-days (1-366, varsayılan 30) gün "
    "sonrasıdır.\n"
    "--rollout ile sürüm bilgisayarların yalnız o yüzdesine sunulur (0-100; verilmezse hepsine).\n"
    "--app-previous / --driver-previous / --runtime-previous (birden çok kez verilebilir): önceki sürümden yama\n"
    "yazılır (version.json'un yanına) ve girdisine eklenir; her yama uygulanarak denenir. Çalışma ortamının\n"
    "mührü (\"seal\") her zaman yazılır.\n"
    "Ardından imzalayın: minisign -Sm version.json\n"
    "Anahtar beyanı: velaron-manifest --key-statement --keys-version N --key RW... --output release-keys-N.json\n"
    "Sürümler dizininden yayım: velaron-manifest --release DİZİN --current AD --key RW... ... (--release --help)\n"
    "Yansıların denetimi: velaron-manifest --check-mirrors ADRES... --key RW... [--full] [--json]\n";

namespace {

using velaron::Json;

const std::vector<std::string> kValueOptions = {"--os",
                                                "--base-url",
                                                "--app",
                                                "--app-id",
                                                "--app-url-path",
                                                "--app-file",
                                                "--runtime",
                                                "--runtime-id",
                                                "--runtime-exec",
                                                "--runtime-url-path",
                                                "--driver",
                                                "--driver-id",
                                                "--driver-url-path",
                                                "--driver-file",
                                                "--rollout",
                                                "--expires-days",
                                                "--output"};

// Options that may be given several times; each occurrence is kept.
const std::vector<std::string> kRepeatedOptions = {"--app-previous", "--driver-previous", "--runtime-previous"};

using Repeated = std::map<std::string, std::vector<std::string>>;

// Sorts the arguments in one pass: a single-value option given twice keeps its last value, while a
// repeated option keeps each value in the order given. The mode flag is reported through
// `manifestMode`, and an argument that fits none of the lists is refused.
std::map<std::string, std::string> parseArguments(const std::vector<std::string>& args, bool& manifestMode,
                                                  Repeated& repeated) {
    std::map<std::string, std::string> values;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--version-manifest") {
            manifestMode = true;
        } else if (std::find(kValueOptions.begin(), kValueOptions.end(), a) != kValueOptions.end()) {
            if (i + 1 >= args.size())
                throw ToolUsageError(a + " için bir değer gerekiyor.");
            // The next argument is taken as the value whatever it looks like, so `--os --app`
            // stores "--app" for `--os`; advancing `i` keeps it from being read again as an
            // option.
            values[a] = args[++i];
        } else if (std::find(kRepeatedOptions.begin(), kRepeatedOptions.end(), a) != kRepeatedOptions.end()) {
            if (i + 1 >= args.size())
                throw ToolUsageError(a + " için bir değer gerekiyor.");
            repeated[a].push_back(args[++i]);
        } else {
            throw ToolUsageError("Bilinmeyen seçenek: " + a);
        }
    }
    return values;
}

std::string required(const std::map<std::string, std::string>& values, const std::string& key) {
    const auto it = values.find(key);
    if (it == values.end() || it->second.empty())
        throw ToolUsageError(key + " seçeneği gerekli.");
    return it->second;
}

// No value means the option was not given. An option given as an empty string comes back as that
// empty string, so it replaces a default taken with value_or, whereas `required` treats it as
// missing.
std::optional<std::string> optional(const std::map<std::string, std::string>& values, const std::string& key) {
    const auto it = values.find(key);
    return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
}

std::string baseName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// Describes one component file as JSON. Size and digest come from the local file, so what is
// uploaded to `url` must be the same bytes; the address itself is not contacted. `pathKey` is the
// field that holds the install path: "executable" for the runtime, "file" for the app and the
// driver.
Json artifact(const std::optional<std::string>& id, const std::string& url, const std::string& file,
              const char* pathKey, const std::string& installPath) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        throw std::runtime_error("Dosya bulunamadı: " + file);
    Json a = Json::object();
    if (id && !id->empty())
        a["id"] = *id;
    a["url"] = url;
    a["size"] = static_cast<std::int64_t>(std::filesystem::file_size(file));
    a["sha256"] = velaron::sha256File(file);
    a[pathKey] = installPath;
    return a;
}

// A release every client would unpack and then fail on is refused here, where it can still be fixed.
void checkRuntimeArchive(const std::string& archive, const std::string& executable) {
    std::vector<velaron::ZipEntry> entries;
    try {
        entries = velaron::readZipDirectory(archive);
    } catch (const velaron::ZipFormatError& e) {
        throw std::runtime_error(std::string("--runtime ") + e.what());
    }
    refuseRuntimeWithoutTopFolder(archive, entries);
    std::string wanted = executable; // the updater reads "\\" as "/" too
    std::replace(wanted.begin(), wanted.end(), '\\', '/');
    // The name with a slash added is how an archive lists a folder, so a path that names a folder
    // is found too and gets its own message below instead of "not in the archive".
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const velaron::ZipEntry& entry) {
        return entry.name == wanted || entry.name == wanted + "/";
    });
    if (found == entries.end()) {
        std::string similar;
        // For a wanted "jre/bin/java" this is "/java", so an archive holding "jdk/bin/java"
        // suggests that path, while "jdk/bin/javaw" does not match. The leading slash keeps the
        // comparison to whole file names.
        const std::string baseName = "/" + std::filesystem::path(wanted).filename().string();
        for (const auto& entry : entries)
            if (!entry.isDirectory && entry.name.ends_with(baseName))
                similar += (similar.empty() ? "" : ", ") + entry.name;
        throw std::runtime_error("--runtime-exec \"" + executable + "\" çalışma ortamı arşivinde yok (" + archive +
                                 ")." + (similar.empty() ? "" : " Arşivdeki benzer dosyalar: " + similar + "."));
    }
    if (found->isDirectory)
        throw std::runtime_error("--runtime-exec \"" + executable +
                                 "\" çalışma ortamı arşivinde bir dizin, dosya değil (" + archive + ").");
    if (found->uncompressedSize == 0)
        throw std::runtime_error("--runtime-exec \"" + executable + "\" çalışma ortamı arşivinde boş bir dosya (" +
                                 archive + ").");
    // Clients refuse what their archive rules refuse (names, types, links leaving the top folder) before unpacking.
    try {
        // The plan itself is dropped; the call matters for the exception it throws. unpackRuntime
        // makes the plan again when the archive is really unpacked.
        velaron::planRuntimeArchive(archive, velaron::runtimeTopFolder(wanted).value_or(""));
    } catch (const velaron::UpdaterException& e) {
        throw std::runtime_error("--runtime " + archive + " istemcilerce reddedilir: " + e.message());
    }
}

// Signing clients refuse a document without "expires" or with one more than 366 days after "published".
constexpr int kDefaultExpiresDays = 30;
constexpr int kMaxExpiresDays = 366;

int expiresDays(const std::map<std::string, std::string>& values) {
    const auto text = optional(values, "--expires-days");
    if (!text)
        return kDefaultExpiresDays;
    int days = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), days);
    // The whole text must be a number: "30 " and "30d" stop before the end, "+30" and an empty
    // text don't parse, and a value too large for int sets `error`. The range test then refuses 0
    // and 367. The message spells the limit out, so it has to change together with the constant.
    if (error != std::errc() || end != text->data() + text->size() || days < 1 || days > kMaxExpiresDays)
        throw std::runtime_error("--expires-days 1 ile 366 arasında bir gün sayısı olmalı (bulunan: \"" + *text +
                                 "\").");
    return days;
}

// No value and 0 are different results: without the option the release gets no "rollout" field,
// while `--rollout 0` writes a share of 0.
std::optional<int> rolloutShare(const std::map<std::string, std::string>& values) {
    const auto text = optional(values, "--rollout");
    if (!text)
        return std::nullopt;
    int share = -1;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), share);
    if (error != std::errc() || end != text->data() + text->size() || share < 0 || share > 100)
        throw std::runtime_error("--rollout 0 ile 100 arasında bir yüzde olmalı (bulunan: \"" + *text + "\").");
    return share;
}

// Clients that accepted the earlier document would take this one for a rollback and refuse it: a wrong clock
// here must not shut every client out.
void refuseEarlierThanBefore(const Json& existing, velaron::UtcTime now) {
    // A missing, non-text or unreadable "published" gives nothing to compare with, so the update
    // goes ahead. An equal time passes as well: 10:00:05 after 10:00:05 is accepted, but 10:00:05
    // after 10:00:06 is refused.
    const auto before = existing.find("published");
    if (before == existing.end() || !before->is_string())
        return;
    const auto time = velaron::parseRfc3339Utc(before->get<std::string>());
    if (time && *time > now)
        throw std::runtime_error(
            "Mevcut version.json daha sonraki bir zamanda yayımlanmış (\"published\": " +
            velaron::formatRfc3339Utc(*time) + ", şimdi " + velaron::formatRfc3339Utc(now) +
            "); daha eski zamanlı bir belgeyi istemciler reddeder. Bilgisayarın saatini denetleyin.");
}

// Returns a document whose "platforms" is an object, so the caller can set an entry in it
// directly. A document that does not exist yet starts with schema version 1; one that does keeps
// its other fields as they are, the other platforms' entries among them.
Json readExisting(const std::filesystem::path& output) {
    std::error_code ec;
    if (!std::filesystem::exists(output, ec)) {
        Json doc = Json::object();
        doc["schemaVersion"] = 1;
        doc["platforms"] = Json::object();
        return doc;
    }
    std::ifstream in(output, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    Json doc;
    // A damaged or empty file stops the command instead of being replaced by a fresh document,
    // which would drop the other platforms' releases.
    try {
        doc = Json::parse(text.str());
    } catch (const std::exception& e) {
        throw std::runtime_error(output.string() + " geçerli bir JSON değil: " + e.what());
    }
    if (!doc.is_object())
        throw std::runtime_error(output.string() + " bir JSON nesnesi değil.");
    if (!doc.contains("platforms") || doc["platforms"].is_null())
        doc["platforms"] = Json::object();
    if (!doc["platforms"].is_object())
        throw std::runtime_error(output.string() + " içindeki platforms bir nesne değil.");
    return doc;
}

// `into` must be new or empty and its parent must exist, because create_directory makes just the
// last level. Unpacking failures are thrown again with the option and the archive in front, so the
// message tells which archive was at fault.
UnpackedRuntime unpackForSeal(const std::string& option, const std::string& archive, const std::string& top,
                              const std::filesystem::path& into) {
    std::filesystem::create_directory(into);
    try {
        return unpackRuntime(archive, top, into);
    } catch (const std::exception& e) {
        throw std::runtime_error(option + " " + archive + " açılıp mühürlenemedi: " + e.what());
    }
}

// The earlier files given as `option`, each there as a file.
std::vector<EarlierContent> givenFiles(const std::string& option, const std::vector<std::string>& files) {
    std::vector<EarlierContent> sources;
    for (const auto& file : files) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec))
            throw std::runtime_error(option + " dosyası bulunamadı: " + file);
        sources.push_back({option + " " + file, file, std::nullopt, std::nullopt});
    }
    return sources;
}

// The earlier runtime archives given, each one that clients would have unpacked.
std::vector<EarlierContent> givenRuntimes(const std::vector<std::string>& archives, const std::string& executable) {
    auto sources = givenFiles("--runtime-previous", archives);
    // Earlier archives are held to the executable path of the new release: with `--runtime-exec
    // jre/bin/java`, an earlier archive that keeps Java in "jdk/bin/java" is refused.
    for (const auto& source : sources)
        checkRuntimeArchive(source.file.string(), executable);
    return sources;
}

// The updater's own reader decides whether this is a release it would accept.
void refuseUnreadable(const Json& doc, const std::string& os) {
    try {
        const auto manifest = velaron::VersionManifest::fromJson(doc);
        manifest.releaseFor(os);
    } catch (const velaron::ManifestFormatException& e) {
        throw std::runtime_error(std::string("Üretilen version.json güncelleyici tarafından reddedilir: ") + e.what());
    }
}

// The release as the options describe its components, before seal and patches.
Json describeComponents(const std::map<std::string, std::string>& values, const std::string& base,
                        const std::string& app, const std::string& runtime) {
    Json release = Json::object();
    release["app"] = artifact(optional(values, "--app-id"),
                              joinUrl(base, optional(values, "--app-url-path").value_or(baseName(app))), app, "file",
                              optional(values, "--app-file").value_or(baseName(app)));
    // The install path has no default here: the file name is that of the archive, while this field
    // must name the Java program inside it.
    release["runtime"] = artifact(optional(values, "--runtime-id"),
                                  joinUrl(base, optional(values, "--runtime-url-path").value_or(baseName(runtime))),
                                  runtime, "executable", required(values, "--runtime-exec"));
    if (const auto driver = optional(values, "--driver")) {
        release["driver"] = artifact(optional(values, "--driver-id"),
                                     joinUrl(base, optional(values, "--driver-url-path").value_or(baseName(*driver))),
                                     *driver, "file", optional(values, "--driver-file").value_or(baseName(*driver)));
    }
    return release;
}

// The patches from the earlier contents given, each checked; their files wait in `patches`' staging folder.
void addPatches(Json& release, ReleasePatches& patches, const Repeated& repeated, const UnpackedRuntime& next,
                const std::map<std::string, std::string>& values) {
    const std::string executable = required(values, "--runtime-exec");
    if (const auto previous = repeated.find("--runtime-previous"); previous != repeated.end())
        release["runtime"]["patches"] = patches.forRuntime(required(values, "--runtime"), executable, next.seal,
                                                           givenRuntimes(previous->second, executable), &next);
    if (const auto previous = repeated.find("--app-previous"); previous != repeated.end())
        release["app"]["patches"] =
            patches.forFile("app", required(values, "--app"), givenFiles(previous->first, previous->second));
    if (const auto previous = repeated.find("--driver-previous"); previous != repeated.end())
        release["driver"]["patches"] =
            patches.forFile("driver", required(values, "--driver"), givenFiles(previous->first, previous->second));
}

} // namespace

void writeVersionManifest(const std::vector<std::string>& args) {
    bool manifestMode = false;
    Repeated repeated;
    const auto values = parseArguments(args, manifestMode, repeated);
    if (!manifestMode)
        throw ToolUsageError("--version-manifest seçeneği gerekli.");

    const std::string os = required(values, "--os");
    const std::string base = required(values, "--base-url");
    if (base.rfind("https://", 0) != 0 || base.size() <= 8)
        throw std::runtime_error("--base-url bir https adresi olmalı (bulunan: \"" + base + "\").");
    const std::string app = required(values, "--app");
    const std::string runtime = required(values, "--runtime");
    const std::string output = required(values, "--output");
    const auto validDays = expiresDays(values);
    const auto share = rolloutShare(values);

    Json release = describeComponents(values, base, app, runtime);
    if (share)
        release["rollout"] = *share;
    // The components as given are checked before the slow work on them.
    Json draft = Json::object();
    // The draft holds this platform alone, so a refusal here points to the options given and not
    // to something in the existing version.json. The seal and patches added to `release` later are
    // covered by the second check.
    draft["schemaVersion"] = 1;
    draft["platforms"][os] = release;
    refuseUnreadable(draft, os);
    // Made absolute first because the parent of a plain "version.json" is an empty path; this way
    // it becomes the current folder.
    const auto outputDir = std::filesystem::absolute(output).parent_path();
    // Clients seal the tree they unpack; the seal lets them prove a patched tree is the same.
    const std::string executable = required(values, "--runtime-exec");
    checkRuntimeArchive(runtime, executable);
    // `next.root` lies inside this folder, which is removed when the function ends, so `scratch`
    // has to outlive the use of `next` in the patches.
    const auto scratch = ScratchFolder::temporary();
    const auto next =
        unpackForSeal("--runtime", runtime, velaron::runtimeTopFolder(executable).value_or(""), scratch / "runtime");
    refuseRuntimeWithoutLaunchModules(runtime, next.root / velaron::runtimeTopFolder(executable).value_or(""));
    release["runtime"]["seal"] = next.seal;
    if (next.modeless)
        std::cerr << "UYARI: " << runtime << " dosya kipi (Unix izinleri) taşımıyor; istemciler yalnızca bin/ "
                  << "altındaki dosyaları ve lib/jspawnhelper, lib/jexec dosyalarını çalıştırılabilir yapar. Kipleri "
                  << "koruyan araçlar: Linux ya da macOS'ta \"zip -ry\", \"bsdtar -a -cf\", \"7z a -tzip\", macOS'ta "
                  << "\"ditto -c -k --keepParent\"; Python zipfile ile ZipInfo.from_file ve create_system = 3.\n";
    // Refused before patches are made, because the release has no "driver" entry to attach them
    // to.
    if (repeated.contains("--driver-previous") && !optional(values, "--driver"))
        throw ToolUsageError("--driver-previous için --driver gerekli.");
    // Patch files wait beside the output until the document is written.
    const ScratchFolder staging(outputDir / (".velaron-patches-" + velaron::uniqueTempSuffix()));
    ReleasePatches patches(ReleasePatches::Origin::CommandLine, {outputDir, staging.path(), base, Json()},
                           [](const std::string& line) { std::cout << line << "\n"; });
    addPatches(release, patches, repeated, next, values);

    Json doc = readExisting(output);
    doc["platforms"][os] = release; // replaces in place, or appends after the others
    // Signed clients refuse a document older than one they accepted, or past its "expires".
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    // Has to run before the next line, which overwrites the "published" value it compares with.
    refuseEarlierThanBefore(doc, now);
    doc["published"] = velaron::formatRfc3339Utc(now);
    doc["expires"] = velaron::formatRfc3339Utc(now + std::chrono::days(validDays));

    // Checks the merged document, now with the seal, patches and dates, before a file is put in
    // place.
    refuseUnreadable(doc, os);
    // Patches go first, so the new document does not name a patch that has yet to be put beside
    // it; if publishing them fails, the old version.json stays as it was.
    patches.publish(outputDir);
    writePublishedFile(output, doc.dump(2, ' ', false) + "\n");
    std::cout << output << " yazıldı (" << os << ").\n";
}

int runVersionManifestCommand(const std::vector<std::string>& args) {
    // Reaching the 0 means the document was written; a refusal leaves writeVersionManifest as an
    // exception, and runToolMode picks the exit code by its type. The range errors of `--rollout`
    // and `--expires-days` are plain runtime_errors, so they exit with 1 and print no usage.
    return runToolMode(args, kVersionManifestUsage, [&] {
        writeVersionManifest(args);
        return 0;
    });
}
