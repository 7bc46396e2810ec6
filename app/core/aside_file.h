#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velaron {

// A file an installation replaces waits beside it as "<name>.<suffix>.aside" (a hard link taken before the swap)
// until installed.json names what took its place, so a start after a record that could not follow the swap puts
// it back.
std::string asideFileName(std::string_view name, std::string_view suffix);

// The name of the file an aside name keeps ("app.jar" of "app.jar.123-7f.aside"); nothing when `name` is not an
// aside name.
std::optional<std::string> asideFileOwner(std::string_view name);

} // namespace velaron
