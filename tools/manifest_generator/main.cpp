// velaron-manifest: writes the release description version.json from the component files.
// The updater only reads version.json; this is the program that publishes it.
#include "core/digest.h"
#include "core/errors.h"
#include "core/install/runtime_archive.h"
#include "core/install/tree_stream.h"
#include "core/install/zip_directory.h"
#include "core/install/zstd_patch.h"
#include "core/release/manifest.h"
#include "core/release/release_freshness.h"
#include "core/runtime_staging.h"
#include "key_statement_command.h"
#include "mirror_check.h"
#include "patch_maker.h"
#include "release_folder.h"
#include "runtime_tree.h"
#include "tool_options.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using velaron::Json;

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const char* const kUsage =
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

std::map<std::string, std::string> parseArguments(const std::vector<std::string>& args, bool& manifestMode,
                                                  Repeated& repeated) {
    std::map<std::string, std::string> values;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--version-manifest") {
            manifestMode = true;
        } else if (std::find(kValueOptions.begin(), kValueOptions.end(), a) != kValueOptions.end()) {
            if (i + 1 >= args.size())
                throw UsageError(a + " için bir değer gerekiyor.");
            values[a] = args[++i];
        } else if (std::find(kRepeatedOptions.begin(), kRepeatedOptions.end(), a) != kRepeatedOptions.end()) {
            if (i + 1 >= args.size())
                throw UsageError(a + " için bir değer gerekiyor.");
            repeated[a].push_back(args[++i]);
        } else {
            throw UsageError("Bilinmeyen seçenek: " + a);
        }
    }
    return values;
}

std::string required(const std::map<std::string, std::string>& values, const std::string& key) {
    const auto it = values.find(key);
    if (it == values.end() || it->second.empty())
        throw UsageError(key + " seçeneği gerekli.");
    return it->second;
}

std::optional<std::string> optional(const std::map<std::string, std::string>& values, const std::string& key) {
    const auto it = values.find(key);
    return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
}

std::string baseName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

Json artifact(const std::optional<std::string>& id, const std::string& url, const std::string& file,
              const char* pathKey, const std::string& installPath) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        throw InputError("Dosya bulunamadı: " + file);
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
        throw InputError(std::string("--runtime ") + e.what());
    }
    std::string wanted = executable; // the updater reads "\\" as "/" too
    std::replace(wanted.begin(), wanted.end(), '\\', '/');
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const velaron::ZipEntry& entry) {
        return entry.name == wanted || entry.name == wanted + "/";
    });
    if (found == entries.end()) {
        std::string similar;
        const std::string baseName = "/" + std::filesystem::path(wanted).filename().string();
        for (const auto& entry : entries)
            if (!entry.isDirectory && entry.name.ends_with(baseName))
                similar += (similar.empty() ? "" : ", ") + entry.name;
        throw InputError("--runtime-exec \"" + executable + "\" çalışma ortamı arşivinde yok (" + archive + ")." +
                         (similar.empty() ? "" : " Arşivdeki benzer dosyalar: " + similar + "."));
    }
    if (found->isDirectory)
        throw InputError("--runtime-exec \"" + executable + "\" çalışma ortamı arşivinde bir dizin, dosya değil (" +
                         archive + ").");
    if (found->uncompressedSize == 0)
        throw InputError("--runtime-exec \"" + executable + "\" çalışma ortamı arşivinde boş bir dosya (" + archive +
                         ").");
    // Clients refuse what their archive rules refuse (names, types, links leaving the top folder) before unpacking.
    try {
        velaron::planRuntimeArchive(archive, velaron::runtimeTopFolder(wanted).value_or(""));
    } catch (const velaron::UpdaterException& e) {
        throw InputError("--runtime " + archive + " istemcilerce reddedilir: " + e.message());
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
    if (error != std::errc() || end != text->data() + text->size() || days < 1 || days > kMaxExpiresDays)
        throw InputError("--expires-days 1 ile 366 arasında bir gün sayısı olmalı (bulunan: \"" + *text + "\").");
    return days;
}

std::optional<int> rolloutShare(const std::map<std::string, std::string>& values) {
    const auto text = optional(values, "--rollout");
    if (!text)
        return std::nullopt;
    int share = -1;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), share);
    if (error != std::errc() || end != text->data() + text->size() || share < 0 || share > 100)
        throw InputError("--rollout 0 ile 100 arasında bir yüzde olmalı (bulunan: \"" + *text + "\").");
    return share;
}

// Clients that accepted the earlier document would take this one for a rollback and refuse it: a wrong clock
// here must not shut every client out.
void refuseEarlierThanBefore(const Json& existing, velaron::UtcTime now) {
    const auto before = existing.find("published");
    if (before == existing.end() || !before->is_string())
        return;
    const auto time = velaron::parseRfc3339Utc(before->get<std::string>());
    if (time && *time > now)
        throw InputError("Mevcut version.json daha sonraki bir zamanda yayımlanmış (\"published\": " +
                         velaron::formatRfc3339Utc(*time) + ", şimdi " + velaron::formatRfc3339Utc(now) +
                         "); daha eski zamanlı bir belgeyi istemciler reddeder. Bilgisayarın saatini denetleyin.");
}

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
    try {
        doc = Json::parse(text.str());
    } catch (const std::exception& e) {
        throw InputError(output.string() + " geçerli bir JSON değil: " + e.what());
    }
    if (!doc.is_object())
        throw InputError(output.string() + " bir JSON nesnesi değil.");
    if (!doc.contains("platforms") || doc["platforms"].is_null())
        doc["platforms"] = Json::object();
    if (!doc["platforms"].is_object())
        throw InputError(output.string() + " içindeki platforms bir nesne değil.");
    return doc;
}

void writeWholeFile(const std::filesystem::path& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out)
        throw InputError("Yazılamadı: " + file.string());
}

// Written beside the target and renamed over it, so a reader never sees half a file.
void writeAtomically(const std::filesystem::path& output, const std::string& text) {
    const auto temporary = output.string() + "." + std::to_string(::getpid()) + ".part";
    writeWholeFile(temporary, text + "\n");
    std::error_code ec;
    std::filesystem::rename(temporary, output, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        throw InputError("Yazılamadı: " + output.string() + " (" + ec.message() + ")");
    }
}

// Writes `patch` beside the output as `name` and returns its entry.
Json writePatch(const std::string& name, const std::string& patch, const std::string& from, const std::string& base,
                const std::filesystem::path& outputDir) {
    const auto patchFile = outputDir / name;
    writeWholeFile(patchFile, patch);
    Json entry = Json::object();
    entry["from"] = from;
    entry["url"] = joinUrl(base, name);
    entry["size"] = static_cast<std::int64_t>(patch.size());
    entry["sha256"] = velaron::sha256File(patchFile);
    return entry;
}

void refuseRepeatedFrom(const Json& patches, const std::string& from, const std::string& option,
                        const std::string& previous) {
    for (const auto& entry : patches)
        if (entry["from"] == from)
            throw InputError(option + " " + previous + " aynı önceki sürüm ikinci kez verildi.");
}

// Patches from each previous version of `next`, written beside the output as "<name>.<12 digits of from>.zst",
// each applied once here and compared with `next` before its entry is made.
Json filePatches(const std::string& option, const std::vector<std::string>& previousFiles, const std::string& next,
                 const std::string& base, const std::filesystem::path& outputDir) {
    Json patches = Json::array();
    const std::string nextDigest = velaron::sha256File(next);
    const std::string nextContent = readWholeFile(next);
    for (const auto& previous : previousFiles) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(previous, ec))
            throw InputError(option + " dosyası bulunamadı: " + previous);
        const std::string from = velaron::sha256File(previous);
        if (from == nextDigest)
            throw InputError(option + " " + previous + " yeni dosyayla aynı; yamaya gerek yok.");
        refuseRepeatedFrom(patches, from, option, previous);
        const std::string name = baseName(next) + "." + from.substr(0, 12) + ".zst";
        const auto patchFile = outputDir / name;
        std::string patch;
        try {
            patch = makeZstdPatch(readWholeFile(previous), nextContent);
        } catch (const std::exception& e) {
            throw InputError(option + " " + previous + " için yama yapılamadı: " + e.what());
        }
        Json entry = writePatch(name, patch, from, base, outputDir);
        const auto check = patchFile.string() + ".check";
        try {
            velaron::applyZstdPatch(previous, patchFile, check);
        } catch (const velaron::PatchError& e) {
            std::filesystem::remove(check, ec);
            throw InputError(name + " denemede uygulanamadı: " + e.what());
        }
        const bool same = velaron::sha256File(check) == nextDigest;
        std::filesystem::remove(check, ec);
        if (!same)
            throw InputError(name + " denemede " + next + " dosyasını vermedi.");
        patches.push_back(entry);
        std::cout << name << " yazıldı (" << patch.size() << " bayt, tam dosya " << nextContent.size() << " bayt).\n";
    }
    return patches;
}

// A scratch folder for unpacked runtimes, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velaron-manifest-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw InputError("Geçici dizin oluşturulamadı: " + pattern);
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

UnpackedRuntime unpackForSeal(const std::string& option, const std::string& archive, const std::string& top,
                              const std::filesystem::path& into) {
    std::filesystem::create_directory(into);
    try {
        return unpackRuntime(archive, top, into);
    } catch (const std::exception& e) {
        throw InputError(option + " " + archive + " açılıp mühürlenemedi: " + e.what());
    }
}

// Applies `patchFile` to `previousStream` as a client does, into a tree of its own, and compares the
// result's seal with `seal`.
void checkRuntimePatch(const std::string& previousStream, const std::filesystem::path& patchFile,
                       const std::string& top, const std::string& seal, const ScratchFolder& scratch,
                       const std::string& name) {
    const auto baseFile = scratch / "base.stream";
    writeWholeFile(baseFile, previousStream);
    const auto tree = scratch / "check";
    std::filesystem::remove_all(tree);
    std::filesystem::create_directory(tree);
    std::string got;
    try {
        velaron::TreeStreamWriter writer(tree, top);
        velaron::applyZstdPatch(baseFile, patchFile,
                                [&](const char* data, std::size_t size) { writer.write(data, size); });
        got = velaron::sealOf(velaron::sealText(velaron::describeFiles(tree, writer.finish())));
    } catch (const std::exception& e) {
        throw InputError(name + " denemede uygulanamadı: " + e.what());
    }
    std::filesystem::remove_all(tree);
    std::filesystem::remove(baseFile);
    if (got != seal)
        throw InputError(name + " denemede yeni çalışma ortamını vermedi (mühür " + got + ", beklenen " + seal + ").");
}

// The runtime's seal, and patches from each previous runtime archive: the stream of the previous tree is the
// prefix, the new tree's stream the content.
Json runtimePatches(const std::vector<std::string>& previousArchives, const UnpackedRuntime& next,
                    const std::string& runtime, const std::string& executable, const std::string& base,
                    const std::filesystem::path& outputDir, const ScratchFolder& scratch) {
    const std::string option = "--runtime-previous";
    const std::string top = velaron::runtimeTopFolder(executable).value_or("");
    Json patches = Json::array();
    const std::string nextStream = treeStream(next);
    for (std::size_t i = 0; i < previousArchives.size(); ++i) {
        const auto& previous = previousArchives[i];
        std::error_code ec;
        if (!std::filesystem::is_regular_file(previous, ec))
            throw InputError(option + " dosyası bulunamadı: " + previous);
        checkRuntimeArchive(previous, executable);
        const auto old = unpackForSeal(option, previous, top, scratch / ("previous-" + std::to_string(i)));
        if (old.seal == next.seal)
            throw InputError(option + " " + previous + " yeni çalışma ortamıyla aynı; yamaya gerek yok.");
        refuseRepeatedFrom(patches, old.seal, option, previous);
        const std::string name = baseName(runtime) + "." + old.seal.substr(0, 12) + ".zst";
        const std::string oldStream = treeStream(old);
        std::string patch;
        try {
            patch = makeZstdPatch(oldStream, nextStream);
        } catch (const std::exception& e) {
            throw InputError(option + " " + previous + " için yama yapılamadı: " + e.what());
        }
        Json entry = writePatch(name, patch, old.seal, base, outputDir);
        checkRuntimePatch(oldStream, outputDir / name, top, next.seal, scratch, name);
        std::filesystem::remove_all(old.root);
        patches.push_back(entry);
        std::cout << name << " yazıldı (" << patch.size() << " bayt, tam arşiv " << std::filesystem::file_size(runtime)
                  << " bayt).\n";
    }
    return patches;
}

// The updater's own reader decides whether this is a release it would accept.
void refuseUnreadable(const Json& doc, const std::string& os) {
    try {
        const auto manifest = velaron::VersionManifest::fromJson(doc);
        manifest.releaseFor(os);
    } catch (const velaron::ManifestFormatException& e) {
        throw InputError(std::string("Üretilen version.json güncelleyici tarafından reddedilir: ") + e.what());
    }
}

int run(const std::vector<std::string>& args) {
    bool manifestMode = false;
    Repeated repeated;
    const auto values = parseArguments(args, manifestMode, repeated);
    if (!manifestMode)
        throw UsageError("--version-manifest seçeneği gerekli.");

    const std::string os = required(values, "--os");
    const std::string base = required(values, "--base-url");
    if (base.rfind("https://", 0) != 0 || base.size() <= 8)
        throw InputError("--base-url bir https adresi olmalı (bulunan: \"" + base + "\").");
    const std::string app = required(values, "--app");
    const std::string runtime = required(values, "--runtime");
    const std::string output = required(values, "--output");
    const auto validDays = expiresDays(values);
    const auto share = rolloutShare(values);

    Json release = Json::object();
    release["app"] = artifact(optional(values, "--app-id"),
                              joinUrl(base, optional(values, "--app-url-path").value_or(baseName(app))), app, "file",
                              optional(values, "--app-file").value_or(baseName(app)));
    release["runtime"] = artifact(optional(values, "--runtime-id"),
                                  joinUrl(base, optional(values, "--runtime-url-path").value_or(baseName(runtime))),
                                  runtime, "executable", required(values, "--runtime-exec"));
    if (const auto driver = optional(values, "--driver")) {
        release["driver"] = artifact(optional(values, "--driver-id"),
                                     joinUrl(base, optional(values, "--driver-url-path").value_or(baseName(*driver))),
                                     *driver, "file", optional(values, "--driver-file").value_or(baseName(*driver)));
    }
    if (share)
        release["rollout"] = *share;

    // The components as given are checked before the slow work on them.
    Json draft = Json::object();
    draft["schemaVersion"] = 1;
    draft["platforms"][os] = release;
    refuseUnreadable(draft, os);
    const auto outputDir = std::filesystem::absolute(output).parent_path();
    // Clients seal the tree they unpack; the seal lets them prove a patched tree is the same.
    const std::string executable = required(values, "--runtime-exec");
    checkRuntimeArchive(runtime, executable);
    ScratchFolder scratch;
    const auto next =
        unpackForSeal("--runtime", runtime, velaron::runtimeTopFolder(executable).value_or(""), scratch / "runtime");
    release["runtime"]["seal"] = next.seal;
    if (next.modeless)
        std::cerr << "UYARI: " << runtime << " dosya kipi (Unix izinleri) taşımıyor; istemciler yalnızca bin/ "
                  << "altındaki dosyaları ve lib/jspawnhelper, lib/jexec dosyalarını çalıştırılabilir yapar. Kipleri "
                  << "koruyan araçlar: Linux ya da macOS'ta \"zip -ry\", \"bsdtar -a -cf\", \"7z a -tzip\", macOS'ta "
                  << "\"ditto -c -k --keepParent\"; Python zipfile ile ZipInfo.from_file ve create_system = 3.\n";
    if (const auto previous = repeated.find("--runtime-previous"); previous != repeated.end())
        release["runtime"]["patches"] =
            runtimePatches(previous->second, next, runtime, executable, base, outputDir, scratch);
    if (const auto previous = repeated.find("--app-previous"); previous != repeated.end())
        release["app"]["patches"] = filePatches(previous->first, previous->second, app, base, outputDir);
    if (const auto previous = repeated.find("--driver-previous"); previous != repeated.end()) {
        const auto driver = optional(values, "--driver");
        if (!driver)
            throw UsageError("--driver-previous için --driver gerekli.");
        release["driver"]["patches"] = filePatches(previous->first, previous->second, *driver, base, outputDir);
    }

    Json doc = readExisting(output);
    doc["platforms"][os] = release; // replaces in place, or appends after the others
    // Signed clients refuse a document older than one they accepted, or past its "expires".
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    refuseEarlierThanBefore(doc, now);
    doc["published"] = velaron::formatRfc3339Utc(now);
    doc["expires"] = velaron::formatRfc3339Utc(now + std::chrono::days(validDays));

    refuseUnreadable(doc, os);
    writeAtomically(output, doc.dump(2, ' ', false));
    std::cout << output << " yazıldı (" << os << ").\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::cerr << kUsage;
        return args.empty() ? 2 : 0;
    }
    if (std::find(args.begin(), args.end(), "--key-statement") != args.end())
        return runKeyStatementCommand(args, std::cout, std::cerr);
    if (isReleaseFolderMode(args))
        return runReleaseFolder(args, [](const std::vector<std::string>& manifestArgs) { run(manifestArgs); });
    if (isMirrorCheckMode(args))
        return runMirrorCheck(args);
    try {
        return run(args);
    } catch (const UsageError& e) {
        std::cerr << "HATA: " << e.what() << "\n\n" << kUsage;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "HATA: " << e.what() << "\n";
        return 1;
    }
}
