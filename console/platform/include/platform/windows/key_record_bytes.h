#pragma once

// The bytes a terminal (xterm) sends for a console key record's editing or function key, so
// that the key decoder decides on Windows exactly as it does at a terminal. Pure, beside the
// platform, so that it is checked natively too.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "core/code_page_437.h"

namespace console {

// The Win32 virtual key codes of the keys below (VK_LEFT and so on; the platform checks
// that they agree with <windows.h>).
namespace virtual_key {
inline constexpr uint16_t back = 0x08, tab = 0x09, clear = 0x0C, enter = 0x0D, menu = 0x12;
inline constexpr uint16_t escape = 0x1B;
inline constexpr uint16_t prior = 0x21, next = 0x22, end = 0x23, home = 0x24;
inline constexpr uint16_t left = 0x25, up = 0x26, right = 0x27, down = 0x28;
inline constexpr uint16_t insert = 0x2D, del = 0x2E;
inline constexpr uint16_t numpad0 = 0x60, numpad9 = 0x69, add = 0x6B;
inline constexpr uint16_t f1 = 0x70;  // F1 to F12: 0x70 to 0x7B
}  // namespace virtual_key

// The flags of a key record's control key state (RIGHT_ALT_PRESSED and so on).
namespace control_key {
inline constexpr uint32_t right_alt = 0x1, left_alt = 0x2, right_ctrl = 0x4, left_ctrl = 0x8;
inline constexpr uint32_t shift = 0x10, num_lock = 0x20, scroll_lock = 0x40, caps_lock = 0x80;
// The key is one of the dedicated block, not the numeric keypad's.
inline constexpr uint32_t enhanced = 0x100;
}  // namespace control_key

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

// What a console key record (KEY_EVENT_RECORD) holds that decides what it types.
struct KeyRecord {
    bool key_down = true;
    uint16_t virtual_key = 0;
    char16_t character = 0;  // UTF-16 code unit, 0 for none
    uint32_t control_keys = 0;
    uint16_t repeat = 1;
};

// Keys whose character the console reports differently from a terminal in raw mode, or not
// at all: Backspace comes as 8 where terminals mostly send DEL, and some consoles (Wine's)
// give Esc no character.
struct KeyCharacter {
    uint16_t virtual_key;
    char sent;
};
inline constexpr KeyCharacter kKeyCharacters[] = {
    {virtual_key::back, 0x7f}, {virtual_key::tab, '\t'}, {virtual_key::enter, '\r'}};

// Esc as a key record of its own. A terminal sends a lone 0x1B, which only silence tells from
// the start of Alt and a key; a record leaves no doubt, so it goes as the unambiguous form of
// the Esc key that terminals with the kitty keyboard protocol send, however soon a key follows.
inline constexpr char kEscapeKey[] = "\x1b[27u";
inline constexpr char kShiftTab[] = "\x1b[Z";
inline constexpr char kBreakByte = 0x03;

// The keys the numeric keypad sends while Alt is held for an Alt+numpad entry: its digits
// with Num Lock on, its cursor block without (then without the enhanced flag).
inline bool is_alt_numpad_entry_key(const KeyRecord& r) {
    if (r.virtual_key >= virtual_key::numpad0 && r.virtual_key <= virtual_key::numpad9) return true;
    if ((r.control_keys & control_key::enhanced) != 0) return false;
    switch (r.virtual_key) {
        case virtual_key::insert:
        case virtual_key::end:
        case virtual_key::down:
        case virtual_key::next:
        case virtual_key::left:
        case virtual_key::clear:
        case virtual_key::right:
        case virtual_key::home:
        case virtual_key::up:
        case virtual_key::prior:
            return true;
        default:
            return false;
    }
}

// Turns the console's key records, one after another, into the bytes a terminal sends for the
// same keys, so that the key decoder decides on Windows as at a terminal. It keeps the first
// half of a character that takes two UTF-16 units until its second half comes.
class KeyRecordTranslator {
  public:
    std::string bytes_of(const KeyRecord& r) {
        // The console delivers the character of an Alt+numpad entry, and of a pasted character
        // the keyboard layout lacks, with the release of Alt. Other releases repeat the
        // character their press typed.
        const bool typed_on_release = !r.key_down && r.virtual_key == virtual_key::menu;
        if (!r.key_down && !typed_on_release) return {};
        const bool ctrl =
            (r.control_keys & (control_key::left_ctrl | control_key::right_ctrl)) != 0;
        const bool alt = (r.control_keys & (control_key::left_alt | control_key::right_alt)) != 0;
        const bool shift = (r.control_keys & control_key::shift) != 0;
        const char16_t c = r.character;
        std::string bytes;
        if (c >= 0xD800 && c < 0xDC00) {
            high_surrogate_ = c;
            return {};
        }
        if (c >= 0xDC00 && c < 0xE000) {
            if (high_surrogate_ != 0) {
                append_utf8(bytes, 0x10000 + ((char32_t(high_surrogate_) - 0xD800) << 10) +
                                       (char32_t(c) - 0xDC00));
            }
            high_surrogate_ = 0;
            return repeated(bytes, r.repeat);
        }
        high_surrogate_ = 0;
        if (typed_on_release) {
            if (c != 0) append_utf8(bytes, c);
            return bytes;
        }
        // Held for an Alt+numpad entry: the character comes with Alt's release.
        if (alt && !ctrl && c == 0 && is_alt_numpad_entry_key(r)) return {};
        // Keys the line editor does not know still send their sequence: the decoder refuses
        // them with the bell, as at a terminal.
        if (auto sequence = terminal_sequence_of_key(r.virtual_key, {shift, alt, ctrl})) {
            return repeated(*sequence, r.repeat);
        }
        if (r.virtual_key == virtual_key::escape) {
            bytes = alt || ctrl ? "\x1b" : kEscapeKey;
        } else if (r.virtual_key == virtual_key::tab && shift && !alt && !ctrl) {
            return repeated(kShiftTab, r.repeat);
        } else {
            for (const KeyCharacter& k : kKeyCharacters) {
                if (k.virtual_key == r.virtual_key) bytes.assign(1, k.sent);
            }
        }
        if (bytes.empty()) {
            if (c == 0) return {};  // a modifier alone, or a key without a character
            if (ctrl && !alt && (c == 'c' || c == 'C' || c == kBreakByte)) {
                return std::string(1, kBreakByte);
            }
            append_utf8(bytes, c);
        }
        // Alt with a key is refused at a terminal, as ESC and the key.
        if (alt && !ctrl) bytes.insert(0, 1, '\x1b');
        return repeated(bytes, r.repeat);
    }

  private:
    // A held key comes as one record with its count.
    static std::string repeated(const std::string& bytes, uint16_t count) {
        std::string out;
        for (uint16_t k = 0; k < std::max<uint16_t>(1, count); ++k) out += bytes;
        return out;
    }

    char16_t high_surrogate_ = 0;
};

}  // namespace console
