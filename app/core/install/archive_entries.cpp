/*
 * Decides which entries of a runtime zip may be unpacked, and throws at the first breach it meets,
 * without writing anything. checkRuntimeArchive reads the central directory, compares it with the
 * local headers, tells AppleDouble files by their first bytes and hands the list to
 * checkRuntimeArchiveEntries, which works on that data alone. There each name, type and size is
 * judged in one pass, and the parents of each path in a second, once all paths are known. A link's
 * target is part of the archive's content, so checkLinkTarget judges it separately, once the
 * caller has read it and collected the links.
 */
#include "core/install/archive_entries.h"

#include "core/errors.h"
#include "core/install/local_entry.h"
#include "core/text.h"
#include "core/utf8.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <sys/stat.h>

namespace velaron {

namespace {

// macOS archivers (ditto, the Finder) keep resource forks and extended attributes in this folder; it is
// metadata, never part of the runtime.
constexpr std::string_view kMacMetadata = "__MACOSX/";

// The top folder's own entry is a folder: a link there would leave nothing for the other links to stay inside.
const std::string kTopFolderLink = "çalışma ortamının üst dizini olması gerekirken bir sembolik bağlantı";
const std::string kTopFolderFile = "çalışma ortamının üst dizini olması gerekirken bir dosya";

// The canonical path of an entry (without a folder's trailing "/"), or the refusal.
std::string canonicalPath(const ZipEntry& entry, const std::string& topFolder) {
    const std::string& name = entry.name;
    // A Unicode Path field can make an extractor write the entry under a name other than the one
    // checked here, so it passes only when it repeats the name exactly.
    if (entry.unicodePath && *entry.unicodePath != name)
        refuseRuntimeEntry(name, "Unicode yol alanıyla başka bir ada dönüşüyor");
    // The rule wants a folder's name with its "/" still on, so the slash comes off only
    // afterwards: the folder "jre/bin/" becomes "jre/bin", the form in which all paths are
    // compared.
    if (const auto breach = pathRuleBreach(name, entry.isDirectory, topFolder))
        refuseRuntimeEntry(name, *breach);
    return std::string(withoutFolderSlash(name));
}

// Takes the type from the Unix mode when the entry has one, and otherwise from isDirectory, in
// which case it can never be a link.
EntryKind checkedKind(const ZipEntry& entry) {
    if (!entry.unixMode)
        return entry.isDirectory ? EntryKind::Folder : EntryKind::File;
    const std::uint32_t mode = *entry.unixMode;
    const std::uint32_t type = mode & S_IFMT;
    // A type of 0 means the mode carries permission bits only; it is let through, and isDirectory
    // decides at the end.
    if (type != 0 && type != S_IFREG && type != S_IFDIR && type != S_IFLNK)
        refuseRuntimeEntry(entry.name, "düz bir dosya ya da dizin değil (aygıt, FIFO ya da soket)");
    // This also refuses a link marked as a directory: S_IFLNK is not S_IFDIR, so the two sides
    // differ.
    if (type != 0 && (type == S_IFDIR) != entry.isDirectory)
        refuseRuntimeEntry(entry.name,
                           entry.isDirectory ? "dizin adı taşıyor ama dizin değil" : "dosya adı taşıyor ama bir dizin");
    if ((mode & (S_ISUID | S_ISGID | S_ISVTX)) != 0)
        refuseRuntimeEntry(entry.name, "set-user-id, set-group-id ya da yapışkan (sticky) bit taşıyor");
    if (type == S_IFLNK)
        return EntryKind::Link;
    return entry.isDirectory ? EntryKind::Folder : EntryKind::File;
}

// The test by name and type comes first, so content is read only for candidates, which are long
// enough to hold the magic.
bool isAppleDouble(const std::filesystem::path& archive, const ZipEntry& entry) {
    return isAppleDoubleCandidate(entry) &&
           entryContentStart(archive, entry, kAppleDoubleMagic.size()) == kAppleDoubleMagic;
}

// Every path once, in one spelling, and nothing below a file or a link.
class NameRegister {
public:
    void add(const RuntimeEntry& entry, const std::string& name) {
        // The exact match has to be caught here, because twinOf reports only a different spelling
        // and stays silent on the same path twice.
        if (!exact_.emplace(entry.path, entry.kind).second)
            refuseRuntimeEntry(name, "arşivde birden çok kez yer alıyor");
        // Parents count too: after "jre/lib/a", the path "jre/Lib/b" is refused with "jre/lib" as
        // the twin.
        if (const auto twin = spellings_.twinOf(entry.path))
            refuseRuntimeEntry(name, "\"" + *twin + "\" ile yalnızca büyük/küçük harfle ayrılıyor");
    }

    // Once all are known: a path may only pass through folders.
    void checkParents(const std::vector<RuntimeEntry>& entries, const std::vector<ZipEntry>& directory) const {
        for (const auto& entry : entries) {
            // Cuts one segment at a time from the end: "jre/lib/a" looks up "jre/lib", then "jre".
            std::string_view prefix = entry.path;
            while (true) {
                const auto slash = prefix.rfind('/');
                if (slash == std::string_view::npos)
                    break;
                prefix = prefix.substr(0, slash);
                const auto found = exact_.find(std::string(prefix));
                // An archive need not list its folders, so an unknown parent is fine. The loop
                // goes on with the next shorter prefix, as a file or link may still sit higher up.
                if (found == exact_.end() || found->second == EntryKind::Folder)
                    continue;
                // Skipped metadata shifts positions in the admitted list, so the original name is
                // reached through the stored index.
                refuseRuntimeEntry(directory[entry.index].name, found->second == EntryKind::Link
                                                                    ? "bir sembolik bağlantının içinden geçiyor"
                                                                    : "bir dosyanın içinden geçiyor");
            }
        }
    }

private:
    // Canonical path to kind. Folders are stored without their "/", so a folder "jre/a/" and a
    // file "jre/a" collide as duplicates.
    std::map<std::string, EntryKind> exact_;
    CaseSpellings spellings_;
};

} // namespace

void refuseRuntimeEntry(const std::string& name, const std::string& reason) {
    throw UpdaterException("Çalışma ortamı arşivi reddedildi: \"" + withReplacementCharacters(name) + "\" girdisi " +
                           reason + ". Arşivden hiçbir dosya açılmadı.");
}

std::vector<RuntimeEntry> checkRuntimeArchiveEntries(const std::vector<ZipEntry>& entries, const std::string& topFolder,
                                                     const std::set<std::size_t>& appleDouble) {
    // Tested before the reserve and the per-entry work, so an oversized list costs nothing more
    // here.
    if (entries.size() > kMaxRuntimeEntries)
        throw UpdaterException("Çalışma ortamı arşivi reddedildi: " + std::to_string(entries.size()) +
                               " girdi var, en çok " + std::to_string(kMaxRuntimeEntries) +
                               " girdiye izin veriliyor. Arşivden hiçbir dosya açılmadı.");
    std::vector<RuntimeEntry> admitted;
    admitted.reserve(entries.size());
    NameRegister names;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        // An entry under the metadata folder that has a Unicode Path field is not skipped, since
        // the field could place it elsewhere; it has to pass the checks like the others.
        if ((entry.name.starts_with(kMacMetadata) && !entry.unicodePath) || appleDouble.contains(i))
            continue;
        RuntimeEntry checked;
        checked.path = canonicalPath(entry, topFolder);
        checked.kind = checkedKind(entry);
        checked.size = entry.uncompressedSize;
        // A mode of 0100755 gives 0755. One with no permission bits at all counts as giving none
        // and gets 0644.
        checked.permissions = entry.unixMode && (*entry.unixMode & 0777) != 0 ? (*entry.unixMode & 0777) : 0644;
        checked.index = i;
        // The bare name of the top folder meets the path rule even as a file or a link, so its
        // kind has to be tested here.
        if (checked.path == topFolder && checked.kind != EntryKind::Folder)
            refuseRuntimeEntry(entry.name, checked.kind == EntryKind::Link ? kTopFolderLink : kTopFolderFile);
        // A link's size is the length of its target, so the limit is enforced before anyone reads
        // that target.
        if (checked.kind == EntryKind::Link && (checked.size == 0 || checked.size > kMaxLinkTarget))
            refuseRuntimeEntry(entry.name, "geçersiz uzunlukta bir bağlantı hedefi taşıyor");
        names.add(checked, entry.name);
        admitted.push_back(std::move(checked));
    }
    names.checkParents(admitted, entries);
    return admitted;
}

void checkLinkTarget(const std::string& path, const std::string& target, const LinkPaths& links) {
    // The length is tested again because this is the text actually read, not the declared size. A
    // NUL would end the path early in a system call, and the link made would differ from the one
    // checked.
    if (target.empty() || target.size() > kMaxLinkTarget || target.find('\0') != std::string::npos)
        refuseRuntimeEntry(path, "geçersiz bir bağlantı hedefi taşıyor");
    if (target.front() == '/')
        refuseRuntimeEntry(path, "mutlak bir hedefe (\"" + target + "\") bağlanıyor");
    // For the link "jre/lib/a" the walk starts at "jre/lib". The target "../bin/b" goes to "jre"
    // and ends at "jre/bin/b", inside; "../../jre/b" is refused at its second "..", when only
    // "jre" is left. Starting from the spelled-out folder is sound because checkParents lets no
    // path pass through a link.
    auto resolved = splitAt(path, "/");
    const std::string top(resolved.front());
    if (resolved.size() < 2)
        refuseRuntimeEntry(path, kTopFolderLink);
    resolved.pop_back(); // the link's own folder; the top folder stays its first segment
    const auto outside = [&] {
        refuseRuntimeEntry(path, "çalışma ortamı dizini \"" + top + "\" dışına (\"" + target + "\") bağlanıyor");
    };
    const auto segments = splitAt(target, "/");
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto segment = segments[i];
        if (segment.empty() || segment == ".")
            continue;
        if (segment == "..") {
            // Above the top folder is outside, even when a later segment would come back in.
            if (resolved.size() <= 1)
                outside();
            resolved.pop_back();
            continue;
        }
        resolved.push_back(segment);
        // Only the last segment may be a link: a link in the middle could carry "..", or what follows it, out.
        const bool last = std::all_of(segments.begin() + static_cast<std::ptrdiff_t>(i) + 1, segments.end(),
                                      [](std::string_view s) { return s.empty() || s == "."; });
        // A trailing "/" or "/." leaves a segment last, but "x/.." does not: the ".." would apply
        // to wherever x leads.
        if (last)
            break;
        std::string prefix;
        for (const auto part : resolved)
            prefix += (prefix.empty() ? "" : "/") + std::string(part);
        // Finds only links already added, so `links` must hold every link of the tree before the
        // first target is checked.
        if (const auto link = links.find(prefix))
            refuseRuntimeEntry(path, "başka bir bağlantının (\"" + *link + "\") içinden bağlanıyor");
    }
}

std::vector<RuntimeEntry> checkRuntimeArchive(const std::filesystem::path& archive, const std::string& topFolder) {
    std::vector<ZipEntry> entries;
    std::optional<std::size_t> mismatch;
    try {
        entries = readZipDirectory(archive);
        // A directory over the limit skips the header comparison; checkRuntimeArchiveEntries
        // refuses it by its count below.
        if (entries.size() <= kMaxRuntimeEntries)
            mismatch = firstLocalHeaderMismatch(archive, entries);
    } catch (const std::exception& e) {
        throw UpdaterException("Çalışma ortamı arşivi okunamadı: " + std::string(e.what()) +
                               ". Arşivden hiçbir dosya açılmadı.");
    }
    // Refused outside the try block, so that the message names the entry instead of being wrapped
    // as an unreadable archive.
    if (mismatch)
        refuseRuntimeEntry(entries[*mismatch].name,
                           "yerel başlığında merkezi dizindekinden farklı (ad, boyut ya da sıkıştırma yöntemi)");
    // Kept by index, not by name, since at this point two entries may still share a name.
    std::set<std::size_t> appleDouble;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (isAppleDouble(archive, entries[i]))
            appleDouble.insert(i);
    return checkRuntimeArchiveEntries(entries, topFolder, appleDouble);
}

bool isMacMetadata(const std::filesystem::path& archive, const ZipEntry& entry) {
    // The same test decides what checkRuntimeArchiveEntries skips. The two must stay in step, or a
    // reader would meet entries that were never checked.
    return (entry.name.starts_with(kMacMetadata) && !entry.unicodePath) || isAppleDouble(archive, entry);
}

bool isAppleDoubleCandidate(const ZipEntry& entry) {
    if (entry.isDirectory || entry.unicodePath || entry.uncompressedSize < kAppleDoubleMagic.size())
        return false;
    // A mode without a type is taken for a plain file, as in checkedKind.
    if (entry.unixMode && (*entry.unixMode & S_IFMT) != 0 && (*entry.unixMode & S_IFMT) != S_IFREG)
        return false;
    const auto slash = entry.name.rfind('/');
    // Compares two characters after the last "/", or from the start when there is none:
    // "jre/lib/._a" matches, "jre/._lib/a" does not.
    return entry.name.compare(slash == std::string::npos ? 0 : slash + 1, 2, "._") == 0;
}

} // namespace velaron
