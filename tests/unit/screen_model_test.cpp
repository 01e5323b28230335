/*
 * Prints text, numbers, control codes and colours into a character grid and checks the cells, the
 * cursor and the attribute they leave behind. Output goes through a ScreenTarget, which places
 * whole items, or directly into the ScreenModel; rows and columns count from 1. Rows 1 to 24
 * scroll, while row 25 changes only when the screen is cleared. Each fixture test starts with a
 * new 80-column model, and tests of other widths build their own.
 */
#include "core/screen_model.h"

#include <gtest/gtest.h>

#include <string>

#include "core/output_target.h"
#include "core/runtime_error.h"
#include "core/screen_target.h"

namespace console {
namespace {

class ScreenTest : public ::testing::Test {
  protected:
    // Trailing blanks are cut, so an untouched row equals "" and a number's closing blank does not
    // show here; cursor_is is what proves that blank.
    std::string row(int r) const {
        std::string s;
        for (int c = 1; c <= screen.width(); ++c)
            s += static_cast<char>(screen.cell(r, c).character);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    void at(int r, int c) { screen.set_cursor(r, c); }
    void text(std::string_view s) { print_text_item(target, s); }
    void cursor_is(int r, int c) {
        EXPECT_EQ(screen.cursor_row(), r);
        EXPECT_EQ(screen.cursor_col(), c);
    }

    // Must stand before target, which is built on it and writes into it.
    ScreenModel screen{80};
    ScreenTarget target{screen};
};

TEST_F(ScreenTest, NumbersAreSignBlankDigitsBlank) {
    print_number_item(target, Number(49));
    EXPECT_EQ(row(1), " 49");
    cursor_is(1, 5);
    screen.clear();
    // 9 takes three cells and the other five numbers four each: 23 cells, so the cursor ends in
    // column 24.
    for (int n : {9, 10, 16, 22, 27, 41}) print_number_item(target, Number(n));
    EXPECT_EQ(row(1), " 9  10  16  22  27  41");
    cursor_is(1, 24);
    screen.clear();
    print_number_item(target, Number(0));
    print_number_item(target, Number(-3));
    print_number_item(target, quotient(Number(1), Number(2)));
    EXPECT_EQ(row(1), " 0 -3  .5");
}

TEST_F(ScreenTest, ItemFitRule) {
    struct Case {
        int width, column;
        std::string item;
        int row, col_after;
    } cases[] = {
        {80, 77, "abcd", 2, 1},  // ends in column 80: stays, cursor wraps
        {80, 78, "abcd", 2, 5},  // does not fit: starts the next row
        {80, 1, std::string(80, 'x'), 2, 1},
        {80, 1, std::string(85, 'x'), 2, 6},  // longer than a line: wraps
        {80, 50, "", 1, 50},                  // an empty text never ends the line
        {40, 38, "abc", 2, 1},
        {40, 39, "abc", 2, 4},
    };
    // From column 77 of 80 four columns are left and "abcd" just fits; from 78 only three are, so
    // it starts in row 2 and ends before column 5.
    for (const Case& c : cases) {
        ScreenModel s(c.width);
        ScreenTarget t(s);
        s.set_cursor(1, c.column);
        print_text_item(t, c.item);
        EXPECT_EQ(s.cursor_row(), c.row) << c.width << "/" << c.column << "/" << c.item.size();
        EXPECT_EQ(s.cursor_col(), c.col_after) << c.width << "/" << c.column;
    }
}

TEST_F(ScreenTest, NumberItemCountsItsTrailingBlank) {
    at(1, 77);  // " 123" + blank is 5 > 4 columns left
    print_number_item(target, Number(123));
    EXPECT_EQ(row(2), " 123");
    // Five columns are left, exactly enough: the closing blank takes column 80.
    at(5, 76);
    print_number_item(target, Number(123));
    EXPECT_EQ(row(5), std::string(75, ' ') + " 123");
}

TEST_F(ScreenTest, LineEndAfterAFullRowLeavesAnEmptyRow) {
    text(std::string(80, 'x'));
    cursor_is(2, 1);
    target.end_line();
    cursor_is(3, 1);
    EXPECT_EQ(row(2), "");
}

TEST_F(ScreenTest, ScrollingMovesRowsOneTo24Only) {
    screen.clear();
    const Cell row25_before = screen.cell(25, 1);
    screen.set_color(14, 1);  // a scroll blanks row 24 in the current colour, never row 25
    for (int i = 1; i <= 24; ++i) {
        text("row" + std::to_string(i));
        // Row 24 gets no line end here, so the one scroll counted below comes from the call after
        // the loop.
        if (i < 24) target.end_line();
    }
    target.end_line();  // on row 24: scrolls
    cursor_is(24, 1);
    EXPECT_EQ(row(1), "row2");
    EXPECT_EQ(row(23), "row24");
    EXPECT_EQ(row(24), "");
    EXPECT_EQ(row(25), "");
    for (int c = 1; c <= 80; ++c) {
        EXPECT_EQ(screen.cell(24, c), (Cell{' ', 0x1E})) << c;
        EXPECT_EQ(screen.cell(25, c), row25_before) << c;
    }
    EXPECT_EQ(screen.scroll_count(), 1u);
}

TEST_F(ScreenTest, WrappingOnRow24Scrolls) {
    at(24, 79);
    text("abc");  // fits the rule? 3 > 2 left: starts on the next row, which scrolls
    EXPECT_EQ(row(24), "abc");
    cursor_is(24, 4);
}

TEST_F(ScreenTest, ColoursAndBlink) {
    screen.set_color(31, 0);
    // Foregrounds 16 to 31 blink: 31 is 15 plus 16, which sets bit 7 and gives 0x8F.
    EXPECT_EQ(screen.attribute(), 0x8F);
    text("A");
    screen.set_color(7, 0);
    text("B");
    EXPECT_EQ(screen.cell(1, 1).attribute, 0x8F);
    EXPECT_EQ(screen.cell(1, 2).attribute, 0x07);
    screen.set_color(14, 9);  // backgrounds 8-15 colour like 0-7
    EXPECT_EQ(screen.attribute(), 0x1E);
    screen.set_color(31, 0);
    screen.clear();
    // Unlike a scroll, a clear fills row 25 too, in the current colour with its blink bit.
    EXPECT_EQ(screen.cell(25, 80), (Cell{' ', 143}));
}

TEST_F(ScreenTest, SetColorOutOfRangeIsIllegalAndChangesNothing) {
    screen.set_color(2, 1);
    // Each pair has one value just outside 0 to 31 or 0 to 15. {7, 16} also shows that a valid
    // foreground is not stored before the background is checked.
    for (auto [fg, bg] : {std::pair{32, 0}, {7, 16}, {-1, 0}, {7, -1}}) {
        try {
            screen.set_color(fg, bg);
            ADD_FAILURE() << fg << "," << bg;
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.code, error_code::illegal_function_call);
        }
        EXPECT_EQ(screen.attribute(), 0x12);
        EXPECT_EQ(screen.foreground(), 2);
    }
}

TEST_F(ScreenTest, ControlCodes) {
    // The tab goes from column 3 to the next stop, column 9, hence six blanks.
    text("ab\tc");
    EXPECT_EQ(row(1), "ab      c");
    at(2, 8);
    screen.write_char(9);  // column 8 to 9: one blank at least
    cursor_is(2, 9);
    at(3, 80);
    screen.write_char(28);  // right past column 80 goes on to the next row
    cursor_is(4, 1);
    screen.write_char(29);  // left from column 1 goes to column 80 above
    cursor_is(3, 80);
    at(6, 2);
    screen.write_char(29);  // left from column 2 stays on the row
    cursor_is(6, 1);
    at(1, 1);
    screen.write_char(29);
    cursor_is(1, 1);
    screen.write_char(7);
    EXPECT_EQ(screen.take_bells(), 1);
    cursor_is(1, 1);
    screen.write_char(1);  // other codes below 32 are glyphs
    EXPECT_EQ(screen.cell(1, 1).character, 1);
    at(5, 10);
    screen.write_char(13);
    cursor_is(6, 1);
    screen.write_char(10);
    cursor_is(7, 1);
    screen.write_char(12);
    cursor_is(1, 1);
    // Glyph 1 stood in this row, so its absence shows that code 12 clears as well as homes the
    // cursor.
    EXPECT_EQ(row(1), "");
}

TEST_F(ScreenTest, PendingOpsRecordClearsAndScrolls) {
    screen.clear();
    at(24, 1);
    screen.set_color(1, 2);
    screen.line_end();
    // Operations stay in order, each with the attribute in force when it happened: 7 before the
    // colour change, 0x21 (background 2, foreground 1) after it.
    EXPECT_EQ(screen.pending_ops(),
              (std::vector<ScreenOp>{{ScreenOp::Kind::clear, 7}, {ScreenOp::Kind::scroll, 0x21}}));
    // Nothing takes the operations here, yet the list must stay bounded.
    for (int i = 0; i < 100; ++i) screen.scroll();
    EXPECT_LE(screen.pending_ops().size(), 25u);
}

TEST(MoveToColumn, WritesBlanksOrEndsTheLineFirst) {
    ScreenModel s(80);
    ScreenTarget t(s);
    move_to_column(t, 8);
    EXPECT_EQ(s.cursor_col(), 8);
    s.set_cursor(1, 31);
    move_to_column(t, 8);
    EXPECT_EQ(s.cursor_row(), 2);
    EXPECT_EQ(s.cursor_col(), 8);
    move_to_column(t, 0);  // below 1 counts as 1
    EXPECT_EQ(s.cursor_row(), 3);
    EXPECT_EQ(s.cursor_col(), 1);
    // 85 less the width of 80 is column 5.
    move_to_column(t, 85);  // wraps around the width
    EXPECT_EQ(s.cursor_col(), 5);
}

}  // namespace
}  // namespace console
