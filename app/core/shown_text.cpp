#include "core/shown_text.h"

#include <algorithm>
#include <cstdio>

namespace velaron {

namespace {

bool isSchemeCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Where an address written in running text ends: blanks and controls, quotes and angle brackets never belong to
// one as we write them, nor a backslash (which starts an escaped control character).
bool endsAddress(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F || c == '"' || c == '\'' || c == '`' || c == '<' || c == '>' || c == '\\';
}

// A sentence's full stop or comma after an address is not part of it, nor the parenthesis that closes around it
// ("(https://host/x)"); a parenthesis the address opened itself is.
std::size_t withoutTrailingPunctuation(std::string_view text, std::size_t start, std::size_t end) {
    while (end > start) {
        const char c = text[end - 1];
        const auto address = text.substr(start, end - start);
        const bool unbalanced = c == ')' && std::count(address.begin(), address.end(), ')') >
                                                std::count(address.begin(), address.end(), '(');
        if (c != '.' && c != ',' && c != ';' && c != ':' && c != '!' && !unbalanced)
            break;
        --end;
    }
    return end;
}

// "name=value" parts with their values hidden; a part without a name is hidden whole.
std::string maskedParameters(std::string_view parameters) {
    std::string out;
    for (;;) {
        const auto amp = parameters.find('&');
        const std::string_view part = parameters.substr(0, amp);
        if (const auto equals = part.find('='); equals != std::string_view::npos)
            out +=
                std::string(part.substr(0, equals + 1)) + (equals + 1 < part.size() ? std::string(kHiddenSecret) : "");
        else if (!part.empty())
            out += kHiddenSecret;
        if (amp == std::string_view::npos)
            return out;
        out += '&';
        parameters.remove_prefix(amp + 1);
    }
}

// Where the scheme of a "://" at `separator` starts, or npos when no scheme stands before it.
std::size_t schemeStart(std::string_view text, std::size_t separator) {
    std::size_t start = separator;
    while (start > 0 && isSchemeCharacter(text[start - 1]))
        --start;
    while (start < separator && !isLetter(text[start]))
        ++start;
    return start < separator ? start : std::string_view::npos;
}

void appendEscape(std::string& out, char c) {
    switch (c) {
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    default: {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
        out += buffer;
    }
    }
}

} // namespace

std::string shownAddress(std::string_view address) {
    const auto separator = address.find("://");
    if (separator == std::string_view::npos || schemeStart(address, separator) != 0)
        return std::string(address);
    const std::size_t authority = separator + 3;
    const std::size_t authorityEnd = std::min(address.find_first_of("/?#", authority), address.size());
    std::string out(address.substr(0, authority));
    const std::string_view hostPart = address.substr(authority, authorityEnd - authority);
    const auto at = hostPart.rfind('@');
    out += at == std::string_view::npos ? hostPart : hostPart.substr(at + 1);

    std::string_view rest = address.substr(authorityEnd);
    const auto queryStart = rest.find_first_of("?#");
    out += rest.substr(0, queryStart);
    if (queryStart == std::string_view::npos)
        return out;
    rest.remove_prefix(queryStart);
    // The query, then the fragment, each with its values hidden.
    const auto fragment = rest[0] == '?' ? rest.find('#') : 0;
    if (fragment != 0) {
        out += '?';
        out += maskedParameters(
            rest.substr(1, fragment == std::string_view::npos ? std::string_view::npos : fragment - 1));
        if (fragment == std::string_view::npos)
            return out;
        rest.remove_prefix(fragment);
    }
    out += '#';
    out += maskedParameters(rest.substr(1));
    return out;
}

std::string scrubAddresses(std::string_view text) {
    std::string out;
    std::size_t done = 0;
    for (std::size_t separator = text.find("://"); separator != std::string_view::npos;
         separator = text.find("://", separator + 3)) {
        const auto start = schemeStart(text, separator);
        if (start == std::string_view::npos || start < done)
            continue;
        std::size_t end = separator + 3;
        while (end < text.size() && !endsAddress(text[end]))
            ++end;
        end = std::max(withoutTrailingPunctuation(text, start, end), separator + 3);
        out += text.substr(done, start - done);
        out += shownAddress(text.substr(start, end - start));
        done = end;
        separator = end > separator + 3 ? end - 3 : separator;
    }
    out += text.substr(done);
    return out;
}

std::string escapedControls(std::string_view text, bool keepLineEnds) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' && keepLineEnds) {
            out += '\n';
        } else if (c < 0x20 || c == 0x7F) {
            appendEscape(out, text[i]);
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // C1 controls (NEL among them) as their code points.
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned char>(text[i + 1]));
            out += buffer;
            ++i;
        } else if (c == 0xE2 && text.substr(i, 3) == "\u2028") {
            out += "\\u2028";
            i += 2;
        } else if (c == 0xE2 && text.substr(i, 3) == "\u2029") {
            out += "\\u2029";
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string loggable(std::string_view text, bool keepLineEnds) {
    return escapedControls(scrubAddresses(text), keepLineEnds);
}

} // namespace velaron
