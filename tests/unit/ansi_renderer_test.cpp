/*
 * Plays changes on a screen model, renders them to bytes and replays those on a test terminal, so
 * that what a user would see can be compared with what the model holds. Each test calls `init`
 * before its first `flush`. From then on `flush` renders the difference between `image` and
 * `model`, keeps the new image and feeds the terminal, so image and terminal advance together.
 * Some tests also look at the bytes themselves, for their order or their number.
 */
#include "display/ansi_renderer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "../support/played_screen.h"
#include "core/code_page_437.h"
#include "core/line_editor.h"
#include "core/output_target.h"
#include "core/screen_target.h"

namespace console {
namespace {

std::string expected_sgr(uint8_t attribute);

// The renderer's bytes replayed on the tests' terminal, read back as its cells' characters
// and colours (as the SGR codes that select them), its cursor and its modes.
class OracleTerminal {
  public:
    OracleTerminal(int rows, int cols) : screen_(rows, cols) {}

    // Bells add up over all feeds, while the cursor and keypad modes are overwritten with the
    // latest state.
    void feed(const std::string& bytes) {
        screen_.play(bytes);
        bells += screen_.take_bells();
        cursor_visible = screen_.cursor_visible();
        application_cursor_keys = screen_.application_cursor_keys();
        application_keypad = screen_.application_keypad();
    }
    char32_t glyph(int row, int col) const { return screen_.glyph(row, col).character; }
    // Both sides of a comparison go through `expected_sgr`, whose tables hold no number twice, so
    // equal strings mean equal attributes.
    std::string sgr(int row, int col) const {
        return expected_sgr(screen_.glyph(row, col).attribute);
    }
    int cursor_row() const { return screen_.cursor_row(); }
    int cursor_col() const { return screen_.cursor_col(); }
    bool cursor_visible = true;
    bool application_cursor_keys = false;
    bool application_keypad = false;
    int bells = 0;

  private:
    PlayedScreen screen_;
};

// The ANSI colours of the PC's palette, written out independently of the renderer.
std::string expected_sgr(uint8_t attribute) {
    // The PC counts blue as 1 and red as 4, ANSI the other way round: attribute colour 1 gives 34
    // and colour 4 gives 31. The bright colours 8 to 15 use the 90s.
    static const int kForeground[16] = {30, 34, 32, 36, 31, 35, 33, 37,
                                        90, 94, 92, 96, 91, 95, 93, 97};
    static const int kBackground[8] = {40, 44, 42, 46, 41, 45, 43, 47};
    // Bits 0-3 are the foreground, 4-6 the background and 7 is blink: 0x1E gives "93;44" and 0x8F
    // gives "97;40;5".
    return std::to_string(kForeground[attribute & 0x0F]) + ";" +
           std::to_string(kBackground[(attribute >> 4) & 0x07]) + (attribute & 0x80 ? ";5" : "");
}

class RendererTest : public ::testing::Test {
  protected:
    // Replaces the image as well, so settings such as `keep_history` or `cursor_dialect` have to
    // be made after this call. The fresh image makes the next flush a first paint.
    void init(int width, int rows, int cols) {
        model = ScreenModel(width);
        image = TerminalImage{};
        image.rows = rows;
        image.cols = cols;
        terminal = OracleTerminal(rows, cols);
        model.clear();
    }
    std::string flush() {
        // The bells are taken out of the model here, so a later flush does not ring them again.
        // Pending operations are cleared only after `render` has seen them.
        RenderResult r = render(image, model, model.take_bells());
        model.clear_pending_ops();
        // The next frame is worked out against this image; without the update the same changes
        // would be sent again.
        image = r.image;
        terminal.feed(r.bytes);
        return r.bytes;
    }
    void expect_terminal_matches_model() {
        // Compares only the part that model and terminal share: 25 rows and 80 columns on a 30 by
        // 100 terminal. A failed ASSERT leaves this helper but not the test that called it.
        for (int r = 1; r <= std::min(25, image.rows); ++r) {
            for (int c = 1; c <= std::min(model.width(), image.cols); ++c) {
                ASSERT_EQ(terminal.glyph(r, c), cp437_to_unicode(model.cell(r, c).character))
                    << "row " << r << " col " << c;
                ASSERT_EQ(terminal.sgr(r, c), expected_sgr(model.cell(r, c).attribute))
                    << "row " << r << " col " << c;
            }
        }
    }

    ScreenModel model{80};
    TerminalImage image;
    OracleTerminal terminal{25, 80};
};

TEST_F(RendererTest, FirstFrameSetsModesAndSecondIsEmpty) {
    init(80, 25, 80);
    const std::string first = flush();
    EXPECT_NE(first.find("\x1b[?7l"), std::string::npos);
    EXPECT_NE(first.find("\x1b[1;24r"), std::string::npos);
    EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
    // Keypad-transmit mode, as terminfo's smkx, and its undo (rmkx).
    EXPECT_TRUE(terminal.application_cursor_keys && terminal.application_keypad);
    terminal.feed(terminal_mode_undo_bytes(CursorDialect::common));
    EXPECT_FALSE(terminal.application_cursor_keys || terminal.application_keypad);
    // The undo bytes went to the terminal alone and `image` does not know of them, so the renderer
    // finds nothing to send.
    EXPECT_EQ(flush(), "");
}

TEST_F(RendererTest, FirstPaintScrollsEarlierContentIntoHistory) {
    init(80, 30, 80);
    image.keep_history = true;
    // The terminal shows something of the shell's before the program starts.
    terminal.feed("\x1b[2;1Hshell prompt$ \x1b[30;1Hlast line");
    const std::string first = flush();
    // From the bottom row each line feed scrolls the window by one, so 30 of them push all 30 rows
    // out at the top.
    const size_t pushed = first.find("\x1b[30H" + std::string(30, '\n'));
    ASSERT_NE(pushed, std::string::npos) << testing::PrintToString(first);
    // The background is set before the line feeds bring up the blank rows; no erase needed.
    EXPECT_LT(first.find("40m"), pushed);
    EXPECT_EQ(first.find("\x1b[2J"), std::string::npos);
    expect_terminal_matches_model();
    // Row 30 lies below the 25 rows the helper compares, so it is looked at separately.
    EXPECT_EQ(terminal.glyph(30, 1), U' ');
    image.valid = false;  // a repaint later erases in place
    const std::string repaint = flush();
    EXPECT_EQ(repaint.find('\n'), std::string::npos);
    EXPECT_NE(repaint.find("\x1b[2J"), std::string::npos);
}

TEST_F(RendererTest, GlyphsColoursAndBlink) {
    init(80, 25, 80);
    flush();
    ScreenTarget t(model);
    print_text_item(t, "\x84\x01");
    // Foregrounds from 16 up blink: 31 is 15 + 16, bright white with blink, read back as
    // "97;40;5".
    model.set_color(31, 0);
    print_text_item(t, "B");
    model.set_color(14, 1);
    print_text_item(t, "C");
    flush();
    EXPECT_EQ(terminal.glyph(1, 1), U'ä');
    EXPECT_EQ(terminal.glyph(1, 2), U'\u263A');
    EXPECT_EQ(terminal.sgr(1, 3), "97;40;5");
    EXPECT_EQ(terminal.sgr(1, 4), "93;44");
    EXPECT_EQ(terminal.sgr(1, 1), "37;40");
}

TEST_F(RendererTest, EveryColourAndBlink) {
    init(80, 25, 80);
    flush();
    ScreenTarget t(model);
    for (int blink = 0; blink <= 1; ++blink) {
        for (int background = 0; background < 8; ++background) {
            for (int foreground = 0; foreground < 16; ++foreground) {
                // The 256 combinations run on over the line ends and fill rows 1 to 3 and 16
                // columns of row 4. Number 80, counted from 0, stands at row 2, column 1.
                model.set_color(foreground + 16 * blink, background);
                print_text_item(t, "X");
            }
        }
    }
    flush();
    int n = 0;
    for (int blink = 0; blink <= 1; ++blink) {
        for (int background = 0; background < 8; ++background) {
            for (int foreground = 0; foreground < 16; ++foreground, ++n) {
                const auto attribute =
                    static_cast<uint8_t>(foreground | background << 4 | blink << 7);
                EXPECT_EQ(terminal.sgr(1 + n / 80, 1 + n % 80), expected_sgr(attribute))
                    << "foreground " << foreground << " background " << background << " blink "
                    << blink;
            }
        }
    }
}

TEST_F(RendererTest, EraseToLineEndIsRecordedUpToTheLastColumn) {
    init(80, 25, 80);
    ScreenTarget t(model);
    print_text_item(t, std::string(80, 'x'));
    flush();
    for (int col = 10; col <= 80; ++col) model.put_cell(1, col, ' ');
    const std::string erase = flush();
    ASSERT_NE(erase.find("\x1b[K"), std::string::npos) << testing::PrintToString(erase);
    // If the image still held the old 'x' in column 80 after the erase, this cell would look
    // unchanged, nothing would be sent and the terminal would stay blank there.
    model.put_cell(1, 80, 'x');  // what stood there before the erase
    flush();
    EXPECT_EQ(terminal.glyph(1, 80), U'x');
    expect_terminal_matches_model();
}

TEST_F(RendererTest, ScrollingSendsLineFeedsNotTheWholeWindow) {
    init(80, 25, 80);
    ScreenTarget t(model);
    for (int i = 1; i <= 24; ++i) {
        print_text_item(t, "line " + std::to_string(i));
        // No line end after the last line: the cursor stays on row 24, and the `end_line` after
        // the flush is the one that scrolls.
        if (i < 24) t.end_line();
    }
    flush();
    print_text_item(t, "");
    t.end_line();
    print_text_item(t, "new");
    const std::string bytes = flush();
    // Sending the 23 remaining lines anew would take 153 characters for their text alone.
    EXPECT_LT(bytes.size(), 40u) << testing::PrintToString(bytes);
    expect_terminal_matches_model();
}

TEST_F(RendererTest, TypingAtTheCursorNeedsNoCursorDance) {
    init(80, 25, 80);
    LineEditor editor(model);
    model.set_cursor(5, 10);
    editor.begin();
    model.show_cursor(true);
    flush();
    // Hiding and showing both fall between two flushes, so they cancel out and the frame holds
    // just the typed character.
    model.show_cursor(false);
    editor.handle_key('a');
    model.show_cursor(true);
    EXPECT_EQ(flush(), "a");
    EXPECT_TRUE(terminal.cursor_visible);
    EXPECT_EQ(terminal.cursor_col(), 11);
}

// A small frame reaches the terminal whole and is painted at once: the cursor mark stays.
// A repaint or a large frame may be painted in parts: the mark is hidden while it is drawn.
TEST_F(RendererTest, CursorHiddenOnlyWhileARepaintOrALargeFrameIsDrawn) {
    init(80, 25, 80);
    model.show_cursor(true);
    // `rfind` with position 0 finds a match only at the very start, so the hide sequence must come
    // before anything else.
    EXPECT_EQ(flush().rfind("\x1b[?25l", 0), 0u);
    ScreenTarget t(model);
    model.set_cursor(10, 1);
    print_text_item(t, "elsewhere");
    model.set_cursor(3, 3);
    std::string bytes = flush();
    // The sequence is searched without its last letter, which catches hiding and showing alike.
    EXPECT_EQ(bytes.find("\x1b[?25"), std::string::npos) << testing::PrintToString(bytes);
    EXPECT_TRUE(terminal.cursor_visible);
    EXPECT_EQ(terminal.cursor_row(), 3);
    EXPECT_EQ(terminal.cursor_col(), 3);

    for (int row = 1; row <= 24; ++row) {
        model.set_cursor(row, 1);
        // Neighbouring rows get different letters ('b' in row 1, 'c' in row 2), so a row painted
        // in the wrong place shows up.
        print_text_item(t, std::string(79, static_cast<char>('a' + row % 26)));
    }
    model.set_cursor(3, 3);
    bytes = flush();
    EXPECT_EQ(bytes.rfind("\x1b[?25l", 0), 0u);
    EXPECT_TRUE(terminal.cursor_visible);
    expect_terminal_matches_model();

    model.clear();
    bytes = flush();
    EXPECT_EQ(bytes.rfind("\x1b[?25l", 0), 0u) << testing::PrintToString(bytes);
    EXPECT_TRUE(terminal.cursor_visible);
}

TEST_F(RendererTest, CursorShapeFollowsInsertModeInEitherDialect) {
    for (auto [dialect, normal, insert] :
         {std::tuple{CursorDialect::common, "\x1b[3 q", "\x1b[1 q"},
          std::tuple{CursorDialect::linux_console, "\x1b[?2c", "\x1b[?4c"}}) {
        init(80, 25, 80);
        image.cursor_dialect = dialect;
        model.show_cursor(true);
        model.set_cursor_shape(CursorShape::normal);
        EXPECT_NE(flush().find(normal), std::string::npos);
        model.set_cursor_shape(CursorShape::insert);
        // Exact equality: a change of shape alone must not bring a cursor move or a repaint with
        // it.
        EXPECT_EQ(flush(), insert);
        const std::string undo = terminal_mode_undo_bytes(dialect);
        const std::string default_shape =
            dialect == CursorDialect::common ? "\x1b[0 q" : "\x1b[?0c";
        EXPECT_NE(undo.find(default_shape), std::string::npos);
    }
}

TEST_F(RendererTest, BellIsTheTerminalBell) {
    init(80, 25, 80);
    flush();
    // Code 7 is the bell character; `flush` takes it from the model as a count and passes that to
    // `render`.
    model.write_char(7);
    flush();
    EXPECT_EQ(terminal.bells, 1);
}

// Whatever the program does, after a flush the terminal shows the model.
TEST_F(RendererTest, RandomOperationsAlwaysEndInTheModel) {
    struct Geometry {
        // The terminals are as large as the model, a row shorter, or larger than it, with both
        // model widths.
        int width, rows, cols;
    } geometries[] = {{80, 25, 80}, {80, 24, 80}, {40, 25, 60}, {40, 24, 40}, {80, 30, 100}};
    for (const Geometry& g : geometries) {
        init(g.width, g.rows, g.cols);
        // The fixed seed gives each geometry the same run of numbers, so a failure can be
        // repeated.
        std::mt19937 random(7);
        ScreenTarget t(model);
        for (int step = 0; step < 400; ++step) {
            const int op = static_cast<int>(random() % 10);
            if (op < 4) {
                std::string s(random() % 30, 'a');
                // Codes 32 to 255 only, so no control codes are among the text; the length is 0 to
                // 29, which includes empty items.
                for (char& c : s) c = static_cast<char>(32 + random() % 224);
                print_text_item(t, s);
            } else if (op < 7) {
                t.end_line();
            } else if (op == 7) {
                model.set_color(static_cast<int>(random() % 32), static_cast<int>(random() % 16));
            } else if (op == 8 && random() % 10 == 0) {
                // Clears come about once in a hundred steps; the other draws of 8 fall through to
                // the cursor move.
                model.clear();
            } else {
                model.set_cursor(1 + static_cast<int>(random() % 24),
                                 1 + static_cast<int>(random() % model.width()));
            }
            // About one step in three is flushed, so a frame often has to carry several operations
            // at once.
            if (random() % 3 == 0) {
                flush();
                expect_terminal_matches_model();
                // The helper's ASSERT ends only the helper; without this the loop would go on and
                // report the same fault again and again.
                if (HasFatalFailure()) return;
            }
        }
    }
}

}  // namespace
}  // namespace console
