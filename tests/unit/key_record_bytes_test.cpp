#include "platform/windows/key_record_bytes.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/line_editor.h"
#include "keys/key_decoder.h"

namespace console {
namespace {

using namespace key_code;

std::vector<int> decoded(const std::string& bytes) {
    KeyDecoder d;
    d.push(bytes, 0);
    std::vector<int> keys;
    while (auto k = d.next(1000)) keys.push_back(*k);
    return keys;
}

// A Windows key record with modifiers must reach the decoder as a terminal sends the same
// keys, so each platform takes or refuses it alike: Shift alone is the plain key, Ctrl the
// Ctrl code where there is one, Alt and any mix with it the bell.
TEST(KeyRecordBytes, ModifiedKeysAreDecodedAsAtATerminal) {
    constexpr KeyModifiers none{}, shift{.shift = true}, alt{.alt = true}, ctrl{.ctrl = true},
        ctrl_alt{.alt = true, .ctrl = true}, ctrl_shift{.shift = true, .ctrl = true};
    struct Case {
        uint16_t key;
        KeyModifiers with;
        const char* bytes;
        int code;
    } cases[] = {
        {virtual_key::left, none, "\x1b[D", left},
        {virtual_key::left, shift, "\x1b[1;2D", left},
        {virtual_key::left, alt, "\x1b[1;3D", kRefusedKey},
        {virtual_key::left, ctrl, "\x1b[1;5D", ctrl_left},
        {virtual_key::left, ctrl_alt, "\x1b[1;7D", kRefusedKey},
        {virtual_key::left, ctrl_shift, "\x1b[1;6D", kRefusedKey},
        {virtual_key::end, ctrl, "\x1b[1;5F", ctrl_end},
        {virtual_key::home, none, "\x1b[H", home},
        {virtual_key::home, ctrl, "\x1b[1;5H", ctrl_home},
        {virtual_key::end, alt, "\x1b[1;3F", kRefusedKey},
        {virtual_key::del, none, "\x1b[3~", del},
        {virtual_key::del, shift, "\x1b[3;2~", del},
        {virtual_key::del, alt, "\x1b[3;3~", kRefusedKey},
        {virtual_key::insert, alt, "\x1b[2;3~", kRefusedKey},
        {virtual_key::next, ctrl, "\x1b[6;5~", ctrl_pgdn},
        {virtual_key::f1, none, "\x1bOP", kRefusedKey},
        {virtual_key::f1, alt, "\x1b[1;3P", kRefusedKey},
        {virtual_key::f1 + 4, ctrl, "\x1b[15;5~", kRefusedKey},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> bytes = terminal_sequence_of_key(c.key, c.with);
        ASSERT_TRUE(bytes) << c.bytes;
        EXPECT_EQ(*bytes, c.bytes);
        EXPECT_EQ(decoded(*bytes), std::vector<int>{c.code}) << c.bytes;
    }
    EXPECT_FALSE(terminal_sequence_of_key('A', alt));  // a letter is the console's character
}

// Records as the console makes them, in order, through the translator and the real key
// decoder, all at the same moment: what a user typed quickly or pasted.
std::vector<int> keys_of_records(const std::vector<KeyRecord>& records) {
    KeyRecordTranslator translator;
    std::string bytes;
    for (const KeyRecord& r : records) bytes += translator.bytes_of(r);
    KeyDecoder d;
    d.push(bytes, 0);
    std::vector<int> keys;
    while (auto k = d.next(0)) keys.push_back(*k);
    while (auto k = d.next(1000)) keys.push_back(*k);
    return keys;
}

// A key pressed and released, as the console reports both.
std::vector<KeyRecord> press(uint16_t key, char16_t c, uint32_t control = 0) {
    return {{true, key, c, control, 1}, {false, key, c, control, 1}};
}

// An Alt+numpad entry: Alt held, the digits on the keypad (with Num Lock on, or its cursor
// block without), the character with the release of Alt. The console pastes a character
// its keyboard layout lacks the same way.
std::vector<KeyRecord> alt_numpad(std::u16string digits_keys, char16_t c) {
    using namespace control_key;
    std::vector<KeyRecord> r{{true, virtual_key::menu, 0, left_alt, 1}};
    for (char16_t k : digits_keys) {
        r.push_back({true, static_cast<uint16_t>(k), 0, left_alt, 1});
        r.push_back({false, static_cast<uint16_t>(k), 0, left_alt, 1});
    }
    r.push_back({false, virtual_key::menu, c, 0, 1});
    return r;
}

std::vector<KeyRecord> joined(std::initializer_list<std::vector<KeyRecord>> parts) {
    std::vector<KeyRecord> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Every kind of key record the console makes types what the same keys type at a terminal.
TEST(KeyRecordBytes, EveryRecordTypesWhatATerminalTypes) {
    using namespace control_key;
    constexpr uint16_t numpad_0 = virtual_key::numpad0, numpad_2 = virtual_key::numpad0 + 2,
                       numpad_8 = virtual_key::numpad0 + 8;
    constexpr int a_umlaut = 0x84, quote = '"';
    struct Case {
        const char* what;
        std::vector<KeyRecord> records;
        std::vector<int> keys;
    } cases[] = {
        {"a letter pressed and released types once", press('A', u'a'), {'a'}},
        {"a held key comes with its count", {{true, 'A', u'a', 0, 3}}, {'a', 'a', 'a'}},
        {"Alt+0228 with Num Lock on",
         alt_numpad({numpad_0, numpad_2, numpad_2, numpad_8}, u'ä'),
         {a_umlaut}},
        {"Alt+0228 with Num Lock off (the keypad's cursor block)",
         alt_numpad({virtual_key::insert, virtual_key::down, virtual_key::down, virtual_key::up},
                    u'ä'),
         {a_umlaut}},
        {"a pasted character the layout lacks",
         alt_numpad({numpad_8, numpad_2}, u'\u201e'),
         {quote}},
        {"a paste: layout keys and Alt+numpad characters in turn",
         joined({press('R', u'R'), alt_numpad({numpad_8}, u'\u201e'), press('4', u'4'),
                 alt_numpad({numpad_8}, u'\u2013'), alt_numpad({numpad_8}, u'\u2019'),
                 press('S', u's')}),
         {'R', quote, '4', '-', '\'', 's'}},
        {"Alt released after nothing types nothing", alt_numpad({}, 0), {}},
        {"Alt with a dedicated arrow key is still refused",
         {{true, virtual_key::left, 0, left_alt | enhanced, 1}},
         {kRefusedKey}},
        {"Shift+Tab as the terminal's CSI Z", press(virtual_key::tab, u'\t', shift), {kRefusedKey}},
        {"Tab", press(virtual_key::tab, u'\t'), {tab}},
        {"Esc and a key at once stay two keys",
         joined({press(virtual_key::escape, 0x1b), press('X', u'x')}),
         {escape, 'x'}},
        {"Esc without a character (Wine's console)", press(virtual_key::escape, 0), {escape}},
        {"Alt+Esc", {{true, virtual_key::escape, 0x1b, left_alt, 1}}, {kRefusedKey}},
        {"Alt and a letter", {{true, 'X', u'x', left_alt, 1}}, {kRefusedKey}},
        {"the keypad's +", press(virtual_key::add, u'+', num_lock), {'+'}},
        {"F6", {{true, virtual_key::f1 + 5, 0, 0, 1}}, {kRefusedKey}},
        {"Ctrl+Left with Caps Lock on",
         {{true, virtual_key::left, 0, left_ctrl | caps_lock | enhanced, 1}},
         {ctrl_left}},
        {"Ctrl+End with Caps and Num Lock on",
         {{true, virtual_key::end, 0, right_ctrl | caps_lock | num_lock | enhanced, 1}},
         {ctrl_end}},
        {"Ctrl+Shift+Left with Caps Lock on",
         {{true, virtual_key::left, 0, left_ctrl | shift | caps_lock | enhanced, 1}},
         {kRefusedKey}},
        {"Ctrl+C is the break key", {{true, 'C', 0x03, left_ctrl, 1}}, {break_key}},
        // Every other control character is the terminal's, never the break key.
        {"Ctrl+A", {{true, 'A', 0x01, left_ctrl, 1}}, {ctrl_pgdn}},
        {"Ctrl+E", {{true, 'E', 0x05, right_ctrl, 1}}, {ctrl_end}},
        {"Ctrl+[ (a US layout's key)", {{true, 0xDB, 0x1b, left_ctrl, 1}}, {escape}},
        {"AltGr+Q on a German layout is @", press('Q', u'@', left_ctrl | right_alt), {'@'}},
        {"Backspace", press(virtual_key::back, 0x08), {backspace}},
        {"a character past the plane in two records",
         {{true, 0, 0xD83D, 0, 1}, {true, 0, 0xDE00, 0, 1}},
         {kRefusedKey}},
    };
    for (const Case& c : cases) EXPECT_EQ(keys_of_records(c.records), c.keys) << c.what;
}

}  // namespace
}  // namespace console
