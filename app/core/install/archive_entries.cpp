/*
 * Judges a runtime archive by its headers and writes nothing to disk. checkRuntimeArchive reads
 * the central directory, compares it with the local headers and hands the entries to
 * checkRuntimeArchiveEntries, which turns them into RuntimeEntry values through canonicalPath and
 * checkedKind and gathers their names in a NameRegister. Parents are judged after the last entry,
 * because an archive may list a child before its folder. Link targets are not known at that stage,
 * so checkLinkTarget is a separate step for when one has been read. The first broken rule throws
 * UpdaterException and ends the check.
 */
#include "core/install/archive_entries.h"

#include "core/errors.h"
#include "core/runtime_staging.h"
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

bool isDriveName(std::string_view segment) {
    return segment.size() >= 2 && segment[1] == ':' &&
           ((segment[0] >= 'A' && segment[0] <= 'Z') || (segment[0] >= 'a' && segment[0] <= 'z'));
}

// Keeps empty segments: "a//b" gives "a", "", "b", and an empty text gives one empty segment, so
// front() on the result is valid. The views point into the caller's text, which has to outlive
// them.
std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> segments;
    while (true) {
        const auto at = text.find_first_of(separators);
        segments.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return segments;
        text.remove_prefix(at + 1);
    }
}

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

// The canonical path of an entry (without a folder's trailing "/"), or the refusal.
std::string canonicalPath(const ZipEntry& entry, const std::string& topFolder) {
    const std::string& name = entry.name;
    if (entry.unicodePath && *entry.unicodePath != name)
        refuseRuntimeEntry(name, "Unicode yol alanıyla başka bir ada dönüşüyor");
    // unzip reads "\" as a separator in archives from other systems.
    if (name.empty() || name.front() == '/' || name.front() == '\\' || isDriveName(name))
        refuseRuntimeEntry(name, "mutlak bir yol");
    const auto loose = split(name, "/\\");
    if (std::find(loose.begin(), loose.end(), "..") != loose.end())
        refuseRuntimeEntry(name, "\"..\" bileşeni içeriyor");
    if (name.find('\\') != std::string::npos)
        refuseRuntimeEntry(name, "ters bölü (\\) içeriyor");
    // Printable ASCII only: one spelling per name, whatever the locale, the file system's normalisation or its
    // case folding.
    if (std::any_of(name.begin(), name.end(), [](char c) { return c < 0x20 || c > 0x7e; }))
        refuseRuntimeEntry(name, "ASCII dışı ya da denetim karakteri içeriyor");
    std::string_view path = name;
    // A folder's trailing "/" would yield an empty last segment, and "jre/bin/" would then be
    // refused below.
    if (entry.isDirectory)
        path.remove_suffix(1);
    const auto segments = split(path, "/");
    if (std::any_of(segments.begin(), segments.end(), [](std::string_view s) { return s.empty() || s == "."; }))
        refuseRuntimeEntry(name, "boş ya da \".\" bileşeni içeriyor");
    // Whole segments are compared: with top folder "jre", "jre2/x" is refused although it begins
    // with the same letters.
    if (segments.front() != topFolder)
        refuseRuntimeEntry(name, "çalışma ortamı dizini \"" + topFolder + "\" dışında");
    if (path == topFolder + "/" + std::string(kSealListName))
        refuseRuntimeEntry(name, "mühür listesinin adını taşıyor");
    return std::string(path);
}

// Takes the type from the Unix mode where there is one and from the name otherwise. A mode without
// type bits, such as 0755, also falls back to the name.
EntryKind checkedKind(const ZipEntry& entry) {
    if (!entry.unixMode)
        return entry.isDirectory ? EntryKind::Folder : EntryKind::File;
    const std::uint32_t mode = *entry.unixMode;
    const std::uint32_t type = mode & S_IFMT;
    if (type != 0 && type != S_IFREG && type != S_IFDIR && type != S_IFLNK)
        refuseRuntimeEntry(entry.name, "düz bir dosya ya da dizin değil (aygıt, FIFO ya da soket)");
    // A link counts as a non-folder here, so a link packed under a folder's name is refused too.
    if (type != 0 && (type == S_IFDIR) != entry.isDirectory)
        refuseRuntimeEntry(entry.name,
                           entry.isDirectory ? "dizin adı taşıyor ama dizin değil" : "dosya adı taşıyor ama bir dizin");
    if ((mode & (S_ISUID | S_ISGID | S_ISVTX)) != 0)
        refuseRuntimeEntry(entry.name, "set-user-id, set-group-id ya da yapışkan (sticky) bit taşıyor");
    if (type == S_IFLNK)
        return EntryKind::Link;
    return entry.isDirectory ? EntryKind::Folder : EntryKind::File;
}

// Every path once, in one spelling, and nothing below a file or a link.
class NameRegister {
public:
    // Walks from the entry's path up through its parents and records a spelling for each, so that
    // a case clash between folders is found even when the archive has no entry for them. After
    // "jre/Lib/a", adding "jre/lib/b" fails at "jre/lib".
    void add(const RuntimeEntry& entry, const std::string& name) {
        if (!exact_.emplace(entry.path, entry.kind).second)
            refuseRuntimeEntry(name, "arşivde birden çok kez yer alıyor");
        std::string_view prefix = entry.path;
        bool leaf = true;
        while (true) {
            const auto [at, fresh] = spellings_.emplace(lowered(prefix), std::string(prefix));
            if (!fresh && at->second != prefix)
                refuseRuntimeEntry(name, "\"" + at->second + "\" ile yalnızca büyük/küçük harfle ayrılıyor");
            // A known parent had its own parents recorded in the walk that added it, so the climb
            // can stop. The entry itself may be known already as the parent of an earlier one,
            // which is no duplicate.
            if (!fresh && !leaf)
                break; // its parents are registered already
            leaf = false;
            const auto slash = prefix.rfind('/');
            if (slash == std::string_view::npos)
                break;
            prefix = prefix.substr(0, slash);
        }
    }

    // Once all are known: a path may only pass through folders.
    void checkParents(const std::vector<RuntimeEntry>& entries, const std::vector<ZipEntry>& directory) const {
        for (const auto& entry : entries) {
            std::string_view prefix = entry.path;
            while (true) {
                const auto slash = prefix.rfind('/');
                if (slash == std::string_view::npos)
                    break;
                prefix = prefix.substr(0, slash);
                const auto found = exact_.find(std::string(prefix));
                // A parent without an entry of its own is allowed; the climb goes on to the one
                // above it.
                if (found == exact_.end() || found->second == EntryKind::Folder)
                    continue;
                // index leads back to the name as packed; positions in the two lists differ once
                // metadata entries were left out.
                refuseRuntimeEntry(directory[entry.index].name, found->second == EntryKind::Link
                                                                    ? "bir sembolik bağlantının içinden geçiyor"
                                                                    : "bir dosyanın içinden geçiyor");
            }
        }
    }

private:
    // Holds listed entries only; parents that are merely implied by a path appear in spellings_
    // alone.
    std::map<std::string, EntryKind> exact_;
    std::map<std::string, std::string> spellings_;
};

} // namespace

void refuseRuntimeEntry(const std::string& name, const std::string& reason) {
    throw UpdaterException("Çalışma ortamı arşivi reddedildi: \"" + withReplacementCharacters(name) + "\" girdisi " +
                           reason + ". Arşivden hiçbir dosya açılmadı.");
}

std::vector<RuntimeEntry> checkRuntimeArchiveEntries(const std::vector<ZipEntry>& entries,
                                                     const std::string& topFolder) {
    if (entries.size() > kMaxRuntimeEntries)
        throw UpdaterException("Çalışma ortamı arşivi reddedildi: " + std::to_string(entries.size()) +
                               " girdi var, en çok " + std::to_string(kMaxRuntimeEntries) +
                               " girdiye izin veriliyor. Arşivden hiçbir dosya açılmadı.");
    std::vector<RuntimeEntry> admitted;
    admitted.reserve(entries.size());
    NameRegister names;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        // An entry with a Unicode Path field is not skipped, since that field could rename it out
        // of the metadata folder; it goes through the checks below.
        if (entry.name.starts_with(kMacMetadata) && !entry.unicodePath)
            continue;
        RuntimeEntry checked;
        checked.path = canonicalPath(entry, topFolder);
        checked.kind = checkedKind(entry);
        checked.size = entry.uncompressedSize;
        // A mode of 0100755 gives 0755; one with no permission bits, such as 0100000, gets the
        // default as if it had no mode.
        checked.permissions = entry.unixMode && (*entry.unixMode & 0777) != 0 ? (*entry.unixMode & 0777) : 0644;
        checked.index = i;
        if (checked.kind == EntryKind::Link && (checked.size == 0 || checked.size > kMaxLinkTarget))
            refuseRuntimeEntry(entry.name, "geçersiz uzunlukta bir bağlantı hedefi taşıyor");
        names.add(checked, entry.name);
        admitted.push_back(std::move(checked));
    }
    names.checkParents(admitted, entries);
    return admitted;
}

// path must be canonical and links must hold the canonical paths of the archive's links, or the
// look-up below misses them.
void checkLinkTarget(const std::string& path, const std::string& target, const std::set<std::string>& links) {
    // A NUL would cut the target short where it is passed on as a C string, so the link made would
    // differ from the one checked.
    if (target.empty() || target.size() > kMaxLinkTarget || target.find('\0') != std::string::npos)
        refuseRuntimeEntry(path, "geçersiz bir bağlantı hedefi taşıyor");
    if (target.front() == '/')
        refuseRuntimeEntry(path, "mutlak bir hedefe (\"" + target + "\") bağlanıyor");
    auto resolved = split(path, "/");
    const std::string top(resolved.front());
    resolved.pop_back(); // the link's own folder
    const auto outside = [&] {
        refuseRuntimeEntry(path, "çalışma ortamı dizini \"" + top + "\" dışına (\"" + target + "\") bağlanıyor");
    };
    const auto segments = split(target, "/");
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto segment = segments[i];
        if (segment.empty() || segment == ".")
            continue;
        // For "jre/lib/a" the walk starts at "jre/lib": "../bin/x" ends at "jre/bin/x", while
        // "../../jre/x" is refused on dropping "jre", though it would come back.
        if (segment == "..") {
            resolved.pop_back();
            if (resolved.empty())
                outside();
            continue;
        }
        resolved.push_back(segment);
        // Only the last segment may be a link: a link in the middle could carry "..", or what follows it, out.
        const bool last = std::all_of(segments.begin() + static_cast<std::ptrdiff_t>(i) + 1, segments.end(),
                                      [](std::string_view s) { return s.empty() || s == "."; });
        if (last)
            break;
        std::string prefix;
        for (const auto part : resolved)
            prefix += (prefix.empty() ? "" : "/") + std::string(part);
        if (links.contains(prefix))
            refuseRuntimeEntry(path, "başka bir bağlantının (\"" + prefix + "\") içinden bağlanıyor");
    }
}

std::vector<RuntimeEntry> checkRuntimeArchive(const std::filesystem::path& archive, const std::string& topFolder) {
    std::vector<ZipEntry> entries;
    // Kept outside the try block, so that the refusal for a mismatch is not caught and reworded as
    // an unreadable archive.
    std::optional<std::size_t> mismatch;
    try {
        entries = readZipDirectory(archive);
        // With too many entries the header comparison is skipped; the last call refuses the
        // archive by its count.
        if (entries.size() <= kMaxRuntimeEntries)
            mismatch = firstLocalHeaderMismatch(archive, entries);
    } catch (const std::exception& e) {
        throw UpdaterException("Çalışma ortamı arşivi okunamadı: " + std::string(e.what()) +
                               ". Arşivden hiçbir dosya açılmadı.");
    }
    if (mismatch)
        refuseRuntimeEntry(entries[*mismatch].name,
                           "yerel başlığında merkezi dizindekinden farklı (ad, boyut ya da sıkıştırma yöntemi)");
    return checkRuntimeArchiveEntries(entries, topFolder);
}

} // namespace velaron
