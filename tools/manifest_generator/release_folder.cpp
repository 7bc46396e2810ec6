/*
 * Publishes one platform's release into its folder. The key chain and the earlier releases are
 * verified first, then the document is generated in a scratch folder, given patches made from the
 * newest earlier releases, and checked as the updater would read it. One text is then signed,
 * written and laid out for upload, so nothing may change it after it is dumped. Refusals are
 * thrown, and the checks and the signing come before the first file is put in its published place.
 */
#include "release_folder.h"

#include "core/durable.h"
#include "core/errors.h"
#include "core/release/key_statement.h"
#include "core/release/manifest.h"
#include "folder_key_chain.h"
#include "minisign_signing.h"
#include "published_file.h"
#include "release_history.h"
#include "release_options.h"
#include "release_patches.h"
#include "release_site.h"
#include "scratch_folder.h"
#include "tool_options.h"
#include "version_manifest_command.h"

#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>

namespace {

using velaron::Json;
namespace fs = std::filesystem;

// The generator reports its own output file, which here is only a step.
void writeQuietly(const std::vector<std::string>& args) {
    // The buffer lives only in this call, so std::cout must get its own back on the normal path
    // and on a throw alike; otherwise it would go on writing into a destroyed object.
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
    // The pointer leads into the release's own document, so it holds only while that release stays
    // in place and unchanged.
    const auto& platforms = release.document.at("platforms");
    if (!platforms.contains(os) || !platforms.at(os).contains(component))
        return nullptr;
    return &platforms.at(os).at(component);
}

// What the earlier releases patched from hold of `component`, newest first.
std::vector<EarlierContent> earlierContents(const std::vector<const EarlierRelease*>& sources, const std::string& os,
                                            const std::string& component) {
    // A release without this component is passed over, so the list can be shorter than `sources`.
    // The files are known to exist, because readVerifiedHistory has already found and hashed each
    // app, runtime and driver.
    std::vector<EarlierContent> contents;
    for (const auto* release : sources)
        if (const Json* earlier = componentOf(*release, os, component))
            contents.push_back(
                {release->name, fileForUrl(release->folder, earlier->at("url").get<std::string>()),
                 earlier->at("sha256").get<std::string>(),
                 earlier->contains("seal") ? std::optional(earlier->at("seal").get<std::string>()) : std::nullopt});
    return contents;
}

// A link would publish whatever it points to, outside the folder that is uploaded.
void refuseLinkedFiles(const ReleaseOptions& options) {
    for (const auto& [option, relative] : options.componentFiles)
        if (!freeOfLinks(options.folder(), relative))
            throw std::runtime_error(option + " \"" + relative.string() +
                                     "\" bir bağlantı ya da bağlantı olan bir dizinin altında; " + options.current +
                                     " sürümünün dosyaları o dizinde gerçek dosyalar olmalı.");
}

// Signs the document where it waits, and accepts the signature only from a key of the newest statement: one the
// computers no longer trust would make every computer refuse the release and start offline.
std::string signStaged(const ReleaseOptions& options, const fs::path& staged, const FolderKeyChain& chain) {
    // minisign leaves its signature beside the staged file, under the same name with ".minisig"
    // added, and it is read back from there.
    if (runMinisign(*options.signKey, staged) != 0)
        throw std::runtime_error("minisign imzalayamadı; hiçbir dosya yazılmadı.");
    const std::string signature = readWholeFile(staged.string() + ".minisig");
    const auto& newest = chain.newest();
    try {
        // Only the newest set counts here, unlike for earlier releases, which are held to the set
        // of their own time. A signature by a retired key is correct in itself and is still
        // refused.
        velaron::verifyMinisign(readWholeFile(staged), signature, newest.keys);
        return signature;
    } catch (const velaron::UpdaterException& e) {
        // An empty text means the newest set is the one given with --key, so there is no statement
        // to name in the message.
        if (newest.text.empty())
            throw std::runtime_error("Yeni imza --key anahtarlarıyla doğrulanmadı (" + e.message() +
                                     "); bu anahtarla imzalanan sürüm sonraki yayımları durdurur. Hiçbir dosya "
                                     "yazılmadı.");
        std::string signer = "?";
        // The signer is read only to name it in the message; if even that fails, "?" stands in and
        // the refusal is still the one reported.
        try {
            signer = velaron::keyIdText(velaron::minisignSignerOf(signature));
        } catch (const velaron::UpdaterException&) {
        }
        throw std::runtime_error("İmza anahtarı " + signer + " en yeni anahtar beyanında (" + newest.statement +
                                 ", anahtar sürümü " + std::to_string(newest.version) +
                                 ") yok; o beyanı alan bilgisayarlar bu imzayı reddeder. Beyanın anahtarlarından "
                                 "biriyle imzalayın: " +
                                 velaron::keyIdsText(newest.keys) + ". Hiçbir dosya yazılmadı.");
    }
}

void sayHistory(const std::vector<EarlierRelease>& history, const FolderKeyChain& chain) {
    if (chain.sets().size() > 1)
        std::cout << "Anahtar zinciri: " << keySetText(chain.newest()) << ".\n";
    std::cout << history.size() << " önceki sürüm doğrulandı";
    // The address comparison finds the first element, which gets ": " where the others get ", ".
    // With no history the line is just "0 önceki sürüm doğrulandı."
    for (const auto& release : history)
        std::cout << (&release == &history.front() ? ": " : ", ") << release.name;
    std::cout << ".\n";
}

void publish(const ReleaseOptions& options) {
    const auto keys = parseKeyOptions(options.keys);
    const fs::path folder = options.folder();
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        throw std::runtime_error("Sürüm dizini yok: " + folder.string());
    if (options.os.empty() || options.base.empty() || options.app.empty() || options.runtime.empty())
        throw ToolUsageError("--os, --base-url, --app ve --runtime seçenekleri gerekli.");
    refuseLinkedFiles(options);

    // The history is judged against this chain, so the chain must be complete before any release
    // is read; one release that fails stops the publishing here.
    const FolderKeyChain chain(options.releases, keys, options.keysVersion);
    const auto history = readVerifiedHistory(options.releases, options.current, chain);
    sayHistory(history, chain);

    const ScratchFolder staging(folder / (".velaron-release-" + velaron::uniqueTempSuffix()));
    const fs::path document = folder / "version.json";
    const fs::path draft = staging / "version.json";
    Json before;
    if (fs::exists(document, ec)) {
        // The generator keeps the other platforms of the file it writes over.
        fs::copy_file(document, draft);
        // Keeps this platform's entry as it was before the run, for ReleasePatches. An existing
        // document that cannot be parsed counts as having none.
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
    // From here the document lives in memory. The draft's path is used again further down, for the
    // final text that is signed.
    Json doc = Json::parse(readWholeFile(draft));
    fs::remove(draft);

    std::vector<const EarlierRelease*> sources;
    // The history is sorted newest first, so this takes the most recent ones: with five releases
    // and a limit of three, the two oldest are left out. The pointers stay good because `history`
    // is const.
    for (std::size_t i = 0; i < history.size() && i < options.fromLast; ++i)
        sources.push_back(&history[i]);
    ReleasePatches patches(ReleasePatches::Origin::History, {folder, staging.path(), options.base, before},
                           [](const std::string& line) { std::cout << line << "\n"; });
    // A reference into `doc`, so the patch lists added below end up in the text that is written. A
    // component without patches gets no "patches" field at all.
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
    // Strictly earlier only: a document from the same second as the newest earlier release passes.
    if (!history.empty() && published && *published < history.front().published)
        throw std::runtime_error("Önceki sürüm \"" + history.front().name +
                                 "\" bu belgeden daha sonra yayımlanmış; istemciler bu belgeyi reddeder. "
                                 "Bilgisayarın saatini denetleyin.");
    // Checked after the patches are added, so that the finished document is tested and not just
    // the generator's draft.
    try {
        velaron::VersionManifest::fromJson(doc).releaseFor(options.os);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Üretilen version.json güncelleyici tarafından reddedilir: ") + e.what());
    }
    const std::string text = doc.dump(2, ' ', false) + "\n";

    // Leaves before signing and before patches.publish, so a dry run shows the names, the sizes
    // and the text without putting any of them in place.
    if (options.dryRun) {
        for (const auto& patch : patches.staged())
            std::cout << "Yazılacak: " << (folder / patch.name).string() << " (" << patch.size << " bayt"
                      << (patch.reused ? ", zaten var" : "") << ")\n";
        std::cout << "Yazılacak: " << document.string() << "\n" << text;
        return;
    }
    // Signed before anything is written: a refused key leaves the folder as it was.
    std::optional<std::string> signature;
    if (options.signKey) {
        writePublishedFile(draft, text);
        signature = signStaged(options, draft, chain);
    }
    // Patches go first, so that a version.json in the folder does not name patches that are yet to
    // be written. The signature follows the document it belongs to.
    patches.publish(folder);
    writePublishedFile(document, text);
    if (signature)
        writePublishedFile(document.string() + ".minisig", *signature);
    else // the old signature is of the old text; left there, it would be uploaded beside a document it does not fit
        fs::remove(document.string() + ".minisig", ec);
    // Makes the removal of an old signature durable too, not only the files written.
    velaron::syncDirectory(folder);
    std::cout << document.string() << " yazıldı (" << options.os << ", " << patches.staged().size() << " yama).\n";
    if (!signature) {
        std::cout << "İmzalayın: minisign -Sm " << document.string() << "\n"
                  << "Sonra yükleme dizinine koyun: cp " << document.string() << " " << document.string() << ".minisig "
                  << options.releases.string() << "/ (ya da --sign ile yayımlayın)\n";
        return;
    }
    std::cout << document.string() << ".minisig yazıldı (anahtar "
              << velaron::keyIdText(velaron::minisignSignerOf(*signature)) << ").\n";
    // Reached only with a signature, since the upload folder holds the signature beside the
    // document.
    for (const auto& top : layOutForUpload(options, doc, text, *signature, chain))
        std::cout << "Yüklenecek dizin: " << top.string() << " (version.json, imzası, anahtar beyanları ve "
                  << options.current << "/ dosyaları; her yansıya olduğu gibi kopyalayın).\n";
}

} // namespace

bool isReleaseFolderMode(const std::vector<std::string>& args) {
    for (const auto& a : args)
        if (a == "--release")
            return true;
    return false;
}

int runReleaseFolder(const std::vector<std::string>& args) {
    // publish reports every refusal by throwing, so 0 is returned only when the release was
    // written or shown.
    return runToolMode(args, kReleaseUsage, [&] {
        publish(parseReleaseOptions(args));
        return 0;
    });
}
