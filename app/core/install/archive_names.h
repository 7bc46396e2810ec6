#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velaron {

// The rules a path of a runtime tree meets, wherever the tree comes from (an archive or a patch's stream), so that
// both write only what either would.

// Why `name` cannot be a path of the runtime whose top folder is `top` (the reason as the refusals word it: "mutlak
// bir yol", ...); nothing when it can. A folder's name ends in "/" (`folder`). The rule: "/"-separated printable
// ASCII, no empty, "." or ".." segment, no backslash, no absolute or drive name, inside `top`, not the seal list's
// own name.
std::optional<std::string> pathRuleBreach(std::string_view name, bool folder, std::string_view top);

// `path` without its trailing "/" (a folder's), once it meets the rule.
std::string_view withoutFolderSlash(std::string_view path);

// ASCII case folded: what a case-insensitive volume (the macOS default) takes for the same name.
std::string foldedCase(std::string_view text);

// Each path and each folder above it in one spelling only.
class CaseSpellings {
public:
    // Registers `path` and its parents; returns the other spelling when one of them differs from a path
    // registered before only by case.
    std::optional<std::string> twinOf(std::string_view path);

private:
    std::map<std::string, std::string> spellings_; // folded -> as first spelt
};

// The links of a tree, found whatever the case of the path that names them.
class LinkPaths {
public:
    void add(std::string_view path);
    // The link as the tree spells it, when `path` names one on a case-insensitive volume.
    std::optional<std::string> find(std::string_view path) const;

private:
    std::map<std::string, std::string> links_; // folded -> as spelt
};

} // namespace velaron
