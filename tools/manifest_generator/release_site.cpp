/*
 * Lays a signed release out so that its folder can be copied to mirrors. The document and its
 * signature go to the top of the releases folder first; if a site folder was asked for, the files
 * the document names, the key statements and finally the same pair are written there. With the
 * pair last, the site's top document does not name files that are still to be copied. An exception
 * stops the work where it is and leaves what was already written.
 */
#include "release_site.h"

#include "core/durable.h"
#include "published_file.h"
#include "release_history.h"

#include <stdexcept>

namespace {

using velaron::Json;
namespace fs = std::filesystem;

void writeTop(const fs::path& top, const std::string& text, const std::string& signature) {
    fs::create_directories(top);
    // The document before its signature: until both are there the old pair stays whole on the other name.
    writePublishedFile(top / "version.json", text);
    writePublishedFile(top / "version.json.minisig", signature);
}

// Every file address the document names, components and patches of every platform.
std::vector<std::string> namedUrls(const Json& document) {
    std::vector<std::string> urls;
    // Covers every platform, not just the one given by --os, because the one document serves them
    // all. A component may be absent, but one that is present must have a "url" or at() throws.
    for (const auto& [os, platform] : document.at("platforms").items())
        for (const char* component : {"app", "runtime", "driver"}) {
            if (!platform.contains(component))
                continue;
            const auto& entry = platform.at(component);
            urls.push_back(entry.at("url").get<std::string>());
            if (entry.contains("patches"))
                for (const auto& patch : entry.at("patches"))
                    urls.push_back(patch.at("url").get<std::string>());
        }
    return urls;
}

void writeSite(const ReleaseOptions& options, const Json& document, const std::string& text,
               const std::string& signature, const FolderKeyChain& chain) {
    const fs::path& site = *options.site;
    std::string base = options.base;
    // Trailing slashes are dropped and a single one is added back in the comparison, so a base
    // ending in /1.2 does not match an address under /1.20/.
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    for (const auto& url : namedUrls(document)) {
        // Finds the source by the address's tail, while the target below follows the part after
        // the base; the two relative paths need not be equal.
        const auto file = fileForUrl(options.folder(), url);
        if (!url.starts_with(base + "/") || file.empty())
            throw std::runtime_error("--site: " + url + " adresindeki dosya " + options.current +
                                     " dizininde --base-url altında değil; yükleme dizini bu adresi sunamaz.");
        // With a base ending in /1.2, an address ending in /1.2/lib/a.jar gives lib/a.jar and
        // lands in the site's current folder under that path.
        const fs::path relative = fs::path(url.substr(base.size() + 1)).lexically_normal();
        // An absolute path, as from a double slash after the base, would replace the site folder
        // when joined, and ".." would climb out of it.
        if (relative.empty() || *relative.begin() == ".." || relative.is_absolute())
            throw std::runtime_error("--site: " + url + " adresi --base-url altında bir dosya adı değil.");
        const fs::path target = site / options.current / relative;
        fs::create_directories(target.parent_path());
        writePublishedFile(target, readWholeFile(file));
    }
    for (const auto& set : chain.sets()) {
        // A set without text has no statement to copy.
        if (set.text.empty())
            continue;
        writePublishedFile(site / set.statement, set.text);
        // The statement's text comes from the chain, but both signature files are read from the
        // releases folder.
        for (const char* suffix : {".minisig", ".next.minisig"})
            writePublishedFile(site / (set.statement + suffix),
                               readWholeFile(options.releases / (set.statement + suffix)));
    }
    writeTop(site, text, signature);
    velaron::syncDirectory(site);
}

} // namespace

std::vector<fs::path> layOutForUpload(const ReleaseOptions& options, const Json& document, const std::string& text,
                                      const std::string& signature, const FolderKeyChain& chain) {
    // Written before the site, so if the site fails the releases folder already holds the new
    // pair.
    writeTop(options.releases, text, signature);
    std::vector<fs::path> written = {options.releases};
    if (options.site) {
        writeSite(options, document, text, signature, chain);
        written.push_back(*options.site);
    }
    return written;
}
