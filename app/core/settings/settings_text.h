#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velaron {

// The bytes of a settings file as text. Windows editors save "Unicode" as UTF-16: with a byte-order mark, or
// without one, when the NUL bytes that ASCII text puts in every other byte tell the order.
struct SettingsText {
    std::string text;     // UTF-8 (a UTF-8 byte-order mark kept, as the JSON reader skips it)
    std::string encoding; // "UTF-8", "UTF-16LE" or "UTF-16BE"
    // Why the bytes are not text in their encoding ("dosya geçerli UTF-8 değil"); `text` then holds what could
    // be read of them, malformed parts replaced, for a search for the key settings.
    std::optional<std::string> problem;
};

SettingsText decodeSettingsText(std::string bytes);

// `text` with the escapes of JSON strings resolved ("release\u004beys" is "releaseKeys"): a file that does not
// parse is searched for the key settings in this form too.
std::string withJsonEscapesResolved(std::string_view text);

// Whether `text` mentions a key setting in any spelling: the name in any case, or a quoted text near it, as
// written or with its escapes resolved.
bool mentionsKeySetting(std::string_view text);

} // namespace velaron
