#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

namespace velaron {

using Json = nlohmann::ordered_json;

// A member written twice in one object. The JSON reader alone would keep the last value silently, while a
// person reading the file may take the first: such a document is refused, not guessed at.
class DuplicateMemberError : public std::runtime_error {
public:
    explicit DuplicateMemberError(std::string member);
    // Where the member stands: the document's name (when given), then the keys down to it
    // ("version.json.platforms.x.app").
    const std::string& member() const noexcept { return member_; }

private:
    std::string member_;
};

// Parses like Json::parse (throwing Json::exception on a syntax error) and throws DuplicateMemberError for a
// member written twice in the same object; `documentName` (may be empty) begins the member's path.
Json parseJsonOnce(std::string_view text, const std::string& documentName);

// Turkish name of a JSON value's type, as the messages show it.
std::string turkishTypeName(const Json& value);

} // namespace velaron
