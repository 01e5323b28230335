/*
 * Turns a string of bytes into operations on a screen model and checks that what the displays draw
 * from it matches the model. play_script() decodes and runs the operations, and calls back to draw
 * and compare or to change the terminal's size. check_renderer() supplies callbacks that drive
 * render() directly, while check_displays_agree() runs the ANSI display and the cell display side
 * by side. Both answer with an empty string or the first difference found. The terminal comes from
 * a maker function, so the same check runs on different terminals.
 */
#include "renderer_check.h"

#include <functional>
#include <string_view>
#include <vector>

#include "core/code_page_437.h"
#include "core/output_target.h"
#include "core/runtime_error.h"
#include "core/screen_model.h"
#include "core/screen_target.h"
#include "display/ansi_display.h"
#include "display/ansi_renderer.h"
#include "display/cell_display.h"
#include "played_screen.h"

namespace console {

namespace {

// The width is the model's; rows and cols are the terminal's and may differ from it.
struct Geometry {
    int width, rows, cols;
};
// No terminal here is narrower than its own model. A resize can pair a model with another entry's
// terminal, so play_script() tests the width again.
constexpr Geometry kGeometries[] = {{80, 25, 80}, {80, 24, 80},  {40, 25, 60},
                                    {40, 24, 40}, {80, 30, 100}, {40, 25, 79}};

// The ANSI colour index of each PC colour.
constexpr const uint8_t (&kAnsiIndex)[8] = kAnsiColourOfPc;

class Script {
  public:
    explicit Script(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool done() const { return position_ >= bytes_.size(); }
    // Past the end this gives 0, so an operation cut short by the end of the script still gets its
    // arguments.
    uint8_t next() { return done() ? 0 : bytes_[position_++]; }

  private:
    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
};

std::string describe(int row, int col, const char* what) {
    return std::string(what) + " differs at row " + std::to_string(row) + " column " +
           std::to_string(col);
}

// Looks at the part that both the model and the terminal have, and stops at the first difference.
// Cells come before the cursor, so a wrong cell hides a wrong cursor.
std::string compare(const CheckedTerminal& terminal, const ScreenModel& model, int rows, int cols) {
    for (int r = 1; r <= std::min(ScreenModel::kRows, rows); ++r) {
        for (int c = 1; c <= std::min(model.width(), cols); ++c) {
            const ShownCell cell = terminal.cell(r, c);
            const Cell& expected = model.cell(r, c);
            // The model holds code page 437 bytes and the terminal Unicode characters, so the
            // model's side is converted.
            if (cell.character != cp437_to_unicode(expected.character)) {
                return describe(r, c, "character");
            }
            const int fg = expected.attribute & 0x0F;
            const int bg = (expected.attribute >> 4) & 0x07;
            // The low three bits pick the hue and the fourth makes it bright: PC colour 14 is hue
            // 6, which is ANSI 3, plus 8, so 11 is expected.
            if (cell.foreground != kAnsiIndex[fg % 8] + (fg >= 8 ? 8 : 0)) {
                return describe(r, c, "foreground");
            }
            if (cell.background != kAnsiIndex[bg]) return describe(r, c, "background");
            if (cell.blink != ((expected.attribute & 0x80) != 0)) return describe(r, c, "blink");
            if (cell.other_rendition) return describe(r, c, "rendition");
        }
    }
    if (terminal.cursor_visible() != model.cursor_shown()) return "cursor visibility differs";
    // The position of a hidden cursor is left out of the comparison, since nobody can see it.
    if (model.cursor_shown() && (terminal.cursor_row() != model.cursor_row() ||
                                 terminal.cursor_col() != model.cursor_col())) {
        return "cursor at row " + std::to_string(terminal.cursor_row()) + " column " +
               std::to_string(terminal.cursor_col()) + ", model at row " +
               std::to_string(model.cursor_row()) + " column " + std::to_string(model.cursor_col());
    }
    return "";
}

// Read back as the Windows console edition draws it: only the rows the screen reports as
// changed are copied to what is shown.
class PlayedTerminal : public CheckedTerminal {
  public:
    PlayedTerminal(int rows, int cols, bool erases_in_background = true)
        : screen_(rows, cols, erases_in_background) {
        // A new screen reports all its rows as changed, so this fills the copy before the first
        // feed.
        copy_changed_rows();
    }
    void feed(const std::string& bytes) override {
        screen_.play(bytes);
        copy_changed_rows();
    }
    void resize(int rows, int cols) override {
        screen_.resize(rows, cols);
        copy_changed_rows();
    }
    ShownCell cell(int row, int col) const override {
        const PlayedScreen::Glyph& g =
            shown_[static_cast<size_t>((row - 1) * screen_.cols() + col - 1)];
        const int fg = g.attribute & 0x0F;
        // -1 equals no ANSI colour, so a cell left in the terminal's own colours fails the
        // comparison wherever the model has a cell.
        if (g.default_colours) return {g.character, -1, -1, false, false};
        return {g.character == 0 ? U' ' : g.character, kAnsiIndex[fg % 8] + (fg >= 8 ? 8 : 0),
                kAnsiIndex[(g.attribute >> 4) & 0x07], (g.attribute & 0x80) != 0, false};
    }
    bool cursor_visible() const override { return screen_.cursor_visible(); }
    int cursor_row() const override { return screen_.cursor_row(); }
    int cursor_col() const override { return screen_.cursor_col(); }

  private:
    // A row that was changed but not reported keeps its old glyphs here, and so shows up as a
    // difference. This checks the reporting of changed rows along with their content.
    void copy_changed_rows() {
        // A new width moves the rows within the vector, and old glyphs would sit in the wrong
        // places. They don't last: after a resize all rows are reported and copied again.
        shown_.resize(static_cast<size_t>(screen_.rows() * screen_.cols()));
        const auto [first, last] = screen_.take_changed_rows();
        // When nothing changed both ends are 0, and the test for row 1 ends the loop at once.
        for (int r = first; r >= 1 && r <= last; ++r) {
            for (int c = 1; c <= screen_.cols(); ++c) {
                shown_[static_cast<size_t>((r - 1) * screen_.cols() + c - 1)] = screen_.glyph(r, c);
            }
        }
    }

    PlayedScreen screen_;
    std::vector<PlayedScreen::Glyph> shown_;
};

// Plays the operations the script chooses on the model: `present` where the script shows
// the screen (answering the first difference it finds, or ""), `resize` where the terminal
// changes size. Ends with a last present.
std::string play_script(Script& script, ScreenModel& model, Geometry& g,
                        const std::function<std::string()>& present,
                        const std::function<void()>& resize) {
    ScreenTarget target(model);
    while (!script.done()) {
        const uint8_t op = script.next();
        // The guard is around one operation, so a refused one ends there and the script goes on
        // with the next byte.
        try {
            // Values 0 to 10 are named below, which leaves 11 for the default case, the one that
            // draws.
            switch (op % 12) {
                case 0:
                case 1: {
                    // Up to 47 characters of any byte value, control codes included. The length is
                    // read first, then one byte for each character.
                    std::string text(script.next() % 48, ' ');
                    for (char& c : text) c = static_cast<char>(script.next());
                    print_text_item(target, text);
                    break;
                }
                case 2:
                    target.end_line();
                    break;
                case 3:
                    model.set_color(script.next() % 32, script.next() % 16);
                    break;
                case 4:
                    // The screen is cleared when the second byte is a multiple of 8, so other
                    // values use up a byte and leave the content in place.
                    if (script.next() % 8 == 0) model.clear();
                    break;
                case 5:
                    model.set_cursor(1 + script.next() % ScreenModel::kWindowRows,
                                     1 + script.next() % model.width());
                    break;
                case 6: {
                    static constexpr uint8_t kControls[] = {7, 9, 10, 11, 12, 13, 28, 29, 30, 31};
                    model.write_char(kControls[script.next() % std::size(kControls)]);
                    break;
                }
                case 7:
                    model.put_cell(1 + script.next() % ScreenModel::kWindowRows,
                                   1 + script.next() % model.width(), script.next());
                    break;
                case 8:
                    model.show_cursor(script.next() & 1);
                    break;
                case 9:
                    model.set_cursor_shape(static_cast<CursorShape>(script.next() % 3));
                    break;
                case 10: {
                    // The terminal changes size: the display starts over on what it shows.
                    const Geometry& next = kGeometries[script.next() % std::size(kGeometries)];
                    // A terminal narrower than the model is passed over: an 80-column model can go
                    // to 80 or 100 columns, but not to 40, 60 or 79. The model itself keeps its
                    // width.
                    if (next.cols < model.width()) break;
                    // Set before the callback, which reads the new size from here.
                    g.rows = next.rows;
                    g.cols = next.cols;
                    resize();
                    break;
                }
                default:
                    // The first difference ends the script, as later ones could merely follow from
                    // it.
                    if (std::string difference = present(); !difference.empty()) return difference;
                    break;
            }
        } catch (const RuntimeError&) {
            // An operation the model refuses changes nothing.
        }
    }
    // Compares the operations since the last draw as well; an empty script still gets this one
    // check.
    return present();
}

// A surface that keeps what a cell display hands it, as the page and the Windows console
// do: only the rows it says changed are copied.
class CapturedSurface : public CellSurface {
  public:
    void show(const CellFrame& frame) override {
        // The first frame comes through here too, as the stored size starts at 0 by 0.
        if (frame.rows != rows_ || frame.cols != cols_) {
            rows_ = frame.rows;
            cols_ = frame.cols;
            // A conspicuous filler: a row that the display does not report after a change of size
            // keeps it, and the comparison then finds it unless the screen really shows that.
            cells_.assign(static_cast<size_t>(rows_ * cols_), Cell{'?', 0x4F});
        }
        for (int r = frame.first_changed_row; r >= 1 && r <= frame.last_changed_row; ++r) {
            for (int c = 1; c <= cols_; ++c) cells_[index(r, c)] = frame.cell(r, c);
        }
        // The cursor is taken from each frame, even when no row changed.
        cursor_row = frame.cursor_row;
        cursor_col = frame.cursor_col;
        cursor_visible = frame.cursor_visible;
        cursor_shape = frame.cursor_shape;
    }
    const Cell& cell(int row, int col) const { return cells_[index(row, col)]; }
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    int cursor_row = 0;
    int cursor_col = 0;
    bool cursor_visible = false;
    CursorShape cursor_shape = CursorShape::terminal_default;

  private:
    size_t index(int row, int col) const {
        return static_cast<size_t>((row - 1) * cols_ + col - 1);
    }
    int rows_ = 0;
    int cols_ = 0;
    std::vector<Cell> cells_;
};

// Where the ANSI display writes in the check: the terminal it is compared on.
class FedTerminal : public TerminalOutput {
  public:
    explicit FedTerminal(CheckedTerminal& terminal) : terminal_(terminal) {}
    // The bytes reach the terminal within the call, so the comparison can follow as soon as the
    // display has presented.
    void write_all(std::string_view bytes) override { terminal_.feed(std::string(bytes)); }
    // The check has no use for bytes kept for an emergency, so they are dropped.
    void keep_for_emergency(std::string_view, int) override {}

  private:
    CheckedTerminal& terminal_;
};

// The cells a cell display's surface shows, where the ANSI display's terminal shows others.
std::string compare_displays(const CheckedTerminal& terminal, const CapturedSurface& surface,
                             const ScreenModel& model, int rows, int cols) {
    // Checked first, because the loops index the surface by the terminal's size and would read
    // past its cells if it were smaller.
    if (surface.rows() != rows || surface.cols() != cols) return "the surface's size differs";
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= cols; ++c) {
            const ShownCell shown = terminal.cell(r, c);
            const Cell& cell = surface.cell(r, c);
            const int fg = cell.attribute & 0x0F;
            // Characters are compared over the whole terminal, including the area the model does
            // not cover.
            if (shown.character != cp437_to_unicode(cell.character)) {
                return describe(r, c, "character between the displays");
            }
            // Beyond the model's cells both show blanks; a terminal's erase to the line's end
            // may colour them where the cells stay as they were.
            if (r > ScreenModel::kRows || c > model.width()) continue;
            if (shown.foreground != kAnsiIndex[fg % 8] + (fg >= 8 ? 8 : 0)) {
                return describe(r, c, "foreground between the displays");
            }
            if (shown.background != kAnsiIndex[(cell.attribute >> 4) & 0x07]) {
                return describe(r, c, "background between the displays");
            }
            if (shown.blink != ((cell.attribute & 0x80) != 0)) {
                return describe(r, c, "blink between the displays");
            }
        }
    }
    if (terminal.cursor_visible() != surface.cursor_visible) {
        return "cursor visibility differs between the displays";
    }
    if (surface.cursor_visible && (terminal.cursor_row() != surface.cursor_row ||
                                   terminal.cursor_col() != surface.cursor_col)) {
        return "cursor position differs between the displays";
    }
    // The shape is held against the model, as the terminal's shape is not read in this comparison.
    if (surface.cursor_visible && surface.cursor_shape != model.cursor_shape()) {
        return "cursor shape differs from the model's";
    }
    return "";
}

}  // namespace

// The first byte chooses the setup and the rest is the script. For 0x83, 131 % 6 is 5, the
// 40-column model on 25 rows of 79 columns, and the high bit asks for history to be kept.
std::string check_renderer(std::span<const uint8_t> bytes, const TerminalMaker& make_terminal,
                           bool erases_in_background) {
    Script script(bytes);
    const uint8_t setup = script.next();
    Geometry g = kGeometries[setup % std::size(kGeometries)];
    ScreenModel model(g.width);
    model.clear();
    TerminalImage image;
    image.rows = g.rows;
    image.cols = g.cols;
    image.keep_history = (setup & 0x80) != 0;
    image.erases_in_background = erases_in_background;
    std::unique_ptr<CheckedTerminal> terminal = make_terminal(g.rows, g.cols);
    // Puts text on the terminal before the first draw; whatever the renderer leaves of it within
    // the model's cells is found as a difference.
    if (image.keep_history) terminal->feed("\x1b[1;1Hsomething the shell showed\r\n$ ");

    const auto present = [&]() -> std::string {
        // render() works from the image of what the terminal shows and returns the image after its
        // bytes. That result must replace the old one before the next draw, or the renderer would
        // start from a screen that is no longer there.
        const RenderResult r = render(image, model, model.take_bells());
        // The pending operations are cleared once they are drawn; otherwise the next draw would be
        // handed them again.
        model.clear_pending_ops();
        image = r.image;
        terminal->feed(r.bytes);
        return compare(*terminal, model, g.rows, g.cols);
    };
    const auto resize = [&] {
        terminal->resize(g.rows, g.cols);
        const TerminalImage old = image;
        // What was on the terminal is forgotten and the image starts afresh at the new size. The
        // cursor dialect and the way erases colour cells are carried over, as they belong to the
        // terminal and not to its content.
        image = TerminalImage{};
        image.rows = g.rows;
        image.cols = g.cols;
        image.cursor_dialect = old.cursor_dialect;
        image.erases_in_background = old.erases_in_background;
    };
    return play_script(script, model, g, present, resize);
}

// Unlike check_renderer(), this uses the first byte for the geometry alone.
std::string check_displays_agree(std::span<const uint8_t> bytes,
                                 const TerminalMaker& make_terminal) {
    Script script(bytes);
    Geometry g = kGeometries[script.next() % std::size(kGeometries)];
    ScreenModel model(g.width);
    model.clear();
    std::unique_ptr<CheckedTerminal> terminal = make_terminal(g.rows, g.cols);
    // The display writes through this object and this object into the terminal, so both are
    // declared before the display and outlive it.
    FedTerminal output(*terminal);
    AnsiDisplay ansi(output, g.rows, g.cols, AnsiDisplayOptions{});
    CapturedSurface surface;
    CellDisplay cells(surface, g.rows, g.cols);

    const auto present = [&]() -> std::string {
        // Each display takes the model's bells and pending scrolls: each is shown its own copy.
        ScreenModel for_cells = model;
        // The copy has to be made before this call, which takes from the model what the second
        // display also needs.
        ansi.present(model);
        cells.present(for_cells);
        // The ANSI display is held to the model first, so a fault of its own is named as such and
        // not as a disagreement between the two.
        if (std::string difference = compare(*terminal, model, g.rows, g.cols);
            !difference.empty()) {
            return "ANSI display: " + difference;
        }
        return compare_displays(*terminal, surface, model, g.rows, g.cols);
    };
    const auto resize = [&] {
        // The terminal and both displays must learn the new size together, or the next present
        // would draw for one size and be compared at another.
        terminal->resize(g.rows, g.cols);
        ansi.invalidate(g.rows, g.cols);
        cells.invalidate(g.rows, g.cols);
    };
    return play_script(script, model, g, present, resize);
}

std::string check_renderer_against_played_screen(std::span<const uint8_t> script) {
    return check_renderer(
        script, [](int rows, int cols) { return std::make_unique<PlayedTerminal>(rows, cols); });
}

// The terminal and the renderer's image are both told that erases ignore the background. If just
// the terminal were, the renderer could rely on an erase for colour and leave cells in the
// terminal's own colours.
std::string check_renderer_on_a_terminal_without_bce(std::span<const uint8_t> script) {
    return check_renderer(
        script,
        [](int rows, int cols) { return std::make_unique<PlayedTerminal>(rows, cols, false); },
        false);
}

// Runs the comparison on a screen whose erases take the current background, the played terminal's
// default.
std::string check_displays_agree_on_played_screen(std::span<const uint8_t> script) {
    return check_displays_agree(
        script, [](int rows, int cols) { return std::make_unique<PlayedTerminal>(rows, cols); });
}

}  // namespace console
