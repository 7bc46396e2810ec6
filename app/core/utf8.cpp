/*
 * Converts between UTF-8 bytes and code points and measures text in UTF-16 units. decodeOne()
 * alone judges validity; the checks and decodeUtf8() step through the text by the length it
 * returns, and the measuring, cutting and repairing functions work on decodeUtf8()'s output.
 * Nothing is kept between calls.
 */
#include "core/utf8.h"

namespace velaron {

namespace {

// Length of the sequence starting at text[i] and its code point, or 0 when it is not valid UTF-8.
std::size_t decodeOne(std::string_view text, std::size_t i, char32_t& out) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    std::size_t length;
    char32_t cp;
    // The smallest code point that needs this length; anything below it is an overlong form.
    char32_t minimum;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, cp = b0 & 0x1F, minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, cp = b0 & 0x0F, minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, cp = b0 & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // Checked before the loop, so that byte() never reads past the end of a cut-off sequence.
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // C0 80 decodes to 0, below the minimum 0x80, and is refused here.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    out = cp;
    return length;
}

} // namespace

std::optional<std::size_t> firstInvalidUtf8Offset(std::string_view bytes) {
    char32_t cp;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto n = decodeOne(bytes, i, cp);
        if (n == 0)
            return i;
        i += n;
    }
    return std::nullopt;
}

bool isValidUtf8(std::string_view bytes) {
    return !firstInvalidUtf8Offset(bytes);
}

std::vector<char32_t> decodeUtf8(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    char32_t cp;
    for (std::size_t i = 0; i < text.size();) {
        const auto n = decodeOne(text, i, cp);
        if (n == 0) {
            out.push_back(U'\uFFFD');
            // Only one byte is skipped, so a valid character right after a bad byte is still
            // found: FF 41 gives U+FFFD and then 'A'.
            ++i;
        } else {
            out.push_back(cp);
            i += n;
        }
    }
    return out;
}

// Does not check its argument: the caller passes a valid code point, as decodeUtf8() yields.
std::string encodeUtf8(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (char32_t cp : decodeUtf8(text))
        units += cp > 0xFFFF ? 2 : 1;
    return units;
}

std::string utf16Prefix(std::string_view text, std::size_t units) {
    std::string out;
    std::size_t used = 0;
    for (char32_t cp : decodeUtf8(text)) {
        const std::size_t need = cp > 0xFFFF ? 2 : 1;
        // With units = 2, 'a' followed by a character above U+FFFF gives just 'a', since 1 + 2
        // exceeds 2.
        if (used + need > units)
            break;
        used += need;
        out += encodeUtf8(cp);
    }
    return out;
}

std::string withReplacementCharacters(std::string_view text) {
    if (isValidUtf8(text))
        return std::string(text);
    std::string out;
    for (const char32_t cp : decodeUtf8(text))
        out += encodeUtf8(cp);
    return out;
}

} // namespace velaron
