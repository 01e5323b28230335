/*
 * Drives a line editor over an 80-column screen model by feeding it key codes, then compares the
 * entry text, the cursor and the screen cells with what those keys should leave. The screen cursor
 * is placed before begin(), because the field starts where the cursor stands at that moment.
 * Refused keys are counted by the editor as beeps, while a typed bell character is counted by the
 * screen as a bell, so the two are read from different objects. Tests that loop over cases build a
 * new screen and editor for each case, so no mode, count or text carries over.
 */
#include "core/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace console {
namespace {

using namespace key_code;

class EditorTest : public ::testing::Test {
  protected:
    // Starts an entry at the given screen position and feeds keys; chars are typed.
    void start_at(int row, int col) {
        screen.set_cursor(row, col);
        editor.begin();
    }
    // Returns the outcome of the last key; outcomes of earlier keys are dropped, and an empty list
    // gives editing.
    EditorOutcome keys(const std::vector<int>& codes) {
        EditorOutcome last = EditorOutcome::editing;
        for (int code : codes) last = editor.handle_key(code);
        return last;
    }
    void type(std::string_view s) {
        // Goes through uint8_t because char may be signed: byte 0x84 must arrive as code 132, not
        // as a negative number.
        for (char c : s) editor.handle_key(static_cast<uint8_t>(c));
    }
    // Trailing blanks are cut, so a blanked cell at the end of a row looks like one never written.
    // Leading blanks stay, which lets a test see the column where the field starts.
    std::string row(int r) const {
        std::string s;
        for (int c = 1; c <= screen.width(); ++c)
            s += static_cast<char>(screen.cell(r, c).character);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }

    // Declared before the editor, which is constructed from it: members are initialized in
    // declaration order.
    ScreenModel screen{80};
    LineEditor editor{screen};
};

// A movement or deletion with nothing to act on is silent: backspace at the start, del at the end
// and left at the start all expect 0 beeps. A refused key beeps once, so the eight codes of that
// case give 8.
TEST_F(EditorTest, KeyTableEffects) {
    struct Case {
        const char* name;
        std::vector<int> keys;  // printable codes are typed characters
        std::string entry;
        size_t cursor;
        int beeps;
    } cases[] = {
        {"overwrite", {'a', 'b', left, left, 'X'}, "Xb", 1, 0},
        {"insert", {'a', 'b', left, left, insert, 'X'}, "Xab", 1, 0},
        {"insert stays on while typing", {'a', 'b', left, left, insert, 'X', 'Y'}, "XYab", 2, 0},
        {"arrow turns insert off", {'a', 'b', left, insert, left, 'X'}, "Xb", 1, 0},
        {"backspace", {'a', 'b', 'c', backspace}, "ab", 2, 0},
        {"backspace inside", {'a', 'b', 'c', left, backspace}, "ac", 1, 0},
        {"backspace at start", {backspace}, "", 0, 0},
        {"delete at cursor", {'a', 'b', 'c', left, left, del}, "ac", 1, 0},
        {"delete at end", {'a', 'b', del}, "ab", 2, 0},
        {"right stops at end", {'a', right, right}, "a", 1, 0},
        {"left stops at start", {'a', left, left}, "a", 0, 0},
        {"end", {'a', 'b', left, left, end}, "ab", 2, 0},
        {"ctrl-end cuts", {'a', 'b', 'c', left, left, ctrl_end}, "a", 1, 0},
        {"escape", {'a', 'b', 'c', 'd', 'e', escape}, "", 0, 0},
        {"refused keys",
         {ctrl_left, ctrl_right, up, down, home, ctrl_home, ctrl_j, kRefusedKey},
         "",
         0,
         8},
        {"ctrl-pgdn enters code 1", {ctrl_pgdn}, "\x01", 1, 0},
        {"tab from column 1", {tab}, "       ", 7, 0},
        {"umlaut byte", {0x84, 0xE1}, "\x84\xE1", 2, 0},
    };
    for (const Case& c : cases) {
        ScreenModel s(80);
        LineEditor e(s);
        e.begin();
        for (int k : c.keys) e.handle_key(k);
        EXPECT_EQ(e.entry(), c.entry) << c.name;
        EXPECT_EQ(e.cursor_index(), c.cursor) << c.name;
        EXPECT_EQ(e.take_beeps(), c.beeps) << c.name;
    }
}

TEST_F(EditorTest, EnterAcceptsTheWholeEntryAndEndsInsertMode) {
    start_at(5, 10);
    type("hello");
    keys({left, left, insert});
    EXPECT_TRUE(editor.insert_mode());
    EXPECT_EQ(screen.cursor_shape(), CursorShape::insert);
    EXPECT_EQ(keys({enter}), EditorOutcome::accepted);
    EXPECT_EQ(editor.entry(), "hello");
    EXPECT_FALSE(editor.insert_mode());
    EXPECT_EQ(screen.cursor_shape(), CursorShape::normal);
    // Column 10 plus five characters is 15, and two lefts make 13; insert and enter do not move
    // it.
    EXPECT_EQ(screen.cursor_col(), 13);  // the cursor stays where it was
}

TEST_F(EditorTest, BreakKey) {
    EXPECT_EQ(keys({'a', break_key}), EditorOutcome::break_requested);
}

TEST_F(EditorTest, EchoFollowsTheEntry) {
    start_at(3, 5);
    type("abcd");
    EXPECT_EQ(row(3), "    abcd");
    // Three lefts from the end put the cursor on 'b', which del removes. The cursor is then on
    // 'c', so 'X' goes in before it, and ctrl_end cuts "cd" from there.
    keys({left, left, left, del});
    EXPECT_EQ(row(3), "    acd");
    keys({insert, 'X'});
    EXPECT_EQ(row(3), "    aXcd");
    keys({ctrl_end});
    EXPECT_EQ(row(3), "    aX");
    keys({escape});
    EXPECT_EQ(row(3), "");
    EXPECT_EQ(screen.cursor_col(), 5);
}

// The count is 8 - column % 8, so the cursor lands on a multiple of 8: column 9 gives 7 blanks and
// lands on 16. A column that is already a multiple moves on by a full 8.
TEST_F(EditorTest, TabBlankCountDependsOnTheScreenColumn) {
    for (auto [col, blanks] : {std::pair{1, 7}, {8, 8}, {9, 7}, {15, 1}, {16, 8}}) {
        ScreenModel s(80);
        LineEditor e(s);
        s.set_cursor(1, col);
        e.begin();
        e.handle_key(tab);
        EXPECT_EQ(e.entry().size(), static_cast<size_t>(blanks)) << col;
    }
}

TEST_F(EditorTest, TabIsRefusedWhenTheEntryWouldReach255) {
    start_at(1, 1);
    // Tab has a tighter limit than typing, which may fill all 255 places, and it is refused whole
    // instead of being shortened. On the screen the 247 characters wrap to column 8 of the fourth
    // row, which gives the same 8 blanks because the width is a multiple of 8.
    type(std::string(247, 'x'));  // column 248: 8 - 248 % 8 = 8 blanks, 255 in all
    keys({tab});
    EXPECT_EQ(editor.entry().size(), 247u);
    EXPECT_EQ(editor.take_beeps(), 1);
}

TEST_F(EditorTest, LimitOf255InBothModes) {
    start_at(1, 1);
    type(std::string(255, 'x'));
    EXPECT_EQ(editor.take_beeps(), 0);
    keys({'y'});
    EXPECT_EQ(editor.take_beeps(), 1);
    EXPECT_EQ(editor.entry().size(), 255u);
    keys({left, 'z'});  // overwriting inside is fine
    EXPECT_EQ(editor.take_beeps(), 0);
    // The cursor is on the 'z' at index 254. Inserting there would make 256 characters, so the key
    // is refused even though the cursor is inside the entry.
    keys({left, insert, 'w'});
    EXPECT_EQ(editor.take_beeps(), 1);
    EXPECT_EQ(editor.entry(), std::string(254, 'x') + "z");
}

TEST_F(EditorTest, EchoWrapsAtTheRightEdgeAndScrollsWithTheField) {
    start_at(24, 75);
    type("abcdefghij");  // 6 on row 24, then the window scrolls
    EXPECT_EQ(screen.scroll_count(), 1u);
    // The field's recorded start moves up with the scrolled text, from row 24 to 23. Without that,
    // the escape below would return the cursor to the wrong row.
    EXPECT_EQ(editor.field_start_row(), 23);
    EXPECT_EQ(row(23).substr(74), "abcdef");
    EXPECT_EQ(row(24), "ghij");
    EXPECT_EQ(screen.cursor_row(), 24);
    EXPECT_EQ(screen.cursor_col(), 5);
    keys({escape});
    EXPECT_EQ(row(24), "");
    EXPECT_EQ(screen.cursor_row(), 23);
    EXPECT_EQ(screen.cursor_col(), 75);
}

TEST_F(EditorTest, EntryEndingInTheLastColumnMovesTheCursorToTheNextRow) {
    start_at(24, 79);
    // 'b' fills column 80 of the bottom row. The scroll comes at once, without waiting for another
    // character.
    type("ab");
    EXPECT_EQ(screen.scroll_count(), 1u);
    EXPECT_EQ(screen.cursor_row(), 24);
    EXPECT_EQ(screen.cursor_col(), 1);
}

TEST_F(EditorTest, FieldStartOnRowOneStaysThere) {
    start_at(1, 1);
    // Cut to the limit of 255, the text covers three full rows and 15 cells of the fourth.
    type(std::string(24 * 80 + 5, 'x').substr(0, 255));
    screen.set_cursor(24, 1);
    EXPECT_GE(editor.field_start_row(), 1);
}

TEST_F(EditorTest, BellCharacterRingsAndIsKept) {
    start_at(1, 1);
    keys({7});
    EXPECT_EQ(editor.entry(), "\a");
    EXPECT_EQ(screen.take_bells(), 1);
}

// A bell sounds, takes no cell and leaves the cursor: the screen shows the entry without it.
TEST_F(EditorTest, BellsInTheEntryTakeNoCell) {
    // A bell has an index in the entry but no cell, so the keys treat a character and the bells
    // after it as one unit. In "a\ab", left from 'b' goes from index 2 to 0, and del there removes
    // both 'a' and its bell. A bell is also inserted in overwrite mode, since it has no cell to
    // replace.
    constexpr int bell = 7;
    struct Case {
        const char* name;
        std::vector<int> keys;
        std::string entry;
        std::string shown;
        int cursor_col;  // where the cursor stands on the screen
    } cases[] = {
        {"typed between", {'a', bell, 'b'}, "a\ab", "ab", 3},
        {"typed last", {'a', bell}, "a\a", "a", 2},
        {"typed first", {bell, 'a'}, "\aa", "a", 2},
        {"insert mode", {'a', 'b', 'c', 'd', left, left, insert, bell, 'X'}, "ab\aXcd", "abXcd", 4},
        {"overwrite keeps the character under the cursor", {'a', 'b', left, bell}, "a\ab", "ab", 2},
        {"overwrite after a bell", {'a', 'b', left, bell, 'X'}, "a\aX", "aX", 3},
        {"backspace takes the character and its bell", {'a', bell, backspace}, "", "", 1},
        {"backspace after a bell", {'a', bell, 'b', backspace}, "a\a", "a", 2},
        {"backspace before the bell's character", {'a', 'b', bell, left, backspace}, "b\a", "b", 1},
        {"del takes the character and its bell",
         {'a', 'b', bell, 'c', left, left, del},
         "ac",
         "ac",
         2},
        {"del before a bell", {'a', bell, 'b', left, left, del}, "b", "b", 1},
        {"left steps over bells", {'a', bell, bell, left}, "a\a\a", "a", 1},
        {"right steps over bells", {'a', bell, 'b', left, left, right}, "a\ab", "ab", 2},
        {"lone bell: nothing before the cursor", {bell, backspace, left}, "\a", "", 1},
        {"ctrl-end after a bell", {'a', bell, 'b', 'c', left, left, ctrl_end}, "a\a", "a", 2},
        {"escape", {'a', bell, 'b', escape}, "", "", 1},
        {"tab counts cells", {bell, tab}, "\a       ", "", 8},
    };
    for (const Case& c : cases) {
        ScreenModel s(80);
        LineEditor e(s);
        s.set_cursor(2, 1);
        s.write_char('=');  // a neighbour the field must not disturb
        // Writing the neighbour moved the cursor, so it is set again before begin() fixes the
        // field's start.
        s.set_cursor(1, 1);
        e.begin();
        for (int k : c.keys) e.handle_key(k);
        std::string shown;
        for (int col = 1; col <= 20; ++col) shown += static_cast<char>(s.cell(1, col).character);
        while (!shown.empty() && shown.back() == ' ') shown.pop_back();
        EXPECT_EQ(e.entry(), c.entry) << c.name;
        EXPECT_EQ(shown, c.shown) << c.name;
        EXPECT_EQ(s.cursor_col(), c.cursor_col) << c.name;
        EXPECT_EQ(s.cell(2, 1).character, '=') << c.name;
    }
}

TEST_F(EditorTest, BellRingsOnceWhenTypedNotWhenTheLineIsRedrawn) {
    start_at(1, 1);
    // The third left passes over the bell and lands on 'a', so del takes both and escape clears
    // the remaining "bc". The one ring expected is from the typing.
    keys({'a', 7, 'b', 'c', left, left, left, del, escape});
    EXPECT_EQ(screen.take_bells(), 1);
}

TEST_F(EditorTest, EndAndCtrlEndTurnInsertModeOff) {
    for (int key : {end, ctrl_end}) {
        ScreenModel s(80);
        LineEditor e(s);
        e.begin();
        for (int k : {int{'a'}, int{'b'}, int{left}, int{insert}}) e.handle_key(k);
        // Stops the test if insert mode never came on, since the checks below would then pass
        // without showing anything.
        ASSERT_EQ(s.cursor_shape(), CursorShape::insert);
        e.handle_key(key);
        EXPECT_FALSE(e.insert_mode()) << key;
        EXPECT_EQ(s.cursor_shape(), CursorShape::normal) << key;
        e.handle_key('X');  // overwrites, or appends at the end
        // The cursor was on 'b'. End moves it past 'b', giving "abX", while ctrl_end cuts 'b'
        // first, giving "aX".
        EXPECT_EQ(e.entry(), key == end ? "abX" : "aX") << key;
    }
}

TEST_F(EditorTest, Byte255IsACharacter) {
    start_at(1, 1);
    keys({255, 'a'});
    // The literal is split because 'a' is a hex digit and would otherwise be read as part of the
    // escape.
    EXPECT_EQ(editor.entry(),
              "\xFF"
              "a");
    EXPECT_EQ(editor.take_beeps(), 0);
    EXPECT_EQ(screen.cell(1, 1).character, 255);
}

TEST_F(EditorTest, OverwritingTheLastCharacterLeavesTheNextCellAlone) {
    start_at(1, 1);
    screen.put_cell(1, 4, '#');  // something already on the screen after the field
    type("abc");
    // Left puts the cursor on 'c', and 'Z' replaces it. The length stays 3, so there is no freed
    // cell to blank and '#' must survive.
    keys({left, 'Z'});
    EXPECT_EQ(row(1), "abZ#");
    EXPECT_EQ(editor.entry(), "abZ");
}

// Keys that shorten the entry blank the cells it gave up and not one more: what stands
// after the entry's old end keeps its character and colour.
TEST_F(EditorTest, ShorteningTheEntryBlanksOnlyTheCellsItGaveUp) {
    struct Case {
        const char* name;
        std::vector<int> keys;
        std::string row;
    } cases[] = {
        {"backspace", {backspace}, "abc #"},
        {"delete", {left, left, del}, "abd #"},
        {"escape", {escape}, "    #"},
        {"ctrl-end", {left, left, ctrl_end}, "ab  #"},
    };
    for (const Case& c : cases) {
        ScreenModel s(80);
        LineEditor e(s);
        // Gives the '#' its own attribute, 0x1E: background 1 in the high four bits, foreground 14
        // in the low four. A rewrite in another colour then shows even if the character is the
        // same.
        s.set_color(14, 1);
        s.put_cell(1, 5, '#');
        s.set_color(7, 0);
        s.set_cursor(1, 1);
        e.begin();
        for (char ch : std::string("abcd")) e.handle_key(static_cast<uint8_t>(ch));
        // A blank wrongly written to column 6 would look like the blank already there. With the
        // colour changed to 2 on 4 it would carry 0x42 instead of the expected 0x07.
        s.set_color(2, 4);  // the current colour when the key comes
        for (int k : c.keys) e.handle_key(k);
        std::string shown;
        // Not trimmed, unlike row(), because the blanks between the shortened entry and the '#'
        // are part of what is compared.
        for (int col = 1; col <= 5; ++col) shown += static_cast<char>(s.cell(1, col).character);
        EXPECT_EQ(shown, c.row) << c.name;
        EXPECT_EQ(s.cell(1, 5), (Cell{'#', 0x1E})) << c.name;
        EXPECT_EQ(s.cell(1, 6), (Cell{' ', 0x07})) << c.name;
    }
}

}  // namespace
}  // namespace console
