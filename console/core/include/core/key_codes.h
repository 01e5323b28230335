#pragma once

// The key codes: what the keyboard layer hands the line editor. The contract between the two.

namespace console {

// Key codes the editor is fed: a character code 1..255, or a key the keyboard layer refused.
inline constexpr int kRefusedKey = -1;

namespace key_code {
inline constexpr int ctrl_pgdn = 1;
inline constexpr int ctrl_left = 2;
inline constexpr int break_key = 3;
inline constexpr int ctrl_end = 5;
inline constexpr int ctrl_right = 6;
inline constexpr int backspace = 8;
inline constexpr int tab = 9;
inline constexpr int ctrl_j = 10;
inline constexpr int home = 11;
inline constexpr int ctrl_home = 12;
inline constexpr int enter = 13;
inline constexpr int end = 14;
inline constexpr int insert = 18;
inline constexpr int escape = 27;
inline constexpr int right = 28;
inline constexpr int left = 29;
inline constexpr int up = 30;
inline constexpr int down = 31;
inline constexpr int del = 127;
}  // namespace key_code

// The codes the line editor acts on rather than types. A character typed as itself never
// takes one of them (the music note shares its code with Enter, the left arrow glyph with
// Esc); Ctrl-PgDn's code 1 is typed as the character it is.
inline constexpr int kActingKeyCodes[] = {
    key_code::ctrl_left, key_code::break_key, key_code::ctrl_end, key_code::ctrl_right,
    key_code::backspace, key_code::tab,       key_code::ctrl_j,   key_code::home,
    key_code::ctrl_home, key_code::enter,     key_code::end,      key_code::insert,
    key_code::escape,    key_code::right,     key_code::left,     key_code::up,
    key_code::down,      key_code::del,
};

}  // namespace console
