/*
 * Renders a JSON value as one line of bounded text for messages.
 */
#include "core/release/json_text.h"

namespace velaron {

std::string jsonForMessage(const Json& value, std::size_t maxBytes) {
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (text.size() <= maxBytes)
        return text;
    std::size_t cut = maxBytes;
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back to its first byte.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut) + "\u2026";
}

} // namespace velaron
