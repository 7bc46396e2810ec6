#include "core/install/archive_entries.h"

#include "core/errors.h"
#include "core/utf8.h"

#include <string_view>
#include <sys/stat.h>

namespace velaron {

namespace {

[[noreturn]] void refuse(const ZipEntry& entry, const std::string& reason) {
    throw UpdaterException("Çalışma ortamı arşivi reddedildi: \"" + withReplacementCharacters(entry.name) +
                           "\" girdisi " + reason + ". Arşivden hiçbir dosya açılmadı.");
}

bool isDriveName(std::string_view segment) {
    return segment.size() >= 2 && segment[1] == ':' &&
           ((segment[0] >= 'A' && segment[0] <= 'Z') || (segment[0] >= 'a' && segment[0] <= 'z'));
}

void checkName(const ZipEntry& entry, const std::string& topFolder) {
    const std::string_view name = entry.name;
    // unzip reads "\" as a separator in archives from other systems.
    if (name.empty() || name.front() == '/' || name.front() == '\\' || isDriveName(name))
        refuse(entry, "mutlak bir yol");
    std::string first;
    std::string_view rest = name;
    while (!rest.empty()) {
        const auto separator = rest.find_first_of("/\\");
        const auto segment = rest.substr(0, separator);
        if (segment == "..")
            refuse(entry, "\"..\" bileşeni içeriyor");
        if (first.empty() && !segment.empty() && segment != ".")
            first = segment;
        if (separator == std::string_view::npos)
            break;
        rest.remove_prefix(separator + 1);
    }
    if (first != topFolder)
        refuse(entry, "çalışma ortamı dizini \"" + topFolder + "\" dışında");
}

void checkMode(const ZipEntry& entry) {
    if (!entry.unixMode)
        return;
    const std::uint32_t mode = *entry.unixMode;
    const std::uint32_t type = mode & S_IFMT;
    if (type == S_IFLNK)
        refuse(entry, "bir sembolik bağlantı");
    if (type != 0 && type != S_IFREG && type != S_IFDIR)
        refuse(entry, "düz bir dosya ya da dizin değil (aygıt, FIFO ya da soket)");
    if ((type == S_IFDIR) != entry.isDirectory && type != 0)
        refuse(entry, entry.isDirectory ? "dizin adı taşıyor ama dizin değil" : "dosya adı taşıyor ama bir dizin");
    if ((mode & (S_ISUID | S_ISGID | S_ISVTX)) != 0)
        refuse(entry, "set-user-id, set-group-id ya da yapışkan (sticky) bit taşıyor");
}

} // namespace

void checkRuntimeArchiveEntries(const std::vector<ZipEntry>& entries, const std::string& topFolder) {
    for (const auto& entry : entries) {
        checkName(entry, topFolder);
        checkMode(entry);
    }
}

void checkRuntimeArchive(const std::filesystem::path& archive, const std::string& topFolder) {
    std::vector<ZipEntry> entries;
    try {
        entries = readZipDirectory(archive);
    } catch (const std::exception& e) {
        throw UpdaterException("Çalışma ortamı arşivi okunamadı: " + std::string(e.what()) +
                               ". Arşivden hiçbir dosya açılmadı.");
    }
    checkRuntimeArchiveEntries(entries, topFolder);
}

} // namespace velaron
