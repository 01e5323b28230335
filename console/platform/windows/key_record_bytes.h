#pragma once

// The bytes a terminal (xterm) sends for a console key record's editing or function key, so
// that the key decoder decides on Windows exactly as it does at a terminal. Pure, beside the
// platform, so that it is checked natively too.

#include <cstdint>
#include <optional>
#include <string>

namespace console {

// The Win32 virtual key codes of the keys below (VK_LEFT and so on; the platform checks
// that they agree with <windows.h>).
namespace virtual_key {
inline constexpr uint16_t prior = 0x21, next = 0x22, end = 0x23, home = 0x24;
inline constexpr uint16_t left = 0x25, up = 0x26, right = 0x27, down = 0x28;
inline constexpr uint16_t insert = 0x2D, del = 0x2E;
inline constexpr uint16_t f1 = 0x70;  // F1 to F12: 0x70 to 0x7B
}  // namespace virtual_key

struct KeyModifiers {
    bool shift = false;
    bool alt = false;
    bool ctrl = false;
};

// Each key's sequence without a modifier. With one, xterm puts the modifier parameter
// (1 + Shift 1 + Alt 2 + Ctrl 4) in: CSI 1;m X for a final letter (SS3 becomes CSI), CSI n;m ~
// for a number; the decoder takes Shift alone as the plain key, Ctrl for the keys that
// have a Ctrl code, and refuses the rest with the bell.
struct KeySequence {
    uint16_t virtual_key;
    const char* plain;
};
inline constexpr KeySequence kKeySequences[] = {
    {virtual_key::left, "\x1b[D"},      {virtual_key::right, "\x1b[C"},
    {virtual_key::up, "\x1b[A"},        {virtual_key::down, "\x1b[B"},
    {virtual_key::home, "\x1b[H"},      {virtual_key::end, "\x1b[F"},
    {virtual_key::insert, "\x1b[2~"},   {virtual_key::del, "\x1b[3~"},
    {virtual_key::prior, "\x1b[5~"},    {virtual_key::next, "\x1b[6~"},
    {virtual_key::f1, "\x1bOP"},        {virtual_key::f1 + 1, "\x1bOQ"},
    {virtual_key::f1 + 2, "\x1bOR"},    {virtual_key::f1 + 3, "\x1bOS"},
    {virtual_key::f1 + 4, "\x1b[15~"},  {virtual_key::f1 + 5, "\x1b[17~"},
    {virtual_key::f1 + 6, "\x1b[18~"},  {virtual_key::f1 + 7, "\x1b[19~"},
    {virtual_key::f1 + 8, "\x1b[20~"},  {virtual_key::f1 + 9, "\x1b[21~"},
    {virtual_key::f1 + 10, "\x1b[23~"}, {virtual_key::f1 + 11, "\x1b[24~"},
};

// The sequence of an editing or function key with its modifiers; none for another key.
inline std::optional<std::string> terminal_sequence_of_key(uint16_t key, KeyModifiers with) {
    for (const KeySequence& k : kKeySequences) {
        if (k.virtual_key != key) continue;
        const int modifier = 1 + (with.shift ? 1 : 0) + (with.alt ? 2 : 0) + (with.ctrl ? 4 : 0);
        const std::string plain = k.plain;
        if (modifier == 1) return plain;
        const char final = plain.back();
        const std::string m = std::to_string(modifier);
        if (final == '~') return plain.substr(0, plain.size() - 1) + ";" + m + "~";
        return "\x1b[1;" + m + final;
    }
    return std::nullopt;
}

}  // namespace console
