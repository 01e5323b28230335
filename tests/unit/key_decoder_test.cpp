#include "keys/key_decoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/line_editor.h"

namespace console {
namespace {

using namespace key_code;

std::vector<int> decode_all(KeyDecoder& d, int64_t now) {
    std::vector<int> keys;
    while (auto k = d.next(now)) keys.push_back(*k);
    return keys;
}

// Pushes the bytes at once, then lets the silence after them pass.
std::vector<int> decode(std::string_view bytes) {
    KeyDecoder d;
    d.push(bytes, 0);
    std::vector<int> keys = decode_all(d, 0);
    std::vector<int> later = decode_all(d, 1000);
    keys.insert(keys.end(), later.begin(), later.end());
    return keys;
}

// Pushes the bytes in two reads, cut at `cut`, the second `gap_ms` after the first, then
// lets the silence after them pass.
std::vector<int> decode_in_two_reads(const std::string& bytes, size_t cut, int64_t gap_ms) {
    KeyDecoder d;
    d.push(bytes.substr(0, cut), 0);
    std::vector<int> keys = decode_all(d, gap_ms / 2);
    d.push(bytes.substr(cut), gap_ms);
    const std::vector<int> rest = decode_all(d, 1000);
    keys.insert(keys.end(), rest.begin(), rest.end());
    return keys;
}

struct Sequence {
    const char* bytes;
    int key;
};

// What the terminals of this platform send, and the editor code it becomes.
const Sequence kSequences[] = {
    {"\x1b[A", up},
    {"\x1b[B", down},
    {"\x1b[C", right},
    {"\x1b[D", left},
    {"\x1bOA", up},
    {"\x1bOB", down},
    {"\x1bOC", right},
    {"\x1bOD", left},
    {"\x1b[H", home},
    {"\x1b[F", end},
    {"\x1bOH", home},
    {"\x1bOF", end},
    {"\x1b[1~", home},
    {"\x1b[4~", end},
    {"\x1b[7~", home},
    {"\x1b[8~", end},
    {"\x1b[2~", insert},
    {"\x1b[3~", del},
    {"\x1b[1;5D", ctrl_left},
    {"\x1b[1;5C", ctrl_right},
    {"\x1bOd", ctrl_left},
    {"\x1bOc", ctrl_right},
    {"\x1b[1;5H", ctrl_home},
    {"\x1b[1;5F", ctrl_end},
    {"\x1b[7^", ctrl_home},
    {"\x1b[8^", ctrl_end},
    {"\x1b[4;5~", ctrl_end},
    {"\x1b[6;5~", ctrl_pgdn},
    {"\x1b[6^", ctrl_pgdn},
    {"\x1b[1;2C", right},
    // rxvt's Shift forms (the key itself) and its Ctrl forms.
    {"\x1b[a", up},
    {"\x1b[b", down},
    {"\x1b[c", right},
    {"\x1b[d", left},
    {"\x1b[7$", home},
    {"\x1b[8$", end},
    {"\x1b[2$", insert},
    {"\x1b[3$", del},
    {"\x1b[6$", kRefusedKey},  // Shift-PgDn, as PgDn
    {"\x1b[3^", kRefusedKey},  // Ctrl-Delete has no code
    {"\x1bOa", kRefusedKey},   // Ctrl-Up
    {"\x1bOb", kRefusedKey},
    {"\x1b[1a", kRefusedKey},
    // The keypad in keypad-transmit mode: Enter, the operators, and with Num Lock off the
    // cursor block.
    {"\x1bOM", enter},
    {"\x1bOj", '*'},
    {"\x1bOk", '+'},
    {"\x1bOl", ','},
    {"\x1bOm", '-'},
    {"\x1bOo", '/'},
    {"\x1bOX", '='},
    {"\x1bOw", home},
    {"\x1bOq", end},
    {"\x1bOt", left},
    {"\x1bOv", right},
    {"\x1bOx", up},
    {"\x1bOr", down},
    {"\x1bOp", insert},
    {"\x1bOn", del},
    {"\x1bOy", kRefusedKey},  // PgUp
    {"\x1bOs", kRefusedKey},  // PgDn
    {"\x1bOu", kRefusedKey},  // the middle key
    // The same with a CSI in front (qterminal, cool-retro-term): the middle key, Num Lock off.
    {"\x1b[OE", kRefusedKey},
    {"\x1b[Ow", home},
    // The kitty keyboard protocol's Esc, which needs no silence after it.
    {"\x1b[27u", escape},
    {"\x1b[27;2u", escape},
    // A 0 written out in the parameters is a digit like any other.
    {"\x1b[0A", up},
    {"\x1b[01;5C", ctrl_right},
    // Refused, consumed whole.
    {"\x1b[5~", kRefusedKey},
    {"\x1b[6~", kRefusedKey},
    {"\x1bOP", kRefusedKey},
    {"\x1bOS", kRefusedKey},
    {"\x1b[15~", kRefusedKey},
    {"\x1b[24~", kRefusedKey},
    {"\x1b[[A", kRefusedKey},
    {"\x1b[[E", kRefusedKey},
    {"\x1b[1;5P", kRefusedKey},
    {"\x1b[15;2~", kRefusedKey},
    {"\x1b[1;3D", kRefusedKey},
    {"\x1b[1;5A", kRefusedKey},
    {"\x1b[Z", kRefusedKey},
    {"\x1b[27;3u", kRefusedKey},
    {"\x1b[13u", kRefusedKey},
    {"\x1bx", kRefusedKey},
    {"\x1b\x1b", kRefusedKey},
    {"\x1b\x1b[A", kRefusedKey},
    {"\x1b[?1;2c", kRefusedKey},
    {"\x1b\xc3\xa4", kRefusedKey},
    // Single bytes.
    {"\x7f", backspace},
    {"\x08", backspace},
    {"\r", enter},
    {"\n", ctrl_j},
    {"\t", tab},
    {"\x03", break_key},
    {"\x13", 0x13},
    {"\x11", 0x11},
    {"a", 'a'},
    {"\x1d", left},
    // UTF-8 to code page 437.
    {"\xc3\xa4", 0x84},
    {"\xc3\x84", 0x8E},
    {"\xc3\xb6", 0x94},
    {"\xc3\x96", 0x99},
    {"\xc3\xbc", 0x81},
    {"\xc3\x9c", 0x9A},
    {"\xc3\x9f", 0xE1},
    {"\xe2\x96\x91", 0xB0},
    // The lead byte C2: U+0080 to U+00BF, many of them in the code page.
    {"\xc2\xb0", 0xF8},  // °
    {"\xc2\xa3", 0x9C},  // £
    {"\xc2\xb5", 0xE6},  // µ
    {"\xc2\xbd", 0xAB},  // ½
    {"\xc2\xab", 0xAE},  // «
    {"\xc2\xbf", 0xA8},  // ¿
    // Typographic forms the code page lacks, as phone keyboards type them: the plain key's.
    {"\xe2\x80\x99", '\''},         // ’
    {"\xe2\x80\x98", '\''},         // ‘
    {"\xe2\x80\x9a", '\''},         // ‚
    {"\xe2\x80\xb2", '\''},         // ′
    {"\xe2\x80\x9e", '"'},          // „
    {"\xe2\x80\x9c", '"'},          // “
    {"\xe2\x80\x9d", '"'},          // ”
    {"\xe2\x80\xb3", '"'},          // ″
    {"\xe2\x80\x93", '-'},          // –
    {"\xe2\x80\x94", '-'},          // —
    {"\xc2\xa0", ' '},              // no-break space: where a keyboard sends it, a space is meant
    {"\xe2\x80\xaf", ' '},          // narrow no-break space
    {"\xe2\x80\x89", ' '},          // thin space
    {"\xc2\xa9", kRefusedKey},      // © is not in the code page
    {"\xc2\x80", kRefusedKey},      // a C1 control code is no character
    {"\xe2\x82\xac", kRefusedKey},  // the euro sign is not in the code page
    {"\xe2\x99\xaa", kRefusedKey},  // the glyph of code 13 must not act as Enter
    {"\xe2\x99\xa5", kRefusedKey},  // nor the heart, code 3, as the break key
    {"\xff", kRefusedKey},
    {"\xf0\x9f\x98\x80", kRefusedKey},  // four bytes, outside the code page: one beep
    {"\xf4\x8f\xbf\xbf", kRefusedKey},  // U+10FFFF, the last lead byte F4: one beep too
};

// A letter and a combining mark, as some input methods send them, in one burst.
const Sequence kDecomposed[] = {
    {"a\xcc\x88", 0x84}, {"O\xcc\x88", 0x99}, {"u\xcc\x88", 0x81}, {"y\xcc\x88", 0x98},
    {"e\xcc\x81", 0x82}, {"E\xcc\x81", 0x90}, {"a\xcc\x80", 0x85}, {"u\xcc\x80", 0x97},
    {"i\xcc\x82", 0x8C}, {"o\xcc\x82", 0x93}, {"A\xcc\x8a", 0x8F}, {"a\xcc\x8a", 0x86},
};

TEST(KeyDecoder, EverySequenceWhole) {
    for (const Sequence& s : kSequences) {
        EXPECT_EQ(decode(s.bytes), std::vector<int>{s.key}) << testing::PrintToString(s.bytes);
    }
}

TEST(KeyDecoder, EverySequenceSplitAtEveryOffset) {
    for (const Sequence& s : kSequences) {
        const std::string bytes = s.bytes;
        for (size_t cut = 1; cut < bytes.size(); ++cut) {
            // The second read comes within the Esc timeout.
            EXPECT_EQ(decode_in_two_reads(bytes, cut, 20), std::vector<int>{s.key})
                << testing::PrintToString(bytes) << " cut " << cut;
        }
    }
}

TEST(KeyDecoder, DecomposedLettersAreComposed) {
    for (const Sequence& s : kDecomposed) {
        EXPECT_EQ(decode(s.bytes), std::vector<int>{s.key}) << testing::PrintToString(s.bytes);
        // A burst split by the reads anywhere after its first byte.
        const std::string burst = std::string("x") + s.bytes;
        for (size_t cut = 1; cut < burst.size(); ++cut) {
            EXPECT_EQ(decode_in_two_reads(burst, cut, 20), (std::vector<int>{'x', s.key}))
                << testing::PrintToString(burst) << " cut " << cut;
        }
    }
}

TEST(KeyDecoder, ByteThatBreaksASequenceOffIsNotSwallowed) {
    struct Case {
        const char* bytes;
        std::vector<int> keys;
    } cases[] = {
        {"\x1b[\x7f", {kRefusedKey, backspace}},
        {"\x1b[1;\x7f", {kRefusedKey, backspace}},
        {"\x1b[2\r", {kRefusedKey, enter}},
        {"\x1b[\xc3\xa4", {kRefusedKey, 0x84}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.bytes), c.keys) << testing::PrintToString(c.bytes);
    }
}

TEST(KeyDecoder, LetterAndMarkWithoutAComposedLetterInTheCodePage) {
    // The letter is typed; only the mark is refused.
    EXPECT_EQ(decode("o\xcc\x8a"), (std::vector<int>{'o', kRefusedKey}));
    EXPECT_EQ(decode("Y\xcc\x81"), (std::vector<int>{'Y', kRefusedKey}));
    EXPECT_EQ(decode("x\xcc\x88"), (std::vector<int>{'x', kRefusedKey}));
    EXPECT_EQ(decode("\xcc\x88"), (std::vector<int>{kRefusedKey}));
    EXPECT_EQ(decode("\xc3\xa4\xcc\x88"), (std::vector<int>{0x84, kRefusedKey}));
}

TEST(KeyDecoder, LetterTypedAloneComesAtOnceButWaitsForAMarkAtTheEndOfABurst) {
    KeyDecoder typed;
    typed.push("a", 0);
    EXPECT_EQ(typed.next(0), 'a');

    KeyDecoder burst;
    burst.push("Ka", 0);  // the read ended between the letter and its mark
    EXPECT_EQ(burst.next(0), 'K');
    EXPECT_EQ(burst.next(1), std::nullopt);
    EXPECT_EQ(burst.deadline(), KeyDecoder::kEscapeTimeoutMs);
    burst.push("\xcc\x88se", 2);
    EXPECT_EQ(decode_all(burst, 3), (std::vector<int>{0x84, 's'}));  // "e" may get a mark too
    EXPECT_EQ(decode_all(burst, 2 + KeyDecoder::kEscapeTimeoutMs), std::vector<int>{'e'});

    KeyDecoder silent;
    silent.push("Ka", 0);
    EXPECT_EQ(decode_all(silent, KeyDecoder::kEscapeTimeoutMs), (std::vector<int>{'K', 'a'}));
}

TEST(KeyDecoder, OverLongSequenceIsOneRefusedKeyHoweverItArrives) {
    for (const std::string& bytes :
         {"\x1b[" + std::string(40, '1') + "~a", "\x1b\x1b[" + std::string(29, '2') + " 4~a"}) {
        EXPECT_EQ(decode(bytes), (std::vector<int>{kRefusedKey, 'a'}));
        for (size_t cut = 1; cut < bytes.size(); ++cut) {
            EXPECT_EQ(decode_in_two_reads(bytes, cut, 2), (std::vector<int>{kRefusedKey, 'a'}))
                << testing::PrintToString(bytes) << " cut " << cut;
        }
    }
    // A sequence that never ends is given up after a silence: later digits are typed.
    KeyDecoder d;
    d.push("\x1b[" + std::string(40, '2'), 0);
    EXPECT_EQ(decode_all(d, 1), std::vector<int>{kRefusedKey});
    d.push("12", 1 + KeyDecoder::kSequenceTimeoutMs);
    EXPECT_EQ(decode_all(d, 2000), (std::vector<int>{'1', '2'}));
}

TEST(KeyDecoder, HeldEscapeKeyGivesRefusedAltEscapes) {
    EXPECT_EQ(decode(std::string(6, '\x1b')),
              (std::vector<int>{kRefusedKey, kRefusedKey, kRefusedKey}));
    EXPECT_EQ(decode("\x1b\x1b\x1b"), (std::vector<int>{kRefusedKey, escape}));
}

TEST(KeyDecoder, SeveralKeysInOneRead) {
    EXPECT_EQ(decode("\x1b[D\x1b[D\x1b[Cab\x7f\r"),
              (std::vector<int>{left, left, right, 'a', 'b', backspace, enter}));
    // rxvt's '$' ends its key: the next key is a key of its own.
    EXPECT_EQ(decode("\x1b[7$a\x1b[8$\x1b[3$b"), (std::vector<int>{home, 'a', end, del, 'b'}));
}

// rxvt's Ctrl+Shift forms end at their '@': a character typed right after is typed, and a
// lone one is decided at once, without the wait that tells a lone Esc from a sequence.
TEST(KeyDecoder, RxvtCtrlShiftFormsEndAtTheirAt) {
    for (const std::string form : {"\x1b[2@", "\x1b[7@", "\x1b[8@", "\x1b[3@"}) {
        EXPECT_EQ(decode(form + "x"), (std::vector<int>{kRefusedKey, 'x'}))
            << testing::PrintToString(form);
        KeyDecoder d;
        d.push(form, 0);
        EXPECT_EQ(decode_all(d, 0), std::vector<int>{kRefusedKey}) << testing::PrintToString(form);
    }
}

// The keypad's middle key with a CSI in front is one key: its letter is not typed.
TEST(KeyDecoder, KeypadFormWithACsiInFrontIsOneKey) {
    EXPECT_EQ(decode("\x1b[OEa"), (std::vector<int>{kRefusedKey, 'a'}));
}

// The ellipsis phones make of "..." is typed as the three dots, however it arrives.
TEST(KeyDecoder, EllipsisIsThreeDots) {
    EXPECT_EQ(decode("a\xe2\x80\xa6"
                     "b"),
              (std::vector<int>{'a', '.', '.', '.', 'b'}));
    EXPECT_EQ(decode_in_two_reads("\xe2\x80\xa6x", 1, 20), (std::vector<int>{'.', '.', '.', 'x'}));
    EXPECT_EQ(decode("\x1b\xe2\x80\xa6"), std::vector<int>{kRefusedKey});  // Alt with it
}

TEST(KeyDecoder, LoneEscapeNeedsSilence) {
    const int64_t bound = KeyDecoder::kEscapeTimeoutMs;
    KeyDecoder d;
    d.push("\x1b", 100);
    EXPECT_FALSE(d.next(100 + bound - 1));
    EXPECT_EQ(d.deadline(), 100 + bound);
    EXPECT_EQ(d.next(100 + bound), escape);
    EXPECT_FALSE(d.has_pending_bytes());

    KeyDecoder alt;  // a key within the bound makes an Alt combination
    alt.push("\x1b", 100);
    EXPECT_FALSE(alt.next(100 + bound - 1));
    alt.push("a", 100 + bound - 1);
    EXPECT_EQ(alt.next(100 + bound - 1), kRefusedKey);
    EXPECT_FALSE(alt.next(10000));
}

TEST(KeyDecoder, SequenceArrivingInPiecesOverASlowLink) {
    KeyDecoder d;
    d.push("\x1b[", 0);
    EXPECT_FALSE(d.next(KeyDecoder::kSequenceTimeoutMs - 1));
    EXPECT_EQ(d.deadline(), KeyDecoder::kSequenceTimeoutMs);
    d.push("1;5F", KeyDecoder::kSequenceTimeoutMs - 1);
    EXPECT_EQ(d.next(KeyDecoder::kSequenceTimeoutMs - 1), ctrl_end);
    d.push("\xc3", 1000);
    EXPECT_FALSE(d.next(1000 + KeyDecoder::kSequenceTimeoutMs - 1));
    EXPECT_EQ(d.next(1000 + KeyDecoder::kSequenceTimeoutMs), kRefusedKey);  // given up
    d.push("\xa4", 2000);  // the rest comes too late: a stray byte, refused, never typed
    EXPECT_EQ(d.next(2000), kRefusedKey);
}

TEST(KeyDecoder, UnfinishedSequenceIsNeverTyped) {
    for (const char* partial : {"\x1b[", "\x1b[1;", "\x1bO", "\x1b[[", "\xc3", "\xe2\x96"}) {
        EXPECT_EQ(decode(partial), std::vector<int>{kRefusedKey})
            << testing::PrintToString(partial);
    }
    // A sequence broken off by a new one leaves only the new one's key.
    EXPECT_EQ(decode("\x1b[1\x1b[D"), (std::vector<int>{kRefusedKey, left}));
    EXPECT_EQ(decode("\xc3"
                     "a"),
              (std::vector<int>{kRefusedKey, 'a'}));
}

// Asked for its cursor style and its device attributes, the terminal answers among the keys:
// the answers are taken as such, never as keys, however they arrive; the style is kept.
TEST(KeyDecoder, TerminalAnswersAreNoKeys) {
    const std::string answers = "\x1bP1$r2 q\x1b\\\x1b[?62;22c";
    for (const auto& [bytes, keys, style] :
         {std::tuple{"b" + answers + "a", std::vector<int>{'b', 'a'}, std::optional<int>(2)},
          std::tuple{std::string("\x1bP0$r\x1b\\\x1b[?1;2c\r"), std::vector<int>{enter},
                     std::optional<int>()},
          std::tuple{std::string("\x1b[?1;2cx"), std::vector<int>{'x'}, std::optional<int>()},
          std::tuple{std::string("\x1bP1$r4 q\a\x1b[?6c\x1b[A"), std::vector<int>{up},
                     std::optional<int>(4)}}) {
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            KeyDecoder d;
            d.expect_answers();
            d.push(bytes.substr(0, cut), 0);
            std::vector<int> got = decode_all(d, 10);
            d.push(bytes.substr(cut), 20);
            const std::vector<int> rest = decode_all(d, 1000);
            got.insert(got.end(), rest.begin(), rest.end());
            EXPECT_EQ(got, keys) << testing::PrintToString(bytes) << " cut " << cut;
            EXPECT_EQ(d.reported_cursor_style(), style) << testing::PrintToString(bytes);
            EXPECT_FALSE(d.answers_expected()) << testing::PrintToString(bytes);
        }
    }
    // Unasked, such bytes are what they always were: a refused key.
    EXPECT_EQ(decode("\x1b[?1;2c"), std::vector<int>{kRefusedKey});
}

}  // namespace
}  // namespace console
