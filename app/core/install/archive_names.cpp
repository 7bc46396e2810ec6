/*
 * Judges the paths of a runtime tree as plain text, without touching the disk. pathRuleBreach
 * looks at one name by itself, while CaseSpellings and LinkPaths compare a path with those added
 * earlier, so their answers depend on the order of calls. Both key their maps by foldedCase, which
 * changes ASCII letters only; that is enough because the rule admits no other letters.
 */
#include "core/install/archive_names.h"

#include "core/runtime_staging.h"
#include "core/text.h"

#include <algorithm>
#include <vector>

namespace velaron {

namespace {

bool isDriveName(std::string_view segment) {
    return segment.size() >= 2 && segment[1] == ':' &&
           ((segment[0] >= 'A' && segment[0] <= 'Z') || (segment[0] >= 'a' && segment[0] <= 'z'));
}

} // namespace

std::optional<std::string> pathRuleBreach(std::string_view name, bool folder, std::string_view top) {
    // unzip reads "\" as a separator in archives from other systems.
    if (name.empty() || name.front() == '/' || name.front() == '\\' || isDriveName(name))
        return "mutlak bir yol";
    // Split at both separators, so that "a\..\b" is refused for its ".." and not merely for the
    // backslash.
    const auto loose = splitAt(name, "/\\");
    if (std::find(loose.begin(), loose.end(), "..") != loose.end())
        return "\"..\" bileşeni içeriyor";
    if (name.find('\\') != std::string_view::npos)
        return "ters bölü (\\) içeriyor";
    // Printable ASCII only: one spelling per name, whatever the locale, the file system's normalisation or its
    // case folding.
    if (std::any_of(name.begin(), name.end(), [](char c) { return c < 0x20 || c > 0x7e; }))
        return "ASCII dışı ya da denetim karakteri içeriyor";
    std::string_view path = name;
    if (folder) {
        // back() relies on the empty name having been refused at the top.
        if (path.back() != '/')
            return "boş ya da \".\" bileşeni içeriyor";
        path.remove_suffix(1);
    }
    const auto segments = splitAt(path, "/");
    if (std::any_of(segments.begin(), segments.end(), [](std::string_view s) { return s.empty() || s == "."; }))
        return "boş ya da \".\" bileşeni içeriyor";
    if (segments.front() != top)
        return "çalışma ortamı dizini \"" + std::string(top) + "\" dışında";
    // The name is reserved directly below the top folder only; deeper down it passes.
    if (path.size() == top.size() + 1 + kSealListName.size() && path.substr(top.size() + 1) == kSealListName)
        return "mühür listesinin adını taşıyor";
    return std::nullopt;
}

std::string_view withoutFolderSlash(std::string_view path) {
    if (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

std::string foldedCase(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

std::optional<std::string> CaseSpellings::twinOf(std::string_view path) {
    std::string_view prefix = path;
    bool leaf = true;
    while (true) {
        // Registers the path, then each shorter prefix, and keeps the first spelling seen. With
        // "jre/lib/a" known, "jre/Lib/b" is new itself, but "jre/Lib" folds to the stored
        // "jre/lib", which is returned. The walk ends there, with the shorter prefixes not looked
        // at.
        const auto [at, fresh] = spellings_.emplace(foldedCase(prefix), std::string(prefix));
        if (!fresh && at->second != prefix)
            return at->second;
        if (!fresh && !leaf)
            return std::nullopt; // its parents are registered already
        leaf = false;
        const auto slash = prefix.rfind('/');
        if (slash == std::string_view::npos)
            return std::nullopt;
        prefix = prefix.substr(0, slash);
    }
}

void LinkPaths::add(std::string_view path) {
    // Of two links that differ only by case, the first spelling stays.
    links_.emplace(foldedCase(path), std::string(path));
}

std::optional<std::string> LinkPaths::find(std::string_view path) const {
    const auto found = links_.find(foldedCase(path));
    if (found == links_.end())
        return std::nullopt;
    return found->second;
}

} // namespace velaron
