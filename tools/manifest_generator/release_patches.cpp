/*
 * Makes, checks and stages the patches from earlier contents to a release's new jar, driver or
 * runtime. For each source, forFile and forRuntime settle its identity, drop repeats, get the
 * patch bytes from an earlier run or by making them, weigh the size, stage the file and apply it
 * once; only a patch that gives the new content enters the list. `staged_` collects the patches
 * along the way and publish() copies the new ones out, so the lists must be built first and the
 * staging folder must still exist then. The origin decides whether an unneeded source is an error
 * or is passed over.
 */
#include "release_patches.h"

#include "core/digest.h"
#include "core/install/tree_stream.h"
#include "core/install/zstd_patch.h"
#include "core/runtime_staging.h"
#include "core/state/runtime_seal.h"
#include "patch_maker.h"
#include "published_file.h"
#include "scratch_folder.h"
#include "tool_options.h"

#include <fstream>
#include <set>
#include <stdexcept>

namespace {

using velaron::Json;

// Staged files are only a step: the published ones go through the one writer.
void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Closed before the test, because buffered bytes may fail to reach the disk only at this
    // point.
    out.close();
    if (!out)
        throw std::runtime_error("Yazılamadı: " + file.string());
}

std::string digestOf(const std::string& bytes) {
    velaron::Sha256 digest;
    digest.update(bytes.data(), bytes.size());
    return digest.hex();
}

// The name holds the new file's name and the first 12 characters of the earlier identity, as in
// app.jar.0123456789ab.zst. It says nothing of the new content, so a file with the right name may
// belong to another target; reuseOr checks for that.
std::string patchName(const std::filesystem::path& next, const std::string& from) {
    return next.filename().string() + "." + from.substr(0, 12) + ".zst";
}

// Applies the runtime patch to the earlier tree's stream as a client does, into a tree of its own, and returns
// the seal of what it gives.
std::string sealAfterPatch(const std::string& earlierStream, const std::filesystem::path& patchFile,
                           const std::string& top, const std::filesystem::path& scratch) {
    // The base goes through a file because applyZstdPatch is given paths. The caller removes it
    // and the `check` tree after each source, so the next trial starts with an empty tree.
    const auto baseFile = scratch / "base.stream";
    writeBytes(baseFile, earlierStream);
    const auto tree = scratch / "check";
    std::filesystem::create_directory(tree);
    velaron::TreeStreamWriter writer(tree, top);
    // The result goes to the tree writer piece by piece and is never held whole here.
    velaron::applyZstdPatch(baseFile, patchFile, [&](const char* data, std::size_t size) { writer.write(data, size); });
    const auto written = writer.finish();
    return velaron::sealOf(velaron::sealText(velaron::describeFiles(tree, written)));
}

} // namespace

ReleasePatches::ReleasePatches(Origin origin, Place place, Say say)
    : origin_(origin), place_(std::move(place)), say_(std::move(say)) {}

std::string ReleasePatches::reuseOr(const std::string& component, const std::string& name, const std::string& from,
                                    const std::string& to, const std::function<std::string()>& make, bool& reused) {
    reused = false;
    const Json& before = place_.previousRelease;
    // Without an earlier document for this platform, or without this component in it, the patch is
    // simply made.
    if (before.is_object() && before.contains(component)) {
        const Json& entry = before.at(component);
        // A runtime is compared by the seal of its tree, not by its archive: an archive packed
        // anew around the same tree can keep its patches.
        const bool sameTo = component == "runtime" ? entry.value("seal", "") == to : entry.value("sha256", "") == to;
        const auto existing = place_.currentFolder / name;
        std::error_code ec;
        // The file's own digest must also match the listed one, so a damaged or replaced file
        // under the right name is made again. An error while looking for the file counts as
        // absent.
        if (sameTo && entry.contains("patches") && std::filesystem::is_regular_file(existing, ec))
            for (const auto& patch : entry.at("patches"))
                if (patch.value("from", "") == from && patch.value("sha256", "") == velaron::sha256File(existing)) {
                    reused = true;
                    return readWholeFile(existing);
                }
    }
    return make();
}

std::string ReleasePatches::make(const EarlierContent& source, const std::function<std::string()>& make) const {
    // Errors from a history source pass through unchanged; for a source named on the command line
    // the label is put in front.
    if (origin_ == Origin::History)
        return make();
    try {
        return make();
    } catch (const std::exception& e) {
        throw std::runtime_error(source.label + " için yama yapılamadı: " + e.what());
    }
}

// Returns true or throws, never false. Callers write `condition && skip(...)`, so a command-line
// source stops the run and a history source goes on to `continue`.
bool ReleasePatches::skip(const EarlierContent& source, const std::string& problem) const {
    if (origin_ == Origin::CommandLine)
        throw std::runtime_error(source.label + " " + problem);
    return true;
}

bool ReleasePatches::worthIt(const std::string& name, std::size_t patchSize, std::int64_t fullSize,
                             const std::string& release) {
    // Compared in whole numbers to avoid rounding. For a full file of 1000 bytes the limit is
    // 7000: a patch of 874 bytes gives 6992 and is kept, one of 875 gives 7000 and is left out.
    // Command-line patches are kept at any size.
    if (origin_ == Origin::CommandLine || static_cast<std::int64_t>(patchSize) * 8 < fullSize * 7)
        return true;
    say_(name + " yazılmadı: yama " + std::to_string(patchSize) + " bayt, tam dosyanın (" + std::to_string(fullSize) +
         " bayt) 7/8'inden küçük değil (" + release + " sürümünden).");
    return false;
}

Json ReleasePatches::list(const std::string& name, const std::string& patch, const std::string& from, bool reused) {
    // A reused patch stays in the current folder and is not copied to staging; whoever reads the
    // file afterwards must choose the folder by `reused`.
    if (!reused)
        writeBytes(place_.staging / name, patch);
    // Reused patches are recorded too, so staged() matches the published list; the flag keeps
    // publish() from writing them again.
    staged_.push_back({name, static_cast<std::int64_t>(patch.size()), reused});
    Json entry = Json::object();
    entry["from"] = from;
    entry["url"] = joinUrl(place_.baseUrl, name);
    entry["size"] = static_cast<std::int64_t>(patch.size());
    entry["sha256"] = digestOf(patch);
    return entry;
}

void ReleasePatches::sayMade(const std::string& name, bool reused, std::size_t size, const char* full,
                             std::int64_t fullSize, const EarlierContent& source) {
    const std::string sizes = std::to_string(size) + " bayt, " + full + " " + std::to_string(fullSize) + " bayt";
    if (origin_ == Origin::CommandLine)
        say_(name + " yazıldı (" + sizes + ").");
    else
        say_(name + (reused ? " yeniden kullanılıyor (" : " yapıldı (") + sizes + "; " + source.label +
             " sürümünden).");
}

Json ReleasePatches::forFile(const std::string& component, const std::filesystem::path& next,
                             const std::vector<EarlierContent>& sources) {
    Json patches = Json::array();
    const std::string to = velaron::sha256File(next);
    const auto fullSize = static_cast<std::int64_t>(std::filesystem::file_size(next));
    std::optional<std::string> nextContent; // read once, when the first patch needs it
    std::set<std::string> done;
    for (const auto& source : sources) {
        // A digest named by the release spares reading the earlier file here.
        const std::string from = source.sha256 ? *source.sha256 : velaron::sha256File(source.file);
        if (from == to && skip(source, "yeni dosyayla aynı; yamaya gerek yok."))
            continue;
        // The digest is noted before the patch is weighed, so a content whose patch proves too
        // large is not tried again for another release that has the same file.
        if (!done.insert(from).second && skip(source, "aynı önceki sürüm ikinci kez verildi."))
            continue; // the same file as a newer release's
        const auto name = patchName(next, from);
        bool reused = false;
        const std::string patch = reuseOr(
            component, name, from, to,
            [&] {
                // Runs only when reuseOr finds nothing to reuse, so a reused patch costs no
                // reading of the two full files here.
                return make(source, [&] {
                    if (!nextContent)
                        nextContent = readWholeFile(next);
                    return makeZstdPatch(readWholeFile(source.file), *nextContent);
                });
            },
            reused);
        // Weighed before list(), so a rejected patch leaves neither a staged file nor a record.
        if (!worthIt(name, patch.size(), fullSize, source.label))
            continue;
        Json entry = list(name, patch, from, reused);
        // Applied once as a client would, before anything names it.
        const auto patchFile = (reused ? place_.currentFolder : place_.staging) / name;
        const auto check = place_.staging / (name + ".check");
        std::string got;
        try {
            velaron::applyZstdPatch(source.file, patchFile, check);
            got = velaron::sha256File(check);
        } catch (const std::exception& e) {
            // The error code keeps a failed removal from replacing the exception that tells why
            // the patch did not apply.
            std::error_code ec;
            std::filesystem::remove(check, ec);
            throw std::runtime_error(name + " denemede uygulanamadı: " + e.what());
        }
        std::filesystem::remove(check);
        // Applying without an error is not enough: the result must have the new file's digest
        // before the entry is added.
        if (got != to)
            throw std::runtime_error(name + " denemede " + next.string() + " dosyasını vermedi.");
        sayMade(name, reused, patch.size(), "tam dosya", fullSize, source);
        patches.push_back(entry);
    }
    return patches;
}

Json ReleasePatches::forRuntime(const std::filesystem::path& next, const std::string& executable,
                                const std::string& seal, const std::vector<EarlierContent>& sources,
                                const UnpackedRuntime* unpacked) {
    Json patches = Json::array();
    const std::string top = velaron::runtimeTopFolder(executable).value_or("");
    const auto fullSize = static_cast<std::int64_t>(std::filesystem::file_size(next));
    // Serves only to pass over an identical archive without unpacking it. The patch's "from" and
    // its target are seals of trees.
    const std::string nextDigest = velaron::sha256File(next);
    std::set<std::string> done;
    std::optional<std::string> nextStream; // made once, when the first patch needs it
    ScratchFolder scratch(place_.staging / "runtime-trees");
    for (const auto& source : sources) {
        // A release that names the same archive, or a tree already patched from, is not unpacked again.
        if (source.sha256 == nextDigest || (source.seal && (*source.seal == seal || done.contains(*source.seal))))
            continue;
        const auto tree = scratch / "earlier";
        // One folder serves every source in turn; files left from the previous archive would
        // otherwise mix with this tree.
        std::filesystem::remove_all(tree);
        std::filesystem::create_directory(tree);
        UnpackedRuntime old;
        try {
            old = unpackRuntime(source.file.string(), top, tree);
        } catch (const std::exception& e) {
            throw std::runtime_error(origin_ == Origin::History
                                         ? source.label + " sürümünün çalışma ortamı açılamadı: " + e.what()
                                         : source.label + " açılıp mühürlenemedi: " + e.what());
        }
        // Still needed after the early test: the release may have named no seal, and two different
        // archives can hold the same tree.
        if (old.seal == seal && skip(source, "yeni çalışma ortamıyla aynı; yamaya gerek yok."))
            continue;
        if (!done.insert(old.seal).second && skip(source, "aynı önceki sürüm ikinci kez verildi."))
            continue;
        // Made even when the patch is reused, since the trial below needs it as its base.
        const std::string oldStream = treeStream(old);
        const auto name = patchName(next, old.seal);
        bool reused = false;
        const std::string patch = reuseOr(
            "runtime", name, old.seal, seal,
            [&] {
                return make(source, [&] {
                    // The new stream comes from the caller's tree when there is one, otherwise
                    // from unpacking `next`. It is kept for later sources, so "current" is created
                    // at most once.
                    if (!nextStream) {
                        if (unpacked) {
                            nextStream = treeStream(*unpacked);
                        } else {
                            const auto nextTree = scratch / "current";
                            std::filesystem::create_directory(nextTree);
                            nextStream = treeStream(unpackRuntime(next.string(), top, nextTree));
                        }
                    }
                    return makeZstdPatch(oldStream, *nextStream);
                });
            },
            reused);
        if (!worthIt(name, patch.size(), fullSize, source.label))
            continue;
        Json entry = list(name, patch, old.seal, reused);
        std::string got;
        try {
            // The trial rebuilds the tree and compares its seal, which covers the writing of files
            // and not only the patched bytes.
            got =
                sealAfterPatch(oldStream, (reused ? place_.currentFolder : place_.staging) / name, top, scratch.path());
        } catch (const std::exception& e) {
            throw std::runtime_error(name + " denemede uygulanamadı: " + e.what());
        }
        // Cleared for the next source, whose trial uses the same two names.
        std::filesystem::remove_all(scratch / "check");
        std::filesystem::remove(scratch / "base.stream");
        if (got != seal)
            throw std::runtime_error(name + " denemede yeni çalışma ortamını vermedi (mühür " + got + ", beklenen " +
                                     seal + ").");
        sayMade(name, reused, patch.size(), "tam arşiv", fullSize, source);
        patches.push_back(entry);
    }
    return patches;
}

void ReleasePatches::publish(const std::filesystem::path& folder) const {
    // Only new patches are copied; a reused one was found in the current folder under the same
    // name.
    for (const auto& patch : staged_)
        if (!patch.reused)
            writePublishedFile(folder / patch.name, readWholeFile(place_.staging / patch.name));
}
