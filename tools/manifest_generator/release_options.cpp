/*
 * Turns the arguments of `--release` into a ReleaseOptions and refuses what does not fit with
 * ToolUsageError. The first loop only collects values, so options may come in any order; the
 * checks that need both the releases folder and the current name follow it. Component files are
 * then cut down to paths inside the release's folder, given a default address path, and joined
 * with that folder again for the generator. That order matters, because the default address path
 * is taken from the short form.
 */
#include "release_options.h"

#include "tool_options.h"

#include <charconv>
#include <set>

namespace fs = std::filesystem;

// The numbers in this text are copies: 1 and 5 are the initial values of `keysVersion` and
// `fromLast`, and 7/8 is the limit in ReleasePatches::worthIt. Change them together.
const char* const kReleaseUsage =
    "Kullanım: velaron-manifest --release SÜRÜMLER_DİZİNİ --current AD --key RW... [--key RW...] \\\n"
    "         [--keys-version N] --os ANAHTAR --base-url https://.../AD --app DOSYA --runtime ZIP \\\n"
    "         --runtime-exec GÖRELİ_JAVA_YOLU [--driver DOSYA] \\\n"
    "         [bileşen seçenekleri: --app-id, --app-file, --runtime-id, --driver-id, ...] \\\n"
    "         [--patch-from-last K] [--sign GİZLİ_ANAHTAR_DOSYASI] [--site DİZİN] [--dry-run]\n"
    "--app, --runtime ve --driver AD dizininin içindeki yollardır (göreli ya da o dizinin içinde mutlak).\n"
    "--key anahtar zincirinin başladığı anahtarlardır (anahtar sürümü --keys-version, varsayılan 1); sonraki\n"
    "sürümler SÜRÜMLER_DİZİNİ'ndeki release-keys-N.json beyanlarından, bilgisayarların yürüdüğü gibi okunur.\n"
    "Önceki her sürümün version.json imzası, yayımlandığı zaman geçerli anahtarlarla, dosyaları da boyut ve\n"
    "SHA-256 ile doğrulanır (süreleri dolmuş olabilir); son K sürümden (varsayılan 5) yama yapılır, tam\n"
    "dosyanın 7/8'inden küçük olmayan yama yazılmaz. --sign en yeni beyanın anahtarlarından biri olmalı;\n"
    "verilmezse imza komutu yazdırılır. İmzalı yayım SÜRÜMLER_DİZİNİ'ne de version.json ve imzasını koyar:\n"
    "bu dizin (ya da --site ile yazılan dizin) her yansıya olduğu gibi kopyalanır.\n";

namespace {

// `path` relative to `folder` when it lies inside it; none otherwise.
std::optional<fs::path> relativeInside(const fs::path& path, const fs::path& folder) {
    // Compares spelling only. With the folder /r/1.2, /r/1.2/lib/a.jar gives lib/a.jar, while
    // /r/1.3/a.jar gives ../1.3/a.jar and is refused. The folder itself gives "." and is refused
    // too.
    const auto tryWith = [&](const fs::path& p, const fs::path& f) -> std::optional<fs::path> {
        const auto relative = p.lexically_relative(f);
        if (relative.empty() || relative == "." || *relative.begin() == "..")
            return std::nullopt;
        return relative;
    };
    // The spelling is tried before links are resolved, so a path written inside the folder keeps
    // its own names even when one of them is a link.
    if (auto found = tryWith(fs::absolute(path).lexically_normal(), fs::absolute(folder).lexically_normal()))
        return found;
    // The same folder reached through a link, or by another spelling.
    std::error_code ec;
    // The weak form also accepts paths whose last parts do not exist yet, such as a site folder
    // still to be created.
    const auto realPath = fs::weakly_canonical(path, ec);
    const auto realFolder = fs::weakly_canonical(folder, ec);
    return ec ? std::nullopt : tryWith(realPath, realFolder);
}

// A component file named by its place inside the release's folder: relative to it, or absolute and inside it.
fs::path insideRelease(const ReleaseOptions& options, const std::string& option, const std::string& value) {
    fs::path path(value);
    if (value.empty())
        throw ToolUsageError(option + " \"" + value + "\" " + options.current + " dizinine göre bir yol olmalı.");
    if (path.is_absolute()) {
        const auto relative = relativeInside(path, options.folder());
        if (!relative)
            throw ToolUsageError(option + " \"" + value + "\" " +
                                 fs::absolute(options.folder()).lexically_normal().string() +
                                 " dizininin içinde olmalı.");
        path = *relative;
    }
    // Refuses any ".." part, even one that would stay inside, as in lib/../a.jar. An absolute path
    // was normalized above, so this concerns relative ones.
    for (const auto& part : path)
        if (part == "..")
            throw ToolUsageError(option + " \"" + value + "\" " + options.current + " dizininin içinde olmalı.");
    return path;
}

// The options whose values are paths inside the release's folder; other values are passed on as
// typed.
bool isComponentFile(const std::string& option) {
    return option == "--app" || option == "--runtime" || option == "--driver";
}

} // namespace

// Only --release and --current are required here. A missing --key, --os or --app is not noticed by
// this function and leaves its field empty.
ReleaseOptions parseReleaseOptions(const std::vector<std::string>& args) {
    ReleaseOptions options;
    std::vector<std::pair<std::string, std::string>> components;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The two flags without a value come before the check for a following argument, so either
        // may stand last.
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
        // Steps over the value, so the loop does not read it as an option. When an option is
        // repeated the last value stands, except for --key, which collects.
        const std::string& value = args[++i];
        if (a == "--release") {
            options.releases = value;
        } else if (a == "--current") {
            options.current = value;
        } else if (a == "--key") {
            options.keys.push_back(value);
        } else if (a == "--keys-version") {
            options.keysVersion = parseKeysVersion(value);
        } else if (a == "--sign") {
            options.signKey = value;
        } else if (a == "--site") {
            options.site = value;
        } else if (a == "--patch-from-last") {
            std::size_t k = 0;
            // The end must be the end of the value, so "5x" is refused, as are an empty value and
            // "-1". 0 and 1000 are accepted, 1001 is not.
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), k);
            if (error != std::errc() || end != value.data() + value.size() || k > 1000)
                throw ToolUsageError("--patch-from-last bir sayı olmalı (bulunan: \"" + value + "\").");
            options.fromLast = k;
        } else if (a == "--output" || a.ends_with("-previous")) {
            // Without this branch these would fall through to the component options and reach the
            // generator.
            throw ToolUsageError(a + " --release ile verilmez: version.json " +
                                 "sürümün dizinine yazılır, yamalar önceki sürümlerden yapılır.");
        } else {
            // A name unknown here is not refused; it is kept, in order, for the generator.
            components.emplace_back(a, value);
        }
    }
    if (options.releases.empty())
        throw ToolUsageError("--release seçeneği gerekli.");
    // folder() joins this name to the releases folder, so "a/b" or ".." would lead somewhere other
    // than a direct subfolder.
    if (options.current.empty() || options.current.find('/') != std::string::npos || options.current == "." ||
        options.current == "..")
        throw ToolUsageError("--current sürümler dizinindeki bir alt dizinin adı olmalı.");
    // A site inside the releases folder would be read as one more earlier release.
    if (options.site && relativeInside(*options.site, options.releases))
        throw ToolUsageError("--site \"" + options.site->string() + "\" " + options.releases.string() +
                             " dizininin dışında olmalı.");
    for (auto& [option, value] : components)
        if (isComponentFile(option)) {
            // From here to the last loop the value is the short form: with the folder /r/1.2,
            // /r/1.2/lib/a.jar becomes lib/a.jar.
            const auto relative = insideRelease(options, option, value);
            options.componentFiles.emplace_back(option, relative);
            value = relative.string();
        }
    // Files are published where they stand in the release's folder, unless an address path is given.
    std::set<std::string> given;
    // Collected before defaults are added, so an explicit --app-url-path keeps its value.
    for (const auto& component : components)
        given.insert(component.first);
    // The inner loop runs over a copy, because emplace_back on `components` may move its elements
    // and invalidate the iteration. generic_string() gives forward slashes, as an address needs.
    for (const char* option : {"--app", "--runtime", "--driver"})
        for (const auto& [name, value] : std::vector(components))
            if (name == option && !given.contains(std::string(option) + "-url-path"))
                components.emplace_back(std::string(option) + "-url-path", fs::path(value).generic_string());
    for (auto& [option, value] : components) {
        // The generator opens these files, so they get the release's folder back in front; the
        // fields filled below receive the same full path.
        if (isComponentFile(option))
            value = (options.folder() / value).string();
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
        // Name and value become neighbouring elements, as on a command line; the default address
        // paths come last.
        options.componentOptions.push_back(option);
        options.componentOptions.push_back(value);
    }
    return options;
}
