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

}  // namespace
}  // namespace console
