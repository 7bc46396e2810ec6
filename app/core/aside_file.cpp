#include "core/aside_file.h"

namespace velaron {

namespace {

constexpr std::string_view kAside = ".aside";

// The unique suffix of a temporary: the process id, "-", a hexadecimal number.
bool isUniqueSuffix(std::string_view suffix) {
    const auto dash = suffix.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == suffix.size())
        return false;
    const auto pid = suffix.substr(0, dash);
    const auto number = suffix.substr(dash + 1);
    return pid.find_first_not_of("0123456789") == std::string_view::npos &&
           number.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

} // namespace

std::string asideFileName(std::string_view name, std::string_view suffix) {
    return std::string(name) + "." + std::string(suffix) + std::string(kAside);
}

std::optional<std::string> asideFileOwner(std::string_view name) {
    if (!name.ends_with(kAside))
        return std::nullopt;
    name.remove_suffix(kAside.size());
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || !isUniqueSuffix(name.substr(dot + 1)))
        return std::nullopt;
    return std::string(name.substr(0, dot));
}

} // namespace velaron
