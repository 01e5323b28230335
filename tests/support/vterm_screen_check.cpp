/*
 * Runs a byte script of operations on a ScreenModel and checks the renderer's output by feeding it
 * to libvterm and reading the emulated cells back. check_renderer_against_vterm decodes the
 * script; its flush step renders the model, writes the bytes to an EmulatedTerminal and has
 * compare look for the first difference. The image from one render is passed into the next, so the
 * terminal must receive the outputs complete and in order. Cursor visibility arrives through a
 * libvterm callback, while cells and cursor position are queried.
 */
#include "vterm_screen_check.h"

#include <vterm.h>

#include <memory>

#include "core/code_page_437.h"
#include "core/output_target.h"
#include "core/runtime_error.h"
#include "core/screen_model.h"
#include "core/screen_target.h"
#include "platform/screen_renderer.h"

namespace console {

namespace {

// width belongs to the model, rows and cols to the terminal; cols is at least width in every entry
// of kGeometries.
struct Geometry {
    int width, rows, cols;
};
constexpr Geometry kGeometries[] = {{80, 25, 80}, {80, 24, 80},  {40, 25, 60},
                                    {40, 24, 40}, {80, 30, 100}, {40, 25, 79}};

// The ANSI colour index of each PC colour.
constexpr int kAnsiIndex[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Once the bytes run out next gives 0: a text operation that asks for 20 characters with 5 bytes
// left gets 15 zero bytes.
class Script {
  public:
    explicit Script(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool done() const { return position_ >= bytes_.size(); }
    uint8_t next() { return done() ? 0 : bytes_[position_++]; }

  private:
    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
};

// libvterm keeps the pointers to callbacks and to this object, so the object must stay at one
// address while vt is in use. screen belongs to vt and is not freed separately.
struct EmulatedTerminal {
    EmulatedTerminal(int rows, int cols) : vt(vterm_new(rows, cols), vterm_free) {
        vterm_set_utf8(vt.get(), 1);
        screen = vterm_obtain_screen(vt.get());
        callbacks.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
            if (prop == VTERM_PROP_CURSORVISIBLE) {
                static_cast<EmulatedTerminal*>(user)->cursor_visible = value->boolean != 0;
            }
            return 1;
        };
        // Registered before the reset, so property changes the reset reports already reach
        // cursor_visible.
        vterm_screen_set_callbacks(screen, &callbacks, this);
        vterm_screen_reset(screen, 1);
    }
    void feed(const std::string& bytes) { vterm_input_write(vt.get(), bytes.data(), bytes.size()); }

    std::unique_ptr<VTerm, void (*)(VTerm*)> vt;
    VTermScreen* screen = nullptr;
    VTermScreenCallbacks callbacks{};
    bool cursor_visible = true;
};

std::string describe(int row, int col, const char* what) {
    return std::string(what) + " differs at row " + std::to_string(row) + " column " +
           std::to_string(col);
}

std::string compare(const EmulatedTerminal& terminal, const ScreenModel& model, int rows,
                    int cols) {
    for (int r = 1; r <= std::min(ScreenModel::kRows, rows); ++r) {
        for (int c = 1; c <= std::min(model.width(), cols); ++c) {
            VTermScreenCell cell{};
            // Model positions count from 1 and libvterm's from 0.
            vterm_screen_get_cell(terminal.screen, VTermPos{r - 1, c - 1}, &cell);
            const Cell& expected = model.cell(r, c);
            // An empty libvterm cell has 0 as its first character and shows as a blank.
            const char32_t shown = cell.chars[0] == 0 ? U' ' : cell.chars[0];
            if (shown != cp437_to_unicode(expected.character)) return describe(r, c, "character");
            const int fg = expected.attribute & 0x0F;
            const int bg = (expected.attribute >> 4) & 0x07;
            // A default colour counts as a difference even if it would look the same, so the
            // renderer must set an explicit palette colour. Attribute 0x1C means foreground 12,
            // index kAnsiIndex[4] + 8 = 9, and background 1, index 4.
            if (!VTERM_COLOR_IS_INDEXED(&cell.fg) || VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) ||
                cell.fg.indexed.idx != kAnsiIndex[fg % 8] + (fg >= 8 ? 8 : 0)) {
                return describe(r, c, "foreground");
            }
            if (!VTERM_COLOR_IS_INDEXED(&cell.bg) || VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) ||
                cell.bg.indexed.idx != kAnsiIndex[bg]) {
                return describe(r, c, "background");
            }
            if ((cell.attrs.blink != 0) != ((expected.attribute & 0x80) != 0)) {
                return describe(r, c, "blink");
            }
            if (cell.attrs.bold || cell.attrs.underline || cell.attrs.reverse) {
                return describe(r, c, "rendition");
            }
        }
    }
    if (terminal.cursor_visible != model.cursor_shown()) return "cursor visibility differs";
    // The position matters only while the cursor is shown; a hidden one may be anywhere.
    if (model.cursor_shown()) {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(terminal.vt.get()), &pos);
        if (pos.row != model.cursor_row() - 1 || pos.col != model.cursor_col() - 1) {
            return "cursor at row " + std::to_string(pos.row + 1) + " column " +
                   std::to_string(pos.col + 1) + ", model at row " +
                   std::to_string(model.cursor_row()) + " column " +
                   std::to_string(model.cursor_col());
        }
    }
    return "";
}

}  // namespace

std::string check_renderer_against_vterm(std::span<const uint8_t> bytes) {
    Script script(bytes);
    const uint8_t setup = script.next();
    // Setup byte 0x85 is 133: 133 % 6 = 1 picks {80, 24, 80}, and its top bit turns keep_history
    // on.
    Geometry g = kGeometries[setup % std::size(kGeometries)];
    ScreenModel model(g.width);
    model.clear();
    ScreenTarget target(model);
    TerminalImage image;
    image.rows = g.rows;
    image.cols = g.cols;
    image.keep_history = (setup & 0x80) != 0;
    auto terminal = std::make_unique<EmulatedTerminal>(g.rows, g.cols);
    // Stands for earlier output, written before the first render so that the terminal does not
    // start out blank when history is to be kept.
    if (image.keep_history) terminal->feed("\x1b[1;1Hsomething the shell showed\r\n$ ");

    // Both the image and the terminal move forward together here: the image describes the state
    // after r.bytes, so skipping the feed would put later renders out of step.
    const auto flush = [&]() -> std::string {
        const RenderResult r = render(image, model, model.take_bells());
        model.clear_pending_ops();
        image = r.image;
        terminal->feed(r.bytes);
        return compare(*terminal, model, g.rows, g.cols);
    };

    while (!script.done()) {
        const uint8_t op = script.next();
        try {
            switch (op % 12) {
                case 0:
                case 1: {
                    // Up to 47 bytes of any value, so control codes also go through
                    // print_text_item.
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
                    // Clears for one argument value in eight, which lets content build up between
                    // clears.
                    if (script.next() % 8 == 0) model.clear();
                    break;
                case 5:
                    // Adding 1 after the remainder keeps the position within 1 to kWindowRows and
                    // 1 to the model's width.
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
                    // The terminal changes size: the renderer starts over on what it shows.
                    const Geometry& next = kGeometries[script.next() % std::size(kGeometries)];
                    // Only the terminal changes size, so one with fewer columns than the model is
                    // skipped; its script byte is used up all the same.
                    if (next.cols < model.width()) break;
                    g.rows = next.rows;
                    g.cols = next.cols;
                    vterm_set_size(terminal->vt.get(), g.rows, g.cols);
                    const TerminalImage old = image;
                    // Apart from the new size and the cursor dialect, the image goes back to its
                    // defaults, so the next render does not build on the image from before the
                    // resize.
                    image = TerminalImage{};
                    image.rows = g.rows;
                    image.cols = g.cols;
                    image.cursor_dialect = old.cursor_dialect;
                    break;
                }
                default:
                    // Stops at the first difference, since later renders would start from a
                    // terminal already out of step.
                    if (std::string difference = flush(); !difference.empty()) return difference;
                    break;
            }
        } catch (const RuntimeError&) {
            // An operation the model refuses changes nothing.
        }
    }
    // Covers operations left over since the last render, and the plain cleared screen when the
    // script holds no operations.
    return flush();
}

}  // namespace console
