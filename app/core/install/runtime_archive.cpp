#include "core/install/runtime_archive.h"

#include "core/digest.h"
#include "core/errors.h"
#include "core/install/local_entry.h"
#include "core/unique_fd.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <numeric>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace velaron {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kReadBlock = 1 << 20;

struct ReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};

[[noreturn]] void unreadable(const std::string& reason) {
    throw UpdaterException("Çalışma ortamı arşivi okunamadı: " + reason + ". Arşivden hiçbir dosya açılmadı.");
}

// libarchive may have no text for an error, and a std::string must not be built from null.
std::string readerError(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "bilinmeyen hata";
}

// The archive in libarchive's seekable zip reader: it reads the central directory, then each entry from its
// local header. Nothing of the environment or locale changes what it reads: names are printable ASCII by then.
class ZipReader {
public:
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    explicit ZipReader(const fs::path& file) : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)) {
        if (!fd_)
            unreadable(file.string() + " (" + std::strerror(errno) + ")");
        reader_.reset(archive_read_new());
        if (!reader_)
            unreadable("bellek ayrılamadı");
        archive_read_support_format_zip_seekable(reader_.get());
        // Resource forks stay out of the tree on every platform alike.
        archive_read_set_format_option(reader_.get(), "zip", "mac-ext", nullptr);
        // libarchive reads through this descriptor but does not take it over; closing it stays
        // with fd_.
        if (archive_read_open_fd(reader_.get(), fd_.get(), kReadBlock) != ARCHIVE_OK)
            unreadable(readerError(reader_.get()));
    }

    // The next entry, or nothing at the end. An entry the reader only warns about is refused under `name`.
    archive_entry* next(const std::string& name) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(reader_.get(), &entry);
        if (r == ARCHIVE_EOF)
            return nullptr;
        if (r != ARCHIVE_OK)
            refuseRuntimeEntry(name, "okunamadı (" + readerError(reader_.get()) + ")");
        return entry;
    }

    archive* get() const { return reader_.get(); }

private:
    // Declared before reader_ on purpose: members are destroyed in reverse order, so the reader is
    // freed while its descriptor is still open.
    UniqueFd fd_;
    std::unique_ptr<archive, ReadFree> reader_;
};

// A link's target: the text of a stored Unix link as the reader gives it, or the data of a stored entry that only
// its attributes call a link (other systems); a deflated one inflated from the archive itself with zlib: what the
// reader makes of a deflated link differs between its versions (some hand back the stored bytes).
std::string readLinkTarget(ZipReader& reader, archive_entry* entry, const RuntimeEntry& planned, const ZipEntry& stored,
                           const fs::path& archive) {
    if (stored.method != 0)
        return inflatedLinkTarget(archive, stored);
    if (archive_entry_filetype(entry) == AE_IFLNK) {
        const char* target = archive_entry_symlink(entry);
        return target ? target : "";
    }
    std::string target(planned.size + 1, '\0');
    const la_ssize_t n = archive_read_data(reader.get(), target.data(), target.size());
    if (n < 0)
        refuseRuntimeEntry(stored.name, "okunamadı (" + readerError(reader.get()) + ")");
    target.resize(static_cast<std::size_t>(n));
    return target;
}

// The reader's entry must be the directory's: same name, and the type and size the rules decided.
void checkAgainstPlan(archive_entry* entry, const RuntimeEntry& planned, const std::string& name) {
    const char* path = archive_entry_pathname(entry);
    if (!path || name != path)
        refuseRuntimeEntry(name, "yerel başlığında merkezi dizindekinden farklı (ad, boyut ya da sıkıştırma yöntemi)");
    if (archive_entry_is_encrypted(entry))
        refuseRuntimeEntry(name, "şifreli");
    if (archive_entry_hardlink(entry))
        refuseRuntimeEntry(name, "bir sabit bağlantı (hard link)");
    const auto type = archive_entry_filetype(entry);
    bool agrees = false;
    switch (planned.kind) {
    case EntryKind::Folder:
        agrees = type == AE_IFDIR;
        break;
    case EntryKind::File:
        agrees = type == AE_IFREG && archive_entry_size_is_set(entry) &&
                 static_cast<std::uint64_t>(archive_entry_size(entry)) == planned.size;
        break;
    case EntryKind::Link:
        agrees = type == AE_IFLNK || type == AE_IFREG;
        break;
    }
    if (!agrees)
        refuseRuntimeEntry(name, "okuyucuya göre başka türde ya da boyutta");
}

// The directory's entries in the order the reader meets them (by local header).
std::vector<std::size_t> readingOrder(const std::vector<ZipEntry>& directory) {
    // Sorts positions, not entries, so the results still index `directory` and the plan table
    // built from it. Local headers at 900, 0 and 400 give the order 1, 2, 0.
    std::vector<std::size_t> order(directory.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return directory[a].localHeaderOffset < directory[b].localHeaderOffset;
    });
    return order;
}

// Turns whatever the directory reader throws into the one "archive unreadable" error that callers
// expect.
std::vector<ZipEntry> directoryOf(const fs::path& archive) {
    try {
        return readZipDirectory(archive);
    } catch (const std::exception& e) {
        unreadable(e.what());
    }
}

// Walks the reader's entries beside the directory's; `visit` gets each admitted one with its plan entry.
template <typename Visit>
void walkEntries(const fs::path& archive, const std::vector<ZipEntry>& directory,
                 const std::vector<const RuntimeEntry*>& byIndex, Visit&& visit) {
    ZipReader reader(archive);
    const auto order = readingOrder(directory);
    for (const std::size_t index : order) {
        const std::string& name = directory[index].name;
        archive_entry* entry = reader.next(name);
        if (!entry)
            refuseRuntimeEntry(name, "okuyucu tarafından bulunamadı");
        if (!byIndex[index])
            continue; // metadata of macOS archivers: read past, never written
        checkAgainstPlan(entry, *byIndex[index], name);
        visit(reader, entry, *byIndex[index], directory[index]);
    }
    archive_entry* extra = nullptr;
    if (archive_read_next_header(reader.get(), &extra) != ARCHIVE_EOF)
        unreadable("okuyucu merkezi dizinde olmayan girdiler buldu");
}

// Maps a directory position to its plan entry, null where the plan has none. The pointers lead
// into `entries`, which must neither be changed in length nor destroyed while the table is in use.
std::vector<const RuntimeEntry*> indexed(const std::vector<RuntimeEntry>& entries, std::size_t count) {
    std::vector<const RuntimeEntry*> byIndex(count, nullptr);
    for (const auto& e : entries)
        byIndex[e.index] = &e;
    return byIndex;
}

// The added slash lets a leading "bin/java" match like "jre/bin/java", while "sbin/tool" does not:
// only a whole folder name counts.
bool belowBin(const std::string& path) {
    return ("/" + path).find("/bin/") != std::string::npos;
}

// The programs a jlink runtime keeps executable outside bin/: the JDK starts child processes through
// jspawnhelper. An archive without modes (Windows zippers) says nothing of them.
bool jlinkHelper(const std::string& path) {
    const auto slash = path.find('/');
    if (slash == std::string::npos)
        return false;
    const std::string_view below = std::string_view(path).substr(slash + 1);
    return below == "lib/jspawnhelper" || below == "lib/jexec";
}

// No file of the archive carries a Unix mode: it was made where files have none.
bool carriesNoModes(const std::vector<RuntimeEntry>& entries, const std::vector<ZipEntry>& directory) {
    bool anyFile = false;
    for (const auto& e : entries) {
        if (e.kind != EntryKind::File)
            continue;
        anyFile = true;
        if (directory[e.index].unixMode)
            return false;
    }
    return anyFile;
}

// What is written, by name, so that a failure can take it back without opening anything.
class WrittenTree {
public:
    explicit WrittenTree(fs::path root) : root_(std::move(root)) {}
    // Goes backwards because rmdir only removes empty folders: contents were recorded after the
    // folder that holds them. Errors are ignored, as this may run while an exception is already on
    // its way.
    ~WrittenTree() {
        if (kept_)
            return;
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            (it->second ? ::rmdir : ::unlink)(it->first.c_str());
    }
    // A copy would remove the same paths a second time, or remove a tree the other had kept.
    WrittenTree(const WrittenTree&) = delete;
    WrittenTree& operator=(const WrittenTree&) = delete;

    fs::path pathOf(const std::string& relative) const { return root_ / relative; }

    // Creates the folders above `relative` that are not there yet.
    void parents(const std::string& relative) {
        // For "a/b/c.txt" this makes "a", then "a/b"; the last part is left to the caller.
        // Archives need not list their folders, or may list them after their contents.
        for (auto slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1))
            folder(relative.substr(0, slash));
    }

    void folder(const std::string& relative) {
        // Only folders made by this object are passed over. One that was already on disk makes
        // mkdir fail, so an existing tree is never merged into, nor removed by the destructor.
        if (folders_.contains(relative))
            return;
        const auto path = pathOf(relative);
        if (::mkdir(path.c_str(), 0755) != 0)
            failed(path);
        folders_.insert(relative);
        made_.emplace_back(path, true);
    }

    void made(const fs::path& path) { made_.emplace_back(path, false); }
    void keep() { kept_ = true; }

    // Reads errno, so call it straight after the failed system call, before anything else can
    // change it.
    [[noreturn]] static void failed(const fs::path& path) {
        throw UpdaterException("Çalışma ortamı yazılamadı: " + path.string() + " (" + std::strerror(errno) + ")");
    }

private:
    fs::path root_;
    std::set<std::string> folders_;
    std::vector<std::pair<fs::path, bool>> made_;
    bool kept_ = false;
};

void writeAll(int fd, const char* data, std::size_t size, const fs::path& path) {
    // write may take only part of the data, so the pointer and the remaining size move on by what
    // was accepted.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            WrittenTree::failed(path);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

SealedFile writeFile(ZipReader& reader, const RuntimeEntry& planned, const std::string& name, bool modeless,
                     WrittenTree& tree) {
    const auto path = tree.pathOf(planned.path);
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        WrittenTree::failed(path);
    tree.made(path);
    Sha256 sha;
    std::uint64_t written = 0;
    while (true) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int r = archive_read_data_block(reader.get(), &block, &size, &offset);
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK)
            refuseRuntimeEntry(name, "okunamadı (" + readerError(reader.get()) + ")");
        // Zip data comes in one piece; a gap or a byte beyond the declared size is a lying entry.
        if (offset < 0 || static_cast<std::uint64_t>(offset) != written || size > planned.size - written)
            refuseRuntimeEntry(name, "bildirdiği boyuttan (" + std::to_string(planned.size) + " bayt) uzun");
        writeAll(fd.get(), static_cast<const char*>(block), size, path);
        sha.update(block, size);
        written += size;
    }
    if (written != planned.size)
        refuseRuntimeEntry(name, "bildirdiği boyuttan (" + std::to_string(planned.size) + " bayt) kısa");
    // As packed, but nobody else may change the code the signer runs; the umask decides nothing the seal sees.
    const bool runnable = belowBin(planned.path) || (modeless && jlinkHelper(planned.path));
    const mode_t mode = (planned.permissions & 0755) | 0400 | (runnable ? 0111 : 0);
    if (::fchmod(fd.get(), mode) != 0 || ::close(fd.release()) != 0)
        WrittenTree::failed(path);
    return {planned.path, false, written, (mode & 0111) != 0, sha.hex()};
}

SealedFile writeLink(const RuntimeEntry& planned, const std::string& target, WrittenTree& tree) {
    const auto path = tree.pathOf(planned.path);
    if (::symlink(target.c_str(), path.c_str()) != 0)
        WrittenTree::failed(path);
    tree.made(path);
    // A link is sealed by its target text, not by the file it leads to.
    Sha256 sha;
    sha.update(target.data(), target.size());
    return {planned.path, true, target.size(), false, sha.hex()};
}

} // namespace

RuntimeArchivePlan planRuntimeArchive(const fs::path& archive, const std::string& top) {
    RuntimeArchivePlan plan;
    plan.entries = checkRuntimeArchive(archive, top);
    const auto directory = directoryOf(archive);
    auto byIndex = indexed(plan.entries, directory.size());
    plan.metadataEntries = directory.size() - plan.entries.size();
    plan.modeless = carriesNoModes(plan.entries, directory);
    LinkPaths links;
    for (const auto& e : plan.entries)
        if (e.kind == EntryKind::Link)
            links.add(e.path);
    // A deflated link's body is checked before the reader, which would refuse a broken one in its own words.
    for (const auto& e : plan.entries)
        if (e.kind == EntryKind::Link && directory[e.index].method != 0)
            inflatedLinkTarget(archive, directory[e.index]);
    std::vector<RuntimeEntry> ordered;
    ordered.reserve(plan.entries.size());
    walkEntries(archive, directory, byIndex,
                [&](ZipReader& reader, archive_entry* entry, const RuntimeEntry& planned, const ZipEntry& stored) {
                    RuntimeEntry e = planned;
                    if (e.kind == EntryKind::Link) {
                        e.target = readLinkTarget(reader, entry, planned, stored, archive);
                        if (e.target.size() != planned.size)
                            refuseRuntimeEntry(stored.name, "bildirdiği boyutta bir bağlantı hedefi taşımıyor");
                        checkLinkTarget(e.path, e.target, links);
                    }
                    if (e.kind != EntryKind::Folder)
                        plan.bytes += e.size;
                    ordered.push_back(std::move(e));
                });
    plan.entries = std::move(ordered);
    return plan;
}

std::vector<SealedFile> writeRuntimeArchive(const fs::path& archive, const RuntimeArchivePlan& plan,
                                            const fs::path& into) {
    const auto directory = directoryOf(archive);
    const auto byIndex = indexed(plan.entries, directory.size());
    WrittenTree tree(into);
    std::vector<SealedFile> sealed;
    sealed.reserve(plan.entries.size());
    walkEntries(archive, directory, byIndex,
                [&](ZipReader& reader, archive_entry* entry, const RuntimeEntry& planned, const ZipEntry& stored) {
                    const std::string& name = stored.name;
                    tree.parents(planned.path);
                    switch (planned.kind) {
                    case EntryKind::Folder:
                        tree.folder(planned.path);
                        break;
                    case EntryKind::File:
                        sealed.push_back(writeFile(reader, planned, name, plan.modeless, tree));
                        break;
                    case EntryKind::Link:
                        if (readLinkTarget(reader, entry, planned, stored, archive) != planned.target)
                            refuseRuntimeEntry(name, "okuyucuya göre başka türde ya da boyutta");
                        sealed.push_back(writeLink(planned, planned.target, tree));
                        break;
                    }
                });
    std::sort(sealed.begin(), sealed.end(), [](const SealedFile& a, const SealedFile& b) { return a.path < b.path; });
    tree.keep();
    return sealed;
}

} // namespace velaron
