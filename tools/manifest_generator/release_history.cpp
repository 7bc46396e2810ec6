/*
 * Reads the earlier releases in a folder and accepts each only when its signature, its signing key
 * and its files all hold. The signature is tried against every key of the chain, then the
 * publishing time read from the proven text decides which key set the signer must belong to. After
 * that each component is found on disk through its URL and compared by size and SHA-256. The first
 * failure throws and ends the whole reading, so a returned history is complete, with the newest
 * release first.
 */
#include "release_history.h"

#include "core/digest.h"
#include "core/errors.h"
#include "published_file.h"

#include <algorithm>
#include <stdexcept>

namespace {

using velaron::Json;

// Puts the release's name in front of the reason, as many folders are read in one run.
struct HistoryError : std::runtime_error {
    HistoryError(const std::string& release, const std::string& reason)
        : std::runtime_error("Önceki sürüm \"" + release + "\" doğrulanamadı: " + reason) {}
};

std::vector<std::string> urlPathSegments(const std::string& url) {
    auto start = url.find("://");
    start = start == std::string::npos ? 0 : url.find('/', start + 3);
    std::vector<std::string> segments;
    if (start == std::string::npos)
        return segments;
    const auto end = url.find_first_of("?#", start);
    const std::string path = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::size_t at = 0;
    while (at < path.size()) {
        const auto next = path.find('/', at);
        const auto segment = path.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (!segment.empty())
            segments.push_back(segment);
        if (next == std::string::npos)
            break;
        at = next + 1;
    }
    return segments;
}

void checkFile(const EarlierRelease& release, const std::string& where, const Json& component) {
    const auto url = component.at("url").get<std::string>();
    const auto file = fileForUrl(release.folder, url);
    if (file.empty())
        throw HistoryError(release.name, where + " dosyası klasörde yok (" + url + ").");
    // The size is compared first because it costs no reading and makes a clearer message; only a
    // file of the right size is hashed.
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(file));
    if (size != component.at("size").get<std::int64_t>())
        throw HistoryError(release.name, file.string() + " boyutu " + std::to_string(size) + " bayt, version.json " +
                                             std::to_string(component.at("size").get<std::int64_t>()) + " bayt diyor.");
    if (velaron::sha256File(file) != component.at("sha256").get<std::string>())
        throw HistoryError(release.name, file.string() + " SHA-256 değeri version.json ile uyuşmuyor.");
}

// Every key the chain has held: the bytes are proven by one of them before they are read.
std::vector<velaron::MinisignPublicKey> everyKey(const FolderKeyChain& chain) {
    std::vector<velaron::MinisignPublicKey> keys;
    for (const auto& set : chain.sets())
        keys.insert(keys.end(), set.keys.begin(), set.keys.end());
    return keys;
}

// Comparing ids is enough here, because the signature itself has already been verified with a key
// of the chain.
bool holds(const KeySet& set, const velaron::MinisignKeyId& keyId) {
    for (const auto& key : set.keys)
        if (key.keyId == keyId)
            return true;
    return false;
}

// The order is fixed by what each step rests on: nothing in the text is used before its signature
// holds, and the key set in force can only be looked up once the publishing time is known.
EarlierRelease readRelease(const std::filesystem::path& folder, const FolderKeyChain& chain) {
    EarlierRelease release{folder.filename().string(), folder, {}, {}};
    const auto documentFile = folder / "version.json";
    const auto signatureFile = folder / "version.json.minisig";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(documentFile, ec))
        throw HistoryError(release.name, "version.json yok.");
    if (!std::filesystem::is_regular_file(signatureFile, ec))
        throw HistoryError(release.name, "version.json.minisig yok.");
    const std::string text = readWholeFile(documentFile);
    velaron::MinisignKeyId signer{};
    try {
        signer = velaron::verifyMinisign(text, readWholeFile(signatureFile), everyKey(chain)).keyId;
    } catch (const velaron::UpdaterException& e) {
        // Most often the keys of today given as --key, after a rotation.
        throw HistoryError(release.name, e.message() +
                                             ". Önceki sürümler imzalandıkları zamanki anahtarlarla "
                                             "doğrulanır: --key zincirin başladığı anahtarları adlandırır "
                                             "(anahtar sürümü " +
                                             std::to_string(chain.sets().front().version) +
                                             "), sonrakiler dizindeki anahtar beyanlarından okunur.");
    }
    velaron::VersionManifest manifest;
    try {
        manifest = velaron::VersionManifest::parse(text);
    } catch (const std::exception& e) {
        throw HistoryError(release.name, e.what());
    }
    const auto published = manifest.published ? velaron::parseRfc3339Utc(*manifest.published) : std::nullopt;
    if (!published)
        throw HistoryError(release.name, "version.json içinde geçerli bir \"published\" yok.");
    // Taken from the signed text and not from file times, which a copy of the folder can change.
    // It also sets the place of the release in the history.
    release.published = *published;
    // Computers took it only if its key was trusted then: a key dropped earlier, or one trusted only later, did
    // not sign this release.
    if (const auto& set = chain.inForceAt(*published); !holds(set, signer))
        throw HistoryError(release.name, "imzalayan anahtar " + velaron::keyIdText(signer) +
                                             " yayımlandığı zaman güvenilen anahtarlar arasında değil; o zamanki "
                                             "anahtarlar: " +
                                             keySetText(set) + ".");
    release.document = Json::parse(text);
    // Covers the three components of every platform in the document, not just the platform now
    // being published. Patch files that an earlier release names are not checked here.
    for (const auto& [os, platform] : release.document.at("platforms").items())
        for (const char* component : {"app", "runtime", "driver"})
            if (platform.contains(component))
                checkFile(release, os + "." + component, platform.at(component));
    return release;
}

} // namespace

std::filesystem::path fileForUrl(const std::filesystem::path& folder, const std::string& url) {
    const auto segments = urlPathSegments(url);
    for (std::size_t first = 0; first < segments.size(); ++first) {
        std::filesystem::path candidate = folder;
        bool plain = true;
        for (std::size_t i = first; i < segments.size(); ++i) {
            // A "." or ".." anywhere in the rest rules the candidate out, since ".." could lead
            // outside the folder.
            plain = plain && segments[i] != "." && segments[i] != "..";
            candidate /= segments[i];
        }
        std::error_code ec;
        // symlink_status does not follow a link at the end of the path, and freeOfLinks looks at
        // the directories on the way to it.
        if (plain && std::filesystem::is_regular_file(std::filesystem::symlink_status(candidate, ec)) &&
            freeOfLinks(folder, candidate.lexically_relative(folder)))
            return candidate;
    }
    return {};
}

// Tests each step below `folder`: for "bin/app" first "bin", then "bin/app". The folder itself is
// not tested, and a part that does not exist is no link, so true does not mean that the file is
// there.
bool freeOfLinks(const std::filesystem::path& folder, const std::filesystem::path& relative) {
    std::filesystem::path at = folder;
    for (const auto& part : relative) {
        at /= part;
        std::error_code ec;
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(at, ec)))
            return false;
    }
    return true;
}

std::vector<EarlierRelease> readVerifiedHistory(const std::filesystem::path& releases, const std::string& current,
                                                const FolderKeyChain& chain) {
    std::vector<EarlierRelease> history;
    for (const auto& entry : std::filesystem::directory_iterator(releases)) {
        const auto name = entry.path().filename().string();
        // Plain files, the release being published and names starting with a dot are not earlier
        // releases; any other directory must verify.
        if (!entry.is_directory() || name == current || name.starts_with("."))
            continue;
        history.push_back(readRelease(entry.path(), chain));
    }
    // Newest first; the folder name orders releases published within the same second.
    std::sort(history.begin(), history.end(), [](const EarlierRelease& a, const EarlierRelease& b) {
        // Both comparisons are descending, so of two releases with an equal time "1.5" comes
        // before "1.4". The publisher relies on this order when it takes the front as the newest.
        return a.published != b.published ? a.published > b.published : a.name > b.name;
    });
    return history;
}
