// velaron-manifest: writes the release description version.json from the component files.
// The updater only reads version.json; this is the program that publishes it.
#include "core/digest.h"
#include "core/errors.h"
#include "core/install/zip_directory.h"
#include "core/release/manifest.h"
#include "core/release/release_freshness.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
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
    "         [--rollout YÜZDE] [--expires-days GÜN] --output version.json\n"
    "--output dosyası varsa okunur ve yalnız verilen --os girdisi güncellenir; diğerleri sırasıyla korunur.\n"
    "\"published\" her yazımda şimdiki zamandır (UTC); --expires-days ile \"expires\" o kadar gün sonrasıdır.\n"
    "--rollout ile sürüm bilgisayarların yalnız o yüzdesine sunulur (0-100; verilmezse hepsine).\n"
    "Ardından imzalayın: minisign -Sm version.json\n";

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

std::map<std::string, std::string> parseArguments(const std::vector<std::string>& args, bool& manifestMode) {
    std::map<std::string, std::string> values;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--version-manifest") {
            manifestMode = true;
        } else if (std::find(kValueOptions.begin(), kValueOptions.end(), a) != kValueOptions.end()) {
            if (i + 1 >= args.size())
                throw UsageError(a + " için bir değer gerekiyor.");
            values[a] = args[++i];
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

std::string joinUrl(std::string base, std::string path) {
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    while (!path.empty() && path.front() == '/')
        path.erase(0, 1);
    return base + "/" + path;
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
}

std::optional<int> expiresDays(const std::map<std::string, std::string>& values) {
    const auto text = optional(values, "--expires-days");
    if (!text)
        return std::nullopt;
    int days = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), days);
    // Ten years is already far past any sensible release lifetime.
    if (error != std::errc() || end != text->data() + text->size() || days < 1 || days > 3650)
        throw InputError("--expires-days 1 ile 3650 arasında bir gün sayısı olmalı (bulunan: \"" + *text + "\").");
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

// Written beside the target and renamed over it, so a reader never sees half a file.
void writeAtomically(const std::filesystem::path& output, const std::string& text) {
    const auto temporary = output.string() + "." + std::to_string(::getpid()) + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text << "\n";
        if (!out)
            throw InputError("Yazılamadı: " + temporary);
    }
    std::error_code ec;
    std::filesystem::rename(temporary, output, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        throw InputError("Yazılamadı: " + output.string() + " (" + ec.message() + ")");
    }
}

int run(const std::vector<std::string>& args) {
    bool manifestMode = false;
    const auto values = parseArguments(args, manifestMode);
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

    Json doc = readExisting(output);
    doc["platforms"][os] = release; // replaces in place, or appends after the others
    // Signed clients refuse a document older than one they accepted, or past its "expires".
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    refuseEarlierThanBefore(doc, now);
    doc["published"] = velaron::formatRfc3339Utc(now);
    if (validDays)
        doc["expires"] = velaron::formatRfc3339Utc(now + std::chrono::days(*validDays));
    else
        doc.erase("expires"); // an old limit would no longer describe this document

    // The updater's own reader decides whether this is a release it would accept.
    try {
        const auto manifest = velaron::VersionManifest::fromJson(doc);
        manifest.releaseFor(os);
    } catch (const velaron::ManifestFormatException& e) {
        throw InputError(std::string("Üretilen version.json güncelleyici tarafından reddedilir: ") + e.what());
    }
    checkRuntimeArchive(runtime, required(values, "--runtime-exec"));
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
