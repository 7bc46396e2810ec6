#include "release_folder.h"

#include "core/durable.h"
#include "core/errors.h"
#include "core/release/manifest.h"
#include "published_file.h"
#include "release_history.h"
#include "release_patches.h"
#include "scratch_folder.h"
#include "tool_options.h"
#include "version_manifest_command.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

extern char** environ;

namespace {

using velaron::Json;
namespace fs = std::filesystem;

const char* const kUsage =
    "Kullanım: velaron-manifest --release SÜRÜMLER_DİZİNİ --current AD --key RW... [--key RW...] \\\n"
    "         --os ANAHTAR --base-url https://... --app DOSYA --runtime ZIP --runtime-exec GÖRELİ_JAVA_YOLU \\\n"
    "         [--driver DOSYA] [bileşen seçenekleri: --app-id, --app-file, --runtime-id, --driver-id, ...] \\\n"
    "         [--patch-from-last K] [--sign GİZLİ_ANAHTAR_DOSYASI] [--dry-run]\n"
    "--app, --runtime ve --driver AD dizininin içindeki yollardır. Önceki her sürümün version.json imzası ve\n"
    "dosyaları --key anahtarlarıyla doğrulanır (süreleri dolmuş olabilir); son K sürümden (varsayılan 5) yama\n"
    "yapılır, tam dosyanın 7/8'inden küçük olmayan yama yazılmaz. --sign verilmezse imza komutu yazdırılır.\n";

struct ReleaseOptions {
    fs::path releases;
    std::string current;
    std::vector<std::string> keys;
    std::size_t fromLast = 5;
    std::optional<std::string> signKey;
    bool dryRun = false;
    std::vector<std::string> componentOptions; // for the generator, paths made to point into the release
    std::string os, base, app, runtime, runtimeExec;
    std::optional<std::string> driver;
};

// A component file named by its place inside the release's folder.
std::string insideRelease(const ReleaseOptions& options, const std::string& option, const std::string& value) {
    const fs::path path(value);
    for (const auto& part : path)
        if (part == "..")
            throw ToolUsageError(option + " \"" + value + "\" " + options.current + " dizininin içinde olmalı.");
    if (path.is_absolute() || value.empty())
        throw ToolUsageError(option + " \"" + value + "\" " + options.current + " dizinine göre bir yol olmalı.");
    return (options.releases / options.current / path).string();
}

ReleaseOptions parseOptions(const std::vector<std::string>& args) {
    ReleaseOptions options;
    std::vector<std::pair<std::string, std::string>> components;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--dry-run") {
            options.dryRun = true;
            continue;
        }
        if (a == "--version-manifest")
            continue;
        if (!a.starts_with("--"))
            throw ToolUsageError("Beklenmeyen değer: " + a);
        if (i + 1 >= args.size())
            throw ToolUsageError(a + " için bir değer gerekiyor.");
        const std::string& value = args[++i];
        if (a == "--release") {
            options.releases = value;
        } else if (a == "--current") {
            options.current = value;
        } else if (a == "--key") {
            options.keys.push_back(value);
        } else if (a == "--sign") {
            options.signKey = value;
        } else if (a == "--patch-from-last") {
            std::size_t k = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), k);
            if (error != std::errc() || end != value.data() + value.size() || k > 1000)
                throw ToolUsageError("--patch-from-last bir sayı olmalı (bulunan: \"" + value + "\").");
            options.fromLast = k;
        } else if (a == "--output" || a.ends_with("-previous")) {
            throw ToolUsageError(a + " --release ile verilmez: version.json " +
                                 "sürümün dizinine yazılır, yamalar önceki sürümlerden yapılır.");
        } else {
            components.emplace_back(a, value);
        }
    }
    if (options.releases.empty())
        throw ToolUsageError("--release seçeneği gerekli.");
    if (options.current.empty() || options.current.find('/') != std::string::npos || options.current == "." ||
        options.current == "..")
        throw ToolUsageError("--current sürümler dizinindeki bir alt dizinin adı olmalı.");
    // Files are published where they stand in the release's folder, unless an address path is given.
    std::set<std::string> given;
    for (const auto& component : components)
        given.insert(component.first);
    for (const char* option : {"--app", "--runtime", "--driver"})
        for (const auto& [name, value] : std::vector(components))
            if (name == option && !given.contains(std::string(option) + "-url-path"))
                components.emplace_back(std::string(option) + "-url-path", fs::path(value).generic_string());
    for (auto& [option, value] : components) {
        if (option == "--app" || option == "--runtime" || option == "--driver")
            value = insideRelease(options, option, value);
        if (option == "--os")
            options.os = value;
        else if (option == "--base-url")
            options.base = value;
        else if (option == "--app")
            options.app = value;
        else if (option == "--runtime")
            options.runtime = value;
        else if (option == "--runtime-exec")
            options.runtimeExec = value;
        else if (option == "--driver")
            options.driver = value;
        options.componentOptions.push_back(option);
        options.componentOptions.push_back(value);
    }
    return options;
}

// The generator reports its own output file, which here is only a step.
void writeQuietly(const std::vector<std::string>& args) {
    std::ostringstream discarded;
    auto* const saved = std::cout.rdbuf(discarded.rdbuf());
    try {
        writeVersionManifest(args);
    } catch (...) {
        std::cout.rdbuf(saved);
        throw;
    }
    std::cout.rdbuf(saved);
}

// This platform's component of an earlier release, or null.
const Json* componentOf(const EarlierRelease& release, const std::string& os, const std::string& component) {
    const auto& platforms = release.document.at("platforms");
    if (!platforms.contains(os) || !platforms.at(os).contains(component))
        return nullptr;
    return &platforms.at(os).at(component);
}

// What the earlier releases patched from hold of `component`, newest first.
std::vector<EarlierContent> earlierContents(const std::vector<const EarlierRelease*>& sources, const std::string& os,
                                            const std::string& component) {
    std::vector<EarlierContent> contents;
    for (const auto* release : sources)
        if (const Json* earlier = componentOf(*release, os, component))
            contents.push_back(
                {release->name, fileForUrl(release->folder, earlier->at("url").get<std::string>()),
                 earlier->at("sha256").get<std::string>(),
                 earlier->contains("seal") ? std::optional(earlier->at("seal").get<std::string>()) : std::nullopt});
    return contents;
}

// `minisign -S` on the terminal, so that it asks for the key's password itself.
int runMinisign(const std::string& keyFile, const fs::path& document) {
    std::vector<std::string> words = {"minisign", "-S", "-s", keyFile, "-m", document.string()};
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, "minisign", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("minisign başlatılamadı (PATH içinde yok mu?).");
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void sign(const ReleaseOptions& options, const fs::path& document,
          const std::vector<velaron::MinisignPublicKey>& keys) {
    if (runMinisign(*options.signKey, document) != 0)
        throw std::runtime_error("minisign imzalayamadı; version.json yazıldı, imzası yok.");
    // A signature the next run cannot verify would make this release refuse every later one.
    try {
        const auto verified =
            velaron::verifyMinisign(readWholeFile(document), readWholeFile(document.string() + ".minisig"), keys);
        std::cout << document.string() << ".minisig yazıldı (anahtar " << velaron::keyIdText(verified.keyId) << ").\n";
    } catch (const velaron::UpdaterException& e) {
        throw std::runtime_error("Yeni imza --key anahtarlarıyla doğrulanmadı (" + e.message() +
                                 "); bu anahtarla imzalanan sürüm sonraki yayımları durdurur.");
    }
}

void publish(const ReleaseOptions& options) {
    const auto keys = parseKeyOptions(options.keys);
    const fs::path folder = options.releases / options.current;
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        throw std::runtime_error("Sürüm dizini yok: " + folder.string());
    if (options.os.empty() || options.base.empty() || options.app.empty() || options.runtime.empty())
        throw ToolUsageError("--os, --base-url, --app ve --runtime seçenekleri gerekli.");

    const auto history = readVerifiedHistory(options.releases, options.current, keys);
    std::cout << history.size() << " önceki sürüm doğrulandı";
    for (const auto& release : history)
        std::cout << (&release == &history.front() ? ": " : ", ") << release.name;
    std::cout << ".\n";

    const ScratchFolder staging(folder / (".velaron-release-" + velaron::uniqueTempSuffix()));
    const fs::path document = folder / "version.json";
    const fs::path draft = staging / "version.json";
    Json before;
    if (fs::exists(document, ec)) {
        // The generator keeps the other platforms of the file it writes over.
        fs::copy_file(document, draft);
        try {
            before = Json::parse(readWholeFile(document))["platforms"][options.os];
        } catch (const std::exception&) {
            before = Json();
        }
    }
    std::vector<std::string> generatorArgs = {"--version-manifest"};
    generatorArgs.insert(generatorArgs.end(), options.componentOptions.begin(), options.componentOptions.end());
    generatorArgs.insert(generatorArgs.end(), {"--output", draft.string()});
    writeQuietly(generatorArgs);
    Json doc = Json::parse(readWholeFile(draft));
    fs::remove(draft);

    std::vector<const EarlierRelease*> sources;
    for (std::size_t i = 0; i < history.size() && i < options.fromLast; ++i)
        sources.push_back(&history[i]);
    ReleasePatches patches(ReleasePatches::Origin::History, {folder, staging.path(), options.base, before},
                           [](const std::string& line) { std::cout << line << "\n"; });
    Json& release = doc["platforms"][options.os];
    if (auto list =
            patches.forRuntime(options.runtime, options.runtimeExec, release["runtime"]["seal"].get<std::string>(),
                               earlierContents(sources, options.os, "runtime"));
        !list.empty())
        release["runtime"]["patches"] = std::move(list);
    if (auto list = patches.forFile("app", options.app, earlierContents(sources, options.os, "app")); !list.empty())
        release["app"]["patches"] = std::move(list);
    if (options.driver)
        if (auto list = patches.forFile("driver", *options.driver, earlierContents(sources, options.os, "driver"));
            !list.empty())
            release["driver"]["patches"] = std::move(list);

    // Computers that accepted the newest earlier release refuse an older document as a rollback.
    const auto published = velaron::parseRfc3339Utc(doc["published"].get<std::string>());
    if (!history.empty() && published && *published < history.front().published)
        throw std::runtime_error("Önceki sürüm \"" + history.front().name +
                                 "\" bu belgeden daha sonra yayımlanmış; istemciler bu belgeyi reddeder. "
                                 "Bilgisayarın saatini denetleyin.");
    try {
        velaron::VersionManifest::fromJson(doc).releaseFor(options.os);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Üretilen version.json güncelleyici tarafından reddedilir: ") + e.what());
    }
    const std::string text = doc.dump(2, ' ', false) + "\n";

    if (options.dryRun) {
        for (const auto& patch : patches.staged())
            std::cout << "Yazılacak: " << (folder / patch.name).string() << " (" << patch.size << " bayt"
                      << (patch.reused ? ", zaten var" : "") << ")\n";
        std::cout << "Yazılacak: " << document.string() << "\n" << text;
        return;
    }
    patches.publish(folder);
    writePublishedFile(document, text);
    // The old signature is of the old text; left there, it would be uploaded beside a document it does not fit.
    fs::remove(document.string() + ".minisig", ec);
    velaron::syncDirectory(folder);
    std::cout << document.string() << " yazıldı (" << options.os << ", " << patches.staged().size() << " yama).\n";
    if (options.signKey)
        sign(options, document, keys);
    else
        std::cout << "İmzalayın: minisign -Sm " << document.string() << "\n";
}

} // namespace

bool isReleaseFolderMode(const std::vector<std::string>& args) {
    for (const auto& a : args)
        if (a == "--release")
            return true;
    return false;
}

int runReleaseFolder(const std::vector<std::string>& args) {
    return runToolMode(args, kUsage, [&] {
        publish(parseOptions(args));
        return 0;
    });
}
