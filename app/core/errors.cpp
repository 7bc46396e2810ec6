/*
 * Turns errors into text for messages and logs. errorText reduces a caught exception to a string;
 * kisaHata shortens such a string to one line, dropping the prefix that UpdaterException adds.
 */
#include "core/errors.h"

#include "core/utf8.h"

#include <cctype>

namespace velaron {

// The base is built before message_, so the text is still whole when it gets the prefix and is
// moved only afterwards.
UpdaterException::UpdaterException(std::string message)
    : std::runtime_error("Exception: " + message), message_(std::move(message)) {}

std::string errorText(const std::exception_ptr& error) {
    try {
        // rethrow_exception needs a non-null pointer; null ends in the generic text, as does a
        // thrown value not derived from std::exception.
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "Bilinmeyen hata";
}

namespace {

// ASCII white space plus the Unicode spaces that a regular expression's \s also matches.
std::size_t whitespaceLength(std::string_view text, std::size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')
        return 1;
    static constexpr std::string_view kUnicodeSpaces[] = {
        "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007",
        "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000", "\uFEFF"};
    for (auto space : kUnicodeSpaces)
        if (text.substr(at, space.size()) == space)
            return space.size();
    return 0;
}

} // namespace

std::string kisaHata(std::string_view text) {
    constexpr std::string_view kPrefix = "Exception: ";
    if (text.substr(0, kPrefix.size()) == kPrefix)
        text.remove_prefix(kPrefix.size());

    std::string folded;
    folded.reserve(text.size());
    bool pendingBlank = false;
    for (std::size_t i = 0; i < text.size();) {
        if (const auto n = whitespaceLength(text, i)) {
            pendingBlank = true;
            i += n;
            continue;
        }
        // A run of blanks is written only when another character follows it, which also trims both
        // ends of the text.
        if (pendingBlank && !folded.empty())
            folded += ' ';
        pendingBlank = false;
        folded += text[i++];
    }

    constexpr std::size_t kLimit = 200;
    // A text of exactly 200 units passes unchanged; the ellipsis comes on top of the limit.
    if (utf16Length(folded) <= kLimit)
        return folded;
    return utf16Prefix(folded, kLimit) + "\u2026";
}

std::string kisaHata(const std::exception& error) {
    return kisaHata(std::string_view(error.what()));
}

} // namespace velaron
