#pragma once

#include <cstddef>
#include <string_view>

namespace console {

// The UTF-8 character at the start of `bytes`, if it is well-formed (no overlong form, no
// surrogate, nothing past U+10FFFF): its code point and its length in bytes. A broken start
// has length 0.
struct Utf8Character {
    char32_t code_point = 0;
    size_t length = 0;
};
Utf8Character first_utf8_character(std::string_view bytes);

}  // namespace console
