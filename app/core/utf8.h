#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velaron {

// Strict check: no overlong forms, no surrogates, nothing above U+10FFFF, no truncated sequence.
bool isValidUtf8(std::string_view bytes);
// Byte offset of the first malformed sequence, or none when the text is valid.
std::optional<std::size_t> firstInvalidUtf8Offset(std::string_view bytes);

// Code points of valid UTF-8 text (invalid bytes are taken as U+FFFD one by one).
std::vector<char32_t> decodeUtf8(std::string_view text);
std::string encodeUtf8(char32_t codePoint);
// The text with every malformed sequence replaced by U+FFFD, for a log line or a message; valid text unchanged.
std::string withReplacementCharacters(std::string_view text);

// Length in UTF-16 code units, as the interface counts characters.
std::size_t utf16Length(std::string_view text);

// The longest prefix of at most `units` UTF-16 code units that does not split a character.
std::string utf16Prefix(std::string_view text, std::size_t units);

} // namespace velaron
