// The tests' terminal that plays the ANSI display's bytes: it must end up showing what the
// model holds, and what the cell display hands its surface.
#include "../support/played_screen.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../support/renderer_check.h"
#include "core/screen_model.h"
#include "display/ansi_renderer.h"
#include "platform/windows/console_line_ends.h"

namespace console {
namespace {

TEST(PlayedScreen, ShowsTheModelForRandomScriptsOverFixedSeeds) {
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        std::mt19937 random(seed);
        std::vector<uint8_t> script(2000);
        for (uint8_t& b : script) b = static_cast<uint8_t>(random());
        ASSERT_EQ(check_renderer_against_played_screen(script), "") << "seed " << seed;
    }
}

// On a terminal whose erases leave its own colours (GNU screen's default), the screen still
// shows the model's colours in every cell, blanks included.
TEST(PlayedScreen, WithoutBackgroundColourEraseEveryBlankHasItsColours) {
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        std::mt19937 random(seed);
        std::vector<uint8_t> script(2000);
        for (uint8_t& b : script) b = static_cast<uint8_t>(random());
        ASSERT_EQ(check_renderer_on_a_terminal_without_bce(script), "") << "seed " << seed;
    }
}

// The two displays show the same cells and cursor for the same operations: the page and a
// console drawn by cells look as a terminal does.
TEST(Displays, AnsiAndCellDisplaysAgreeForRandomScriptsOverFixedSeeds) {
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        std::mt19937 random(seed);
        std::vector<uint8_t> script(2000);
        for (uint8_t& b : script) b = static_cast<uint8_t>(random());
        ASSERT_EQ(check_displays_agree_on_played_screen(script), "") << "seed " << seed;
    }
}

std::string row_text(const PlayedScreen& screen, int row) {
    std::string text;
    for (int c = 1; c <= screen.cols(); ++c)
        text += static_cast<char>(screen.glyph(row, c).character);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// A write may end inside a character or a sequence: the console gets the renderer's frames in
// pieces of any size.
TEST(PlayedScreen, CharactersAndSequencesSplitAcrossWrites) {
    const std::string bytes =
        "\x1b[0;93;44m\x1b[3;5HGl\xc3\xbc"
        "ck \xe2\x96\x88\x1b[?25l\x1b[1 q";
    PlayedScreen whole(25, 80);
    whole.play(bytes);
    PlayedScreen pieces(25, 80);
    for (const char b : bytes) pieces.play(std::string(1, b));
    for (PlayedScreen* screen : {&whole, &pieces}) {
        EXPECT_EQ(screen->glyph(3, 7).character, U'\u00fc');
        EXPECT_EQ(screen->glyph(3, 11).character, U'\u2588');
        EXPECT_EQ(screen->glyph(3, 11).attribute, 0x1e);
        EXPECT_EQ(screen->cursor_col(), 12);
        EXPECT_FALSE(screen->cursor_visible());
        EXPECT_EQ(screen->cursor_shape(), CursorShape::insert);
    }
}

TEST(PlayedScreen, LineFeedsAndIndexScrollOnlyTheRegion) {
    struct Case {
        const char* name;
        std::string down;  // what moves down a row
        int column_after;
    };
    for (const Case& c : {Case{"line feed", "\n", 7},
                          Case{"index",
                               "\x1b"
                               "D",
                               7},
                          Case{"next line",
                               "\x1b"
                               "E",
                               1}}) {
        PlayedScreen screen(25, 80);
        screen.play("\x1b[25Hrow 25\x1b[1;24r\x1b[Hrow 1\x1b[2Hrow 2\x1b[24Hrow 24\x1b[0;31;42m" +
                    c.down);
        EXPECT_EQ(row_text(screen, 1), "row 2") << c.name;
        EXPECT_EQ(row_text(screen, 23), "row 24") << c.name;
        EXPECT_EQ(row_text(screen, 24), "") << c.name;
        EXPECT_EQ(screen.glyph(24, 80).attribute, 0x24) << c.name;  // the blanks in the colour set
        EXPECT_EQ(row_text(screen, 25), "row 25") << c.name;
        EXPECT_EQ(screen.cursor_row(), 24) << c.name;
        EXPECT_EQ(screen.cursor_col(), c.column_after) << c.name;
        EXPECT_EQ(screen.take_changed_rows(), (std::pair<int, int>{1, 25})) << c.name;
        // Said as one scroll of the region, so a reader of the screen knows row 1 is old text.
        EXPECT_EQ(screen.take_scrolls(), (std::vector<PlayedScreen::Scroll>{{1, 24, 1}})) << c.name;
        EXPECT_TRUE(screen.take_scrolls().empty()) << c.name;
    }
}

// Scrolls in the same region add up; another region is its own entry, in the order played.
TEST(PlayedScreen, ScrollsAreToldInOrderByRegion) {
    PlayedScreen screen(25, 80);
    screen.play("\x1b[1;24r\x1b[24H\n\n\n\x1b[r\x1b[25H\n\x1b[1;24r\x1b[24H\n");
    EXPECT_EQ(screen.take_scrolls(),
              (std::vector<PlayedScreen::Scroll>{{1, 24, 3}, {1, 25, 1}, {1, 24, 1}}));
}

// The undo steps leave the terminal as a shell expects it: cursor shown in its own shape,
// text wrapping and scrolling the whole screen, no colour, the cursor where it was.
TEST(PlayedScreen, UndoStepsPutTheModesBack) {
    PlayedScreen screen(25, 80);
    screen.play("\x1b[?25l\x1b[?7l\x1b[1;24r\x1b[3 q\x1b[0;97;41m\x1b[24;78H");
    screen.play(terminal_mode_undo_bytes(CursorDialect::common));
    EXPECT_TRUE(screen.cursor_visible());
    EXPECT_EQ(screen.cursor_shape(), CursorShape::terminal_default);
    EXPECT_EQ(screen.attribute(), 7);
    EXPECT_EQ(screen.cursor_row(), 24);
    EXPECT_EQ(screen.cursor_col(), 78);
    screen.play("abcd");  // wraps at the margin and moves on to row 25: no region any more
    EXPECT_EQ(row_text(screen, 25), "d");
    EXPECT_EQ(screen.cursor_row(), 25);
}

TEST(PlayedScreen, WithoutAutowrapTheLastColumnIsOverwritten) {
    PlayedScreen screen(25, 40);
    screen.play("\x1b[?7l\x1b[5;39Habcd");
    EXPECT_EQ(row_text(screen, 5), std::string(38, ' ') + "ad");
    EXPECT_EQ(row_text(screen, 6), "");
    EXPECT_EQ(screen.cursor_col(), 40);
}

// The renderer moves down a row keeping the column with a line feed, which the Windows console
// edition writes as an index: the cell below is written in its own column.
TEST(PlayedScreen, ConsoleLineEndsKeepTheColumn) {
    ScreenModel model(80);
    model.clear();
    TerminalImage image;
    image.rows = 25;
    image.cols = 80;
    PlayedScreen screen(25, 80);
    for (int frame = 0; frame < 2; ++frame) {
        if (frame == 1) {
            model.put_cell(5, 10, 'a');
            model.put_cell(6, 10, 'b');
            model.put_cell(8, 9, 'c');
        }
        const RenderResult r = render(image, model, 0);
        model.clear_pending_ops();
        image = r.image;
        screen.play(with_console_line_ends(r.bytes));
    }
    EXPECT_EQ(screen.glyph(5, 10).character, U'a');
    EXPECT_EQ(screen.glyph(6, 10).character, U'b');
    EXPECT_EQ(screen.glyph(8, 9).character, U'c');
}

TEST(PlayedScreen, BellsAreCountedAndShowNothing) {
    PlayedScreen screen(25, 80);
    screen.take_changed_rows();
    screen.play("\a\a");
    EXPECT_EQ(screen.take_bells(), 2);
    EXPECT_EQ(screen.take_bells(), 0);
    EXPECT_EQ(screen.take_changed_rows(), (std::pair<int, int>{0, 0}));
    EXPECT_EQ(screen.cursor_col(), 1);
}

}  // namespace
}  // namespace console
