#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace console {

// The Unicode character shown for each code page 437 byte (0 shows as a blank).
char32_t cp437_to_unicode(uint8_t code);
// The code page 437 byte for a Unicode character, if the code page has it.
std::optional<uint8_t> unicode_to_cp437(char32_t c);
// UTF-8 encoding of one character.
void append_utf8(std::string& out, char32_t c);
// UTF-8 of the glyph for a code page 437 byte, precomputed.
std::string_view cp437_glyph_utf8(uint8_t code);
// Converts UTF-8 text to code page 437; characters the code page lacks become '?'.
std::string utf8_to_cp437(std::string_view utf8);
// Converts code page 437 bytes to UTF-8 glyphs.
std::string cp437_to_utf8(std::string_view cp437);

}  // namespace console
