/*
 * Makes the patches that lead from earlier releases to the new one and describes each as a JSON
 * entry. Single files are patched directly and known by their SHA-256; runtimes are unpacked,
 * patched from tree stream to tree stream and known by their seal. For each source, content
 * already handled is skipped, the patch is reused or made, weighed against the full download,
 * recorded, and then applied on trial. A failed trial throws, so the list and the staged records
 * are meaningful only when the call returns.
 */
#include "release_patches.h"

#include "core/digest.h"
#include "core/install/tree_stream.h"
#include "core/install/zstd_patch.h"
#include "core/runtime_staging.h"
#include "core/state/runtime_seal.h"
#include "patch_maker.h"
#include "runtime_tree.h"
#include "tool_options.h"

#include <fstream>
#include <set>
#include <stdexcept>

namespace {

using velaron::Json;

// Closed before the check because buffered bytes may be written only then, and a full disk would
// otherwise go unnoticed.
void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    if (!out)
        throw std::runtime_error("Yazılamadı: " + file.string());
}

std::string digestOf(const std::string& bytes) {
    velaron::Sha256 digest;
    digest.update(bytes.data(), bytes.size());
    return digest.hex();
}

// "app.jar" patched from a digest starting "0123456789abcdef" gives "app.jar.0123456789ab.zst".
// The name tells the source but not the target content, so an existing file of this name proves
// nothing until reuseOr has checked it.
std::string patchName(const std::filesystem::path& next, const std::string& from) {
    return next.filename().string() + "." + from.substr(0, 12) + ".zst";
}

// This platform's component of an earlier release, or null.
const Json* componentOf(const EarlierRelease& release, const std::string& os, const std::string& component) {
    const auto& platforms = release.document.at("platforms");
    if (!platforms.contains(os) || !platforms.at(os).contains(component))
        return nullptr;
    // Points into the release's own document, so it is valid only while that release stays alive
    // and unchanged.
    return &platforms.at(os).at(component);
}

// A scratch folder removed with everything in it.
struct Scratch {
    explicit Scratch(std::filesystem::path p) : path(std::move(p)) { std::filesystem::create_directories(path); }
    // Uses the error_code overload because an exception leaving a destructor would end the
    // program; a failed removal is ignored.
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    // A copy would delete the folder while the other object still uses it.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::filesystem::path path;
};

// Applies the runtime patch to the earlier tree's stream as a client does, into a tree of its own, and returns
// the seal of what it gives.
std::string sealAfterPatch(const std::string& earlierStream, const std::filesystem::path& patchFile,
                           const std::string& top, const std::filesystem::path& scratch) {
    // Leaves "base.stream" and "check" behind; the caller removes both after each trial so that
    // the next one starts with an empty tree.
    const auto baseFile = scratch / "base.stream";
    writeBytes(baseFile, earlierStream);
    const auto tree = scratch / "check";
    std::filesystem::create_directory(tree);
    velaron::TreeStreamWriter writer(tree, top);
    velaron::applyZstdPatch(baseFile, patchFile, [&](const char* data, std::size_t size) { writer.write(data, size); });
    const auto written = writer.finish();
    return velaron::sealOf(velaron::sealText(velaron::describeFiles(tree, written)));
}

} // namespace

ReleasePatches::ReleasePatches(Place place, Say say) : place_(std::move(place)), say_(std::move(say)) {}

// Reuse needs three things to agree: the earlier document's component had the same target, it
// listed a patch from the same source, and the file on disk still has the digest listed there.
// Otherwise `make` runs, which is passed as a function because building a patch is costly.
std::string ReleasePatches::reuseOr(const std::string& component, const std::string& name, const std::string& from,
                                    const std::string& to, const std::function<std::string()>& make, bool& reused) {
    reused = false;
    const Json& before = place_.previousRelease;
    // The type check covers a current folder that had no earlier document for this platform, where
    // there is nothing to reuse.
    if (before.is_object() && before.contains(component)) {
        const Json& entry = before.at(component);
        // A runtime is compared by the seal of its tree, not by its archive's digest, so an
        // archive packed again under the same name with the same content can keep its patches.
        const bool sameTo = component == "runtime" ? entry.value("seal", "") == to : entry.value("sha256", "") == to;
        const auto existing = place_.currentFolder / name;
        std::error_code ec;
        if (sameTo && entry.contains("patches") && std::filesystem::is_regular_file(existing, ec))
            for (const auto& patch : entry.at("patches"))
                if (patch.value("from", "") == from && patch.value("sha256", "") == velaron::sha256File(existing)) {
                    reused = true;
                    return readWholeFile(existing);
                }
    }
    return make();
}

bool ReleasePatches::worthIt(const std::string& name, std::size_t patchSize, std::int64_t fullSize,
                             const std::string& release) {
    // Multiplied out to stay in whole numbers: for a full size of 800 bytes the limit is 5600, so
    // a patch of 699 bytes (5592) is kept and one of 700 (5600) is dropped.
    if (static_cast<std::int64_t>(patchSize) * 8 < fullSize * 7)
        return true;
    say_(name + " yazılmadı: yama " + std::to_string(patchSize) + " bayt, tam dosyanın (" + std::to_string(fullSize) +
         " bayt) 7/8'inden küçük değil (" + release + " sürümünden).");
    return false;
}

Json ReleasePatches::list(const std::string& name, const std::string& patch, const std::string& from, bool reused) {
    // A reused patch already lies in the current folder and is not written again, but it is still
    // recorded as staged.
    if (!reused)
        writeBytes(place_.staging / name, patch);
    staged_.push_back({name, static_cast<std::int64_t>(patch.size()), reused});
    Json entry = Json::object();
    entry["from"] = from;
    entry["url"] = joinUrl(place_.baseUrl, name);
    entry["size"] = static_cast<std::int64_t>(patch.size());
    entry["sha256"] = digestOf(patch);
    return entry;
}

Json ReleasePatches::forFile(const std::string& component, const std::filesystem::path& next,
                             const std::vector<const EarlierRelease*>& sources, const std::string& os) {
    Json patches = Json::array();
    const std::string to = velaron::sha256File(next);
    const auto fullSize = static_cast<std::int64_t>(std::filesystem::file_size(next));
    // Starting with the new digest skips releases whose file did not change. With a new file B and
    // sources B, A, A, only the first A gets a patch.
    std::set<std::string> done{to};
    for (const auto* release : sources) {
        const Json* earlier = componentOf(*release, os, component);
        if (!earlier)
            continue;
        const std::string from = earlier->at("sha256").get<std::string>();
        if (!done.insert(from).second)
            continue; // unchanged, or the same file as a newer release's
        // The sources must be verified releases: readVerifiedHistory has then already found this
        // file by the same lookup, so the path is not empty.
        const auto previous = fileForUrl(release->folder, earlier->at("url").get<std::string>());
        const auto name = patchName(next, from);
        bool reused = false;
        const std::string patch = reuseOr(
            component, name, from, to, [&] { return makeZstdPatch(readWholeFile(previous), readWholeFile(next)); },
            reused);
        // Dropped before list() is called, so a patch not worth its download reaches neither the
        // staging folder nor the staged records.
        if (!worthIt(name, patch.size(), fullSize, release->name))
            continue;
        Json entry = list(name, patch, from, reused);
        // Applied once as a client would, before anything names it.
        const auto patchFile = (reused ? place_.currentFolder : place_.staging) / name;
        const auto check = place_.staging / (name + ".check");
        std::string got;
        try {
            velaron::applyZstdPatch(previous, patchFile, check);
            got = velaron::sha256File(check);
        } catch (const std::exception& e) {
            throw std::runtime_error(name + " denemede uygulanamadı: " + e.what());
        }
        // Removed before the comparison, so a mismatch does not leave the trial output among the
        // staged patches.
        std::filesystem::remove(check);
        if (got != to)
            throw std::runtime_error(name + " denemede " + next.string() + " dosyasını vermedi.");
        say_(name + (reused ? " yeniden kullanılıyor (" : " yapıldı (") + std::to_string(patch.size()) +
             " bayt, tam dosya " + std::to_string(fullSize) + " bayt; " + release->name + " sürümünden).");
        patches.push_back(entry);
    }
    return patches;
}

Json ReleasePatches::forRuntime(const std::filesystem::path& next, const std::string& executable,
                                const std::string& seal, const std::vector<const EarlierRelease*>& sources,
                                const std::string& os) {
    Json patches = Json::array();
    const std::string top = velaron::runtimeTopFolder(executable).value_or("");
    const auto fullSize = static_cast<std::int64_t>(std::filesystem::file_size(next));
    const std::string nextDigest = velaron::sha256File(next);
    // Holds seals, not archive digests, since two different archives can unpack to the same tree.
    std::set<std::string> done{seal};
    std::optional<std::string> nextStream; // made once, when the first patch needs it
    // Lives for the whole loop because the unpacked trees and trial files share it; its destructor
    // also clears it when a step throws.
    Scratch scratch(place_.staging / "runtime-trees");
    for (const auto* release : sources) {
        const Json* earlier = componentOf(*release, os, "runtime");
        // The same archive holds the same tree, so this is settled without unpacking anything.
        if (!earlier || earlier->at("sha256").get<std::string>() == nextDigest)
            continue;
        // A recorded seal that is already handled saves an unpacking; a document without one is
        // caught by the computed seal further down.
        if (earlier->contains("seal") && done.contains(earlier->at("seal").get<std::string>()))
            continue;
        const auto archive = fileForUrl(release->folder, earlier->at("url").get<std::string>());
        const auto tree = scratch.path / "earlier";
        // The previous source's tree has to go first, as unpackRuntime expects an empty folder.
        std::filesystem::remove_all(tree);
        std::filesystem::create_directory(tree);
        UnpackedRuntime old;
        try {
            old = unpackRuntime(archive.string(), top, tree);
        } catch (const std::exception& e) {
            throw std::runtime_error(release->name + " sürümünün çalışma ortamı açılamadı: " + e.what());
        }
        // The seal computed from the unpacked tree decides here, and it also becomes the patch's
        // "from".
        if (!done.insert(old.seal).second)
            continue;
        const std::string oldStream = treeStream(old);
        const auto name = patchName(next, old.seal);
        bool reused = false;
        const std::string patch = reuseOr(
            "runtime", name, old.seal, seal,
            [&] {
                // The new archive is unpacked only if some patch really has to be made, and the
                // stream is then kept for the remaining sources.
                if (!nextStream) {
                    const auto nextTree = scratch.path / "current";
                    std::filesystem::create_directory(nextTree);
                    nextStream = treeStream(unpackRuntime(next.string(), top, nextTree));
                }
                return makeZstdPatch(oldStream, *nextStream);
            },
            reused);
        // The patch joins two tree streams but is weighed against the archive, because that is the
        // download it would replace.
        if (!worthIt(name, patch.size(), fullSize, release->name))
            continue;
        Json entry = list(name, patch, old.seal, reused);
        std::string got;
        try {
            // Applies the file as it lies on disk, from whichever folder holds it, so a bad write
            // is caught too.
            got = sealAfterPatch(oldStream, (reused ? place_.currentFolder : place_.staging) / name, top, scratch.path);
        } catch (const std::exception& e) {
            throw std::runtime_error(name + " denemede uygulanamadı: " + e.what());
        }
        std::filesystem::remove_all(scratch.path / "check");
        std::filesystem::remove(scratch.path / "base.stream");
        if (got != seal)
            throw std::runtime_error(name + " denemede yeni çalışma ortamını vermedi (mühür " + got + ", beklenen " +
                                     seal + ").");
        say_(name + (reused ? " yeniden kullanılıyor (" : " yapıldı (") + std::to_string(patch.size()) +
             " bayt, tam arşiv " + std::to_string(fullSize) + " bayt; " + release->name + " sürümünden).");
        patches.push_back(entry);
    }
    return patches;
}
