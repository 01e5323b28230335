/*
 * Decodes the first character of a byte string into its code point and length, or a default result
 * if the bytes are empty, cut short or malformed.
 */
#include "core/utf8.h"

namespace console {

Utf8Character first_utf8_character(std::string_view bytes) {
    if (bytes.empty()) return {};
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) return {lead, 1};
    size_t length = 0;
    char32_t lowest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        lowest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        lowest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        lowest = 0x10000;
    } else {
        return {};
    }
    if (bytes.size() < length) return {};
    // Keeps the lead byte's payload bits: for E2 82 AC the mask is 0x0F, and c goes 0x2, 0x82,
    // 0x20AC.
    char32_t c = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(bytes[k]);
        if ((next & 0xC0) != 0x80) return {};
        c = (c << 6) | (next & 0x3F);
    }
    // Rejects overlong forms, such as C0 80 for 0, and surrogates.
    if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
    return {c, length};
}

}  // namespace console
