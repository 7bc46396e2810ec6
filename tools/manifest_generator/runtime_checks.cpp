#include "runtime_checks.h"

#include "published_file.h"

#include "core/install/archive_entries.h"

#include <set>
#include <sstream>
#include <stdexcept>

namespace {

// The launch opens the PKCS#11 wrapper of this module to the signer; without it Java only warns and the signer
// cannot reach the card.
constexpr const char* kLaunchModule = "jdk.crypto.cryptoki";

// The words of `MODULES="a b c"` in a Java `release` file; none when it has no such line.
std::optional<std::set<std::string>> modulesOf(const std::string& releaseText) {
    std::istringstream lines(releaseText);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("MODULES="))
            continue;
        std::string value = line.substr(8);
        while (!value.empty() && (value.back() == '\r' || value.back() == ' '))
            value.pop_back();
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        std::istringstream words(value);
        std::set<std::string> modules;
        for (std::string word; words >> word;)
            modules.insert(word);
        return modules;
    }
    return std::nullopt;
}

} // namespace

void refuseRuntimeWithoutTopFolder(const std::string& archive, const std::vector<velaron::ZipEntry>& entries) {
    std::set<std::string> roots;
    bool fileAtRoot = false;
    for (const auto& entry : entries) {
        // What the clients' reader leaves out (macOS metadata, "._jre" beside the top folder too) is no root.
        if (velaron::isMacMetadata(archive, entry))
            continue;
        const auto slash = entry.name.find('/');
        roots.insert(entry.name.substr(0, slash));
        fileAtRoot = fileAtRoot || slash == std::string::npos;
    }
    if (roots.size() <= 1 && !fileAtRoot)
        return;
    std::string names;
    for (const auto& root : roots)
        names += (names.empty() ? "" : ", ") + root;
    throw std::runtime_error("--runtime " + archive + " tek bir üst dizin içermiyor (arşivin kökünde: " + names +
                             "); çalışma ortamı bütünüyle bir dizinde olmalı ve --runtime-exec o dizinle başlamalı. "
                             "Dizinin bir üstünden sıkıştırın: zip -qry runtime.zip jre (macOS'ta ditto -c -k "
                             "--keepParent jre runtime.zip).");
}

void refuseRuntimeWithoutLaunchModules(const std::string& archive, const std::filesystem::path& top) {
    const auto releaseFile = top / "release";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(releaseFile, ec)))
        return;
    const auto modules = modulesOf(readWholeFile(releaseFile));
    if (!modules || modules->contains(kLaunchModule))
        return;
    throw std::runtime_error("--runtime " + archive + " çalışma ortamında " + kLaunchModule +
                             " modülü yok (release dosyasının MODULES satırı); imzalayıcı bu modülün seçenekleriyle "
                             "başlatılır ve kart okuyucuya ulaşamaz. Çalışma ortamını jlink ile --add-modules " +
                             kLaunchModule + " ekleyerek yeniden yapın.");
}
