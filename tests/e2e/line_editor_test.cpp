/*
 * Types keys into the probe program inside a tmux terminal and checks what its line input makes of
 * them, judged by the screen, the cursor, the bells sent and the exit status. Each test starts a
 * terminal of its own and waits for a prompt before it reads a row number, since rows are only
 * known once the prompt stands. The program asks TEXT, echoes the entry in brackets, then asks
 * ZAHL for a number and goes back to TEXT. Most tests break off with C-c, for which they expect
 * status 3.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

#include "tmux_terminal.h"

namespace {

// The terminal's wrapper pastes this into its shell line unquoted, so the shell splits it into the
// path and the argument.
const std::string kProbe = std::string(CONSOLE_BIN_DIR) + "/console_probe input";

// A step is literal text to type, or key names to press.
struct Keys {
    std::vector<std::string> names;
};
using Step = std::variant<std::string, Keys>;

TEST(LineEditor, KeysFromTheTerminal) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::string value;  // as the program echoes it back in brackets
    } cases[] = {
        {"overwrite", {"ab", Keys{{"Left", "Left"}}, "X"}, "Xb"},
        {"insert", {"ab", Keys{{"Left", "Left", "IC"}}, "X"}, "Xab"},
        {"refused keys enter nothing",
         {"hello", Keys{{"Home", "F1", "Up", "PPage", "M-a"}}},
         "hello"},
        {"end and backspace", {"hello", Keys{{"Left", "Left", "End", "BSpace"}}}, "hell"},
        {"ctrl-end", {"abcdef", Keys{{"Left", "Left", "Left", "C-End"}}}, "abc"},
        {"delete", {"abc", Keys{{"Left", "Left", "DC"}}}, "ac"},
        {"right", {"abc", Keys{{"Left", "Left", "Left", "Right"}}, "X"}, "aXc"},
        {"tab from column 8", {"a", Keys{{"Tab"}}, "b"}, "a        b"},
        {"umlauts", {"Müller Straße"}, "Müller Straße"},
        {"signs of Latin-1",
         {"° £ ¥ µ ² ½ ¼ « » ¡ ¿ ± · ª º ¬"},
         "° £ ¥ µ ² ½ ¼ « » ¡ ¿ ± · ª º ¬"},
        {"umlauts sent decomposed", {"Mu\u0308ller A\u0308rger"}, "Müller Ärger"},
        {"enter inside the entry", {"abcdef", Keys{{"Left", "Left", "Left"}}}, "abcdef"},
    };
    TmuxTerminal t(kProbe);
    // The cases share one running program, so a case must leave it at the TEXT prompt for the next
    // one.
    for (const Case& c : cases) {
        const int row = t.wait_for_prompt("TEXT");
        ASSERT_NE(row, 0) << c.name << t.dump();
        for (const Step& step : c.steps) {
            if (const auto* text = std::get_if<std::string>(&step)) {
                t.type(*text);
            } else {
                t.keys(std::get<Keys>(step).names);
            }
        }
        t.keys({"Enter"});
        const int number_row = t.wait_for_prompt("ZAHL");
        // A prompt on row 1 would have no row above it, and row(0) throws.
        ASSERT_GT(number_row, 1) << c.name << t.dump();
        // The echo is looked up from the ZAHL row, not from the earlier TEXT row, because the
        // dialogue may have scrolled in between.
        EXPECT_EQ(t.row(number_row - 1), "[" + c.value + "]") << c.name << t.dump();
        // A valid number gets the program past ZAHL and back to TEXT.
        t.answer("0");
    }
    ASSERT_NE(t.wait_for_prompt("TEXT"), 0);
    t.answer("ende");
    ASSERT_NE(t.wait_for_prompt("ZWEI"), 0);
    // The quotes keep the comma inside the first value, and the blank within the number is
    // dropped, so 1 2 comes back as 12.
    t.answer("\"a, b\", 1 2");
    EXPECT_EQ(t.wait_for_exit(), 0) << t.dump();
    // With a timeout of 0 the condition is checked exactly once, which is enough because the
    // program has already ended.
    EXPECT_TRUE(t.wait_for_text("a, b 12", 0)) << t.dump();
}

TEST(LineEditor, EscapeErasesTheEntry) {
    TmuxTerminal t(kProbe);
    const int row = t.wait_for_prompt("TEXT");
    ASSERT_NE(row, 0) << t.dump();
    t.type("abcde");
    // Without this wait, the prompt check after Escape could match the row as it stood before the
    // letters were drawn.
    ASSERT_TRUE(t.wait_for_row(row, "TEXT? abcde"));
    t.keys({"Escape"});
    ASSERT_NE(t.wait_for_prompt("TEXT"), 0) << t.dump();
    // "TEXT? " fills columns 1 to 6, so an empty entry has its cursor on column 7.
    EXPECT_EQ(t.cursor().col, 7);
    t.type("xy");
    t.keys({"Enter"});
    ASSERT_NE(t.wait_for_prompt("ZAHL"), 0) << t.dump();
    EXPECT_EQ(t.row(row + 1), "[xy]");
    t.keys({"C-c"});
    EXPECT_EQ(t.wait_for_exit(), 3);
}

// Every refused key rings the terminal's bell: an unknown key, a letter the code page lacks,
// a character past the longest entry. Keys that are taken ring nothing.
TEST(LineEditor, RefusedKeysRingTheTerminalBell) {
    TmuxTerminal t(kProbe);
    const int row = t.wait_for_prompt("TEXT");
    ASSERT_NE(row, 0) << t.dump();
    // Recording starts before the first key, as bytes sent earlier are not kept.
    t.record_output();
    const auto bells = [&] {
        const std::string out = t.recorded_output();
        return std::count(out.begin(), out.end(), '\a');
    };
    t.type("a°");
    ASSERT_TRUE(t.wait_for_row(row, "TEXT? a°")) << t.dump();
    t.keys({"F1"});
    // A bell leaves no trace on the screen, so the recorded bytes are polled. Waiting for each
    // count before the next key ties every bell to the key that rang it.
    EXPECT_TRUE(t.wait_for([&] { return bells() == 1; })) << bells();
    t.type("€");
    EXPECT_TRUE(t.wait_for([&] { return bells() == 2; })) << bells();
    t.type(std::string(253, 'x'));  // the entry is now 255 characters long
    // The prompt's 6 characters and the 255 of the entry make 261, which is three full rows of 80
    // and 21 more, so the cursor waits on column 22 three rows down.
    ASSERT_TRUE(t.wait_for([&] { return t.cursor().row == row + 3 && t.cursor().col == 22; }))
        << t.dump();
    t.type("y");
    EXPECT_TRUE(t.wait_for([&] { return bells() == 3; })) << bells();
    t.keys({"Enter"});
    ASSERT_NE(t.wait_for_prompt("ZAHL"), 0) << t.dump();
    EXPECT_EQ(bells(), 3);
    // The entry covers row to row + 3. Its echo has its first 80 characters on row + 5, the two
    // typed first and 78 of the x.
    EXPECT_EQ(t.row(row + 5), "a°" + std::string(78, 'x'));  // the 255 characters taken
    t.keys({"C-c"});
    EXPECT_EQ(t.wait_for_exit(), 3);
}

TEST(LineEditor, BellTypedInsideAnEntryTakesNoCell) {
    TmuxTerminal t(kProbe);
    const int row = t.wait_for_prompt("TEXT");
    ASSERT_NE(row, 0) << t.dump();
    t.type("a");
    t.keys({"C-g"});
    t.type("b");
    ASSERT_TRUE(t.wait_for_row(row, "TEXT? ab")) << t.dump();
    // Six columns of prompt and two letters put the cursor on column 9; a cell for the bell would
    // make it 10.
    EXPECT_EQ(t.cursor().col, 9);
    t.type("cd");
    t.keys({"Left", "Left", "IC", "C-g"});
    t.type("X");
    ASSERT_TRUE(t.wait_for_row(row, "TEXT? abXcd")) << t.dump();
    // Two steps left from the end of abcd lead to the c. In insert mode X pushes c and d on, and
    // the cursor stands behind it at 6 + 3 + 1.
    EXPECT_EQ(t.cursor().col, 10);
    t.keys({"Enter"});
    ASSERT_NE(t.wait_for_prompt("ZAHL"), 0) << t.dump();
    EXPECT_EQ(t.row(row + 1), "[abXcd]");  // the entry's two bells sound again, unseen
    t.keys({"C-c"});
    EXPECT_EQ(t.wait_for_exit(), 3);
}

TEST(LineEditor, NumbersAndRefusedLines) {
    TmuxTerminal t(kProbe);
    ASSERT_NE(t.wait_for_prompt("TEXT"), 0);
    t.answer("x");
    struct Case {
        const char* typed;
        std::vector<std::string> rows;  // what follows the prompt row
    } cases[] = {
        {"1 2", {"= 12"}},
        {"&H1F", {"= 31"}},
        {"-3.5e1", {"=-35"}},
        {"1.2.3", {"?Redo from start"}},
        {"1e39", {"Overflow", "?Redo from start"}},
        {"25,3", {"?Redo from start"}},
    };
    for (const Case& c : cases) {
        const int row = t.wait_for_prompt("ZAHL");
        ASSERT_NE(row, 0) << c.typed << t.dump();
        t.answer(c.typed);
        // Waiting for the last expected row means the ones above it are there too. For 1e39 that
        // is row + 2, below Overflow.
        ASSERT_TRUE(t.wait_for_row(row + static_cast<int>(c.rows.size()), c.rows.back()))
            << c.typed << t.dump();
        EXPECT_EQ(t.row(row), std::string("ZAHL? ") + c.typed);
        for (size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(t.row(row + 1 + static_cast<int>(i)), c.rows[i]) << c.typed;
        }
        // After a refusal the program asks ZAHL again by itself. After an accepted number it
        // returns to TEXT, which has to be answered before the next case can start.
        if (c.rows.back() != "?Redo from start") {
            ASSERT_NE(t.wait_for_prompt("TEXT"), 0);
            t.answer("x");
        }
    }
    t.keys({"C-c"});
    EXPECT_EQ(t.wait_for_exit(), 3);
}

TEST(LineEditor, KeysTypedAheadAreKept) {
    // Typed before the program runs (the terminal still edits lines and turns Enter into a
    // line feed), then across two questions.
    TmuxTerminal::Options held;
    held.held = true;
    TmuxTerminal t(kProbe, held);
    t.type("vorab");
    t.keys({"Enter"});
    t.type("42");
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for_text("42")) << t.dump();  // the terminal's own echo: queued
    t.release();
    // Plain 42 is already on the screen from the terminal's echo, so only the "= " shows that the
    // program has read the number.
    ASSERT_TRUE(t.wait_for_text("= 42")) << t.dump();
    EXPECT_EQ(t.row(2), "[vorab]");
    t.type("nachher");
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for_text("[nachher]")) << t.dump();
    t.keys({"C-c"});
    EXPECT_EQ(t.wait_for_exit(), 3);
}

}  // namespace
