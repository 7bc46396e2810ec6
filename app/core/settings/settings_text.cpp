#include "core/settings/settings_text.h"

#include "core/settings/settings_keys.h"
#include "core/text.h"
#include "core/utf8.h"

#include <algorithm>
#include <cstdint>

namespace velaron {

namespace {

enum class ByteOrder { none, little, big };

constexpr char32_t kReplacement = 0xFFFD;

ByteOrder markedOrder(std::string_view bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE)
        return ByteOrder::little;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF)
        return ByteOrder::big;
    return ByteOrder::none;
}

// JSON never holds a NUL byte; in UTF-16 every ASCII character brings one, on the high byte's side.
ByteOrder guessedOrder(std::string_view bytes) {
    std::size_t even = 0, odd = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\0')
            ++(i % 2 == 0 ? even : odd);
    if (odd > even)
        return ByteOrder::little;
    if (even > odd)
        return ByteOrder::big;
    return ByteOrder::none;
}

std::uint16_t unitAt(std::string_view bytes, std::size_t i, ByteOrder order) {
    const auto lo = static_cast<unsigned char>(bytes[order == ByteOrder::little ? i : i + 1]);
    const auto hi = static_cast<unsigned char>(bytes[order == ByteOrder::little ? i + 1 : i]);
    return static_cast<std::uint16_t>(hi << 8 | lo);
}

// Decodes UTF-16; returns whether every unit was well formed (a malformed one becomes U+FFFD).
bool fromUtf16(std::string_view bytes, ByteOrder order, std::string& out) {
    bool clean = bytes.size() % 2 == 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const std::uint16_t unit = unitAt(bytes, i, order);
        char32_t cp = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
            const std::uint16_t low = unitAt(bytes, i + 2, order);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
            clean = false;
        }
        out += encodeUtf8(cp);
    }
    return clean;
}

std::optional<char32_t> hexUnit(std::string_view text, std::size_t at) {
    if (at + 4 > text.size())
        return std::nullopt;
    char32_t value = 0;
    for (std::size_t k = at; k < at + 4; ++k) {
        const int digit = hexDigitValue(text[k]);
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | static_cast<char32_t>(digit);
    }
    return value;
}

char simpleEscape(char c) {
    switch (c) {
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    default:
        return c; // '"', '\\', '/' and anything a broken file puts there
    }
}

bool namesKeySetting(const std::string& text) {
    return asciiLower(text).find("releasekeys") != std::string::npos || !keySettingMeant(text).empty();
}

} // namespace

SettingsText decodeSettingsText(std::string bytes) {
    ByteOrder order = markedOrder(bytes);
    const bool marked = order != ByteOrder::none;
    if (!marked && bytes.find('\0') != std::string::npos)
        order = guessedOrder(bytes);
    if (order == ByteOrder::none) {
        SettingsText result{std::move(bytes), "UTF-8", std::nullopt};
        if (!isValidUtf8(result.text)) {
            result.problem = "dosya geçerli UTF-8 değil";
            result.text = withReplacementCharacters(result.text);
        }
        return result;
    }
    SettingsText result{{}, order == ByteOrder::little ? "UTF-16LE" : "UTF-16BE", std::nullopt};
    if (!fromUtf16(std::string_view(bytes).substr(marked ? 2 : 0), order, result.text))
        result.problem = "dosya geçerli " + result.encoding + " değil";
    return result;
}

std::string withJsonEscapesResolved(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        if (text[i + 1] != 'u') {
            out += simpleEscape(text[++i]);
            continue;
        }
        auto unit = hexUnit(text, i + 2);
        if (!unit) {
            out += text[i];
            continue;
        }
        i += 5;
        char32_t cp = *unit;
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 2 < text.size() && text[i + 1] == '\\' && text[i + 2] == 'u') {
            if (const auto low = hexUnit(text, i + 3); low && *low >= 0xDC00 && *low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                i += 6;
            }
        }
        out += encodeUtf8(cp >= 0xD800 && cp <= 0xDFFF ? kReplacement : cp);
    }
    return out;
}

bool mentionsKeySetting(std::string_view text) {
    if (namesKeySetting(std::string(text)) || namesKeySetting(withJsonEscapesResolved(text)))
        return true;
    const auto quoted = quotedTexts(text);
    return std::any_of(quoted.begin(), quoted.end(),
                       [](const std::string& t) { return namesKeySetting(withJsonEscapesResolved(t)); });
}

} // namespace velaron
