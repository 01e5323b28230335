#include "display/ansi_renderer.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "core/code_page_437.h"

namespace console {

namespace {

// Sequences sent, and why.
constexpr std::string_view kAutowrapOff = "\x1b[?7l";     // the last column never wraps or scrolls
constexpr std::string_view kScrollRegion = "\x1b[1;24r";  // row 25 never moves
// Keypad-transmit mode, as terminfo's smkx asks of a full-screen program: without it some
// terminals (st) send editing keys in forms meant for a shell's line (Delete as "delete a
// character" CSI P, Ctrl-End as "erase the screen below" CSI J).
constexpr std::string_view kKeypadTransmit = "\x1b[?1h\x1b=";
constexpr std::string_view kEraseScreen = "\x1b[2J";    // in the current background
constexpr std::string_view kEraseToLineEnd = "\x1b[K";  // blanks the rest of a row cheaply
constexpr std::string_view kHideCursor = "\x1b[?25l";   // no cursor mark while writing
constexpr std::string_view kShowCursor = "\x1b[?25h";
// Cursor shapes: the PC's underline, insert mode's large cursor, the terminal's own shape.
// The Linux console has its own sequence (and would show the "q" of the common one).
struct CursorShapeSequences {
    std::string_view normal, insert, terminal_default;
};
constexpr CursorShapeSequences kCursorShapes[] = {
    {"\x1b[3 q", "\x1b[1 q", "\x1b[0 q"},  // CursorDialect::common
    {"\x1b[?2c", "\x1b[?4c", "\x1b[?0c"},  // CursorDialect::linux_console: underline, lower half
};
constexpr std::string_view kBell = "\a";
// A frame this large may reach the terminal in several reads and be painted in between:
// the cursor mark is hidden while it is drawn. A smaller frame is painted at once.
constexpr size_t kLargeFrameBytes = 1024;
// What undoes each change, in the order the changes are made. Resetting the scroll region
// homes the cursor: it is saved and restored around that.
constexpr std::string_view kShowCursorAgain = "\x1b[?25h";
constexpr std::string_view kAutowrapOn = "\x1b[?7h";
constexpr std::string_view kKeypadTransmitOff = "\x1b[?1l\x1b>";
constexpr std::string_view kScrollRegionReset =
    "\x1b"
    "7\x1b[r\x1b"
    "8";
constexpr std::string_view kAttributesReset = "\x1b[0m";

int ansi_foreground(uint8_t attribute) {
    const int fg = attribute & 0x0F;
    return fg < 8 ? 30 + kAnsiColourOfPc[fg] : 90 + kAnsiColourOfPc[fg - 8];
}
int ansi_background(uint8_t attribute) {
    return 40 + kAnsiColourOfPc[(attribute >> 4) & 0x07];
}

// Select graphic rendition: from a known attribute only what changes (colour, background,
// blink on with 5, off with 25); from an unknown one a full reset first, so nothing of what
// the terminal had (bold, reverse, ...) stays.
std::string sgr(uint8_t attribute, std::optional<uint8_t> known) {
    std::string s = "\x1b[";
    const auto add = [&s](int code) {
        if (s.size() > 2) s += ';';
        s += std::to_string(code);
    };
    if (!known) add(0);
    if (!known || ansi_foreground(*known) != ansi_foreground(attribute)) {
        add(ansi_foreground(attribute));
    }
    if (!known || ansi_background(*known) != ansi_background(attribute)) {
        add(ansi_background(attribute));
    }
    const bool blink = attribute & 0x80;
    if (known ? blink != static_cast<bool>(*known & 0x80) : blink) add(blink ? 5 : 25);
    s += 'm';
    return s;
}

std::string cup(int row, int col) {
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

size_t at(int row, int col) {
    return static_cast<size_t>((row - 1) * ScreenModel::kMaxWidth + (col - 1));
}

class Painter {
  public:
    Painter(TerminalImage image, const ScreenModel& model) : t_(std::move(image)), model_(model) {}

    void set_attribute(uint8_t a) {
        if (t_.attribute_known && t_.attribute == a) return;
        out_ += sgr(a, t_.attribute_known ? std::optional<uint8_t>(t_.attribute) : std::nullopt);
        t_.attribute = a;
        t_.attribute_known = true;
    }

    // Moves the cursor by the shortest of the ways a terminal knows: an absolute move, a
    // carriage return and line feeds inside the scroll region, a relative move along the
    // row, or writing again what the cells already show.
    void move_to(int row, int col) {
        if (t_.cursor_known && t_.cursor_row == row && t_.cursor_col == col) return;
        std::string best = absolute_move(row, col);
        bool rewrite_gap = false;
        const int r0 = t_.cursor_row;
        const int c0 = t_.cursor_col;
        // Relative moves stay inside the scroll region, where they cannot be stopped by
        // its margin.
        if (t_.cursor_known && row <= ScreenModel::kWindowRows && r0 <= ScreenModel::kWindowRows) {
            std::string vertical = relative("A", "B", row - r0);
            if (row > r0 && row - r0 < static_cast<int>(vertical.size())) {
                vertical.assign(static_cast<size_t>(row - r0),
                                '\n');  // a line feed keeps the column
            }
            consider(best, vertical + relative("D", "C", col - c0));
            consider(best, "\r" + vertical + relative("D", "C", col - 1));
            rewrite_gap = row == r0 && col > c0 && gap_is_unchanged(row, c0, col) &&
                          gap_bytes(row, c0, col) <= best.size();
        }
        if (rewrite_gap) {
            for (int c = t_.cursor_col; c < col; ++c) put(row, c);  // same bytes again
            return;
        }
        out_ += best;
        t_.cursor_row = row;
        t_.cursor_col = col;
        t_.cursor_known = true;
    }

    void fresh_start() {
        const bool pushed_into_history = t_.keep_history;
        if (pushed_into_history) {
            // Line feeds at the bottom push what the terminal showed into its history and
            // bring up blank rows in the background just set: the screen needs no erase.
            t_.attribute_known = false;
            set_attribute(7);
            out_ += absolute_move(t_.rows, 1);
            out_.append(static_cast<size_t>(t_.rows), '\n');
            t_.keep_history = false;
            t_.cells.fill(Cell{' ', 7});
            if (!t_.erases_in_background) t_.in_default_colours.set();
        }
        out_ += kAutowrapOff;
        out_ += kKeypadTransmit;
        out_ += kScrollRegion;  // also homes the cursor
        t_.cursor_row = 1;
        t_.cursor_col = 1;
        t_.cursor_known = true;
        t_.cursor_visible = true;
        t_.cursor_shape = CursorShape::terminal_default;
        if (!pushed_into_history) {
            t_.attribute_known = false;
            set_attribute(7);
            out_ += kEraseScreen;
            t_.cells.fill(Cell{' ', 7});
            if (!t_.erases_in_background) t_.in_default_colours.set();
        }
        t_.valid = true;
        repainted_ = true;
    }

    void erase_screen(uint8_t attribute) {
        repainted_ = true;
        // Without bce an erase would leave the terminal's own colours: the cells that differ
        // from the cleared model are written again instead, which is what the erase saves.
        if (!t_.erases_in_background) return;
        set_attribute(attribute);
        out_ += kEraseScreen;
        t_.cells.fill(Cell{' ', attribute});
    }

    void scroll_window(uint8_t attribute) {
        // A line feed on the window's last row scrolls it, whatever the column.
        if (!t_.cursor_known || t_.cursor_row != ScreenModel::kWindowRows) {
            move_to(ScreenModel::kWindowRows, 1);
        }
        set_attribute(attribute);
        out_ += '\n';  // at the bottom of the scroll region: the window moves up
        std::copy(
            t_.cells.begin() + static_cast<std::ptrdiff_t>(at(2, 1)),
            t_.cells.begin() + static_cast<std::ptrdiff_t>(at(ScreenModel::kWindowRows + 1, 1)),
            t_.cells.begin() + static_cast<std::ptrdiff_t>(at(1, 1)));
        std::fill(
            t_.cells.begin() + static_cast<std::ptrdiff_t>(at(ScreenModel::kWindowRows, 1)),
            t_.cells.begin() + static_cast<std::ptrdiff_t>(at(ScreenModel::kWindowRows + 1, 1)),
            Cell{' ', attribute});
        // The row that came in is in the terminal's own colours where it lacks bce.
        for (size_t i = at(1, 1); i < at(ScreenModel::kWindowRows, 1); ++i) {
            t_.in_default_colours[i] = t_.in_default_colours[i + ScreenModel::kMaxWidth];
        }
        for (size_t i = at(ScreenModel::kWindowRows, 1); i < at(ScreenModel::kWindowRows + 1, 1);
             ++i) {
            t_.in_default_colours[i] = !t_.erases_in_background;
        }
    }

    void diff() {
        const int rows = std::min(ScreenModel::kRows, t_.rows);
        const int cols = std::min(model_.width(), t_.cols);
        for (int r = 1; r <= rows; ++r) {
            for (int c = 1; c <= cols; ++c) {
                if (t_.cells[at(r, c)] == model_.cell(r, c) && !t_.in_default_colours[at(r, c)]) {
                    continue;
                }
                if (t_.erases_in_background && rest_is_blank(r, c, cols) && cols - c >= 3) {
                    move_to(r, c);
                    set_attribute(model_.cell(r, c).attribute);
                    out_ += kEraseToLineEnd;
                    for (int k = c; k <= cols; ++k) {
                        t_.cells[at(r, k)] = model_.cell(r, k);
                        t_.in_default_colours[at(r, k)] = false;
                    }
                    break;
                }
                move_to(r, c);
                put(r, c);
            }
        }
    }

    void place_cursor() {
        if (!model_.cursor_shown()) {
            if (t_.cursor_visible) {
                out_ += kHideCursor;
                t_.cursor_visible = false;
            }
            return;
        }
        move_to(model_.cursor_row(), model_.cursor_col());
        if (t_.cursor_shape != model_.cursor_shape()) {
            const CursorShapeSequences& shapes = kCursorShapes[static_cast<int>(t_.cursor_dialect)];
            out_ += model_.cursor_shape() == CursorShape::insert   ? shapes.insert
                    : model_.cursor_shape() == CursorShape::normal ? shapes.normal
                                                                   : shapes.terminal_default;
            t_.cursor_shape = model_.cursor_shape();
        }
        if (!t_.cursor_visible) {
            out_ += kShowCursor;
            t_.cursor_visible = true;
        }
    }

    bool repainted() const { return repainted_; }
    std::string& out() { return out_; }
    TerminalImage& image() { return t_; }

  private:
    static void consider(std::string& best, std::string candidate) {
        if (candidate.size() < best.size()) best = std::move(candidate);
    }
    // Cursor up/left (negative n) or down/right (positive n) by |n|.
    static std::string relative(const char* back, const char* forward, int n) {
        if (n == 0) return "";
        const int steps = n < 0 ? -n : n;
        std::string s = "\x1b[";
        if (steps > 1) s += std::to_string(steps);
        return s + (n < 0 ? back : forward);
    }
    static std::string absolute_move(int row, int col) {
        if (col == 1) return row == 1 ? "\x1b[H" : "\x1b[" + std::to_string(row) + "H";
        return cup(row, col);
    }
    size_t gap_bytes(int row, int from, int to) const {
        size_t n = 0;
        for (int c = from; c < to; ++c) n += cp437_glyph_utf8(model_.cell(row, c).character).size();
        return n;
    }

    void put(int row, int col) {
        const Cell& cell = model_.cell(row, col);
        set_attribute(cell.attribute);
        out_ += cp437_glyph_utf8(cell.character);
        t_.cells[at(row, col)] = cell;
        t_.in_default_colours[at(row, col)] = false;
        if (col < t_.cols) {
            t_.cursor_col = col + 1;
        } else {
            t_.cursor_known = false;  // parked at the margin; where exactly differs by terminal
        }
    }

    bool gap_is_unchanged(int row, int from, int to) const {
        for (int c = from; c < to; ++c) {
            if (t_.cells[at(row, c)] != model_.cell(row, c) || t_.in_default_colours[at(row, c)]) {
                return false;
            }
            if (!t_.attribute_known || model_.cell(row, c).attribute != t_.attribute) return false;
        }
        return true;
    }

    bool rest_is_blank(int row, int from, int to) const {
        const uint8_t a = model_.cell(row, from).attribute;
        for (int c = from; c <= to; ++c) {
            const Cell& cell = model_.cell(row, c);
            if (cell.character != ' ' || cell.attribute != a) return false;
        }
        return true;
    }

    TerminalImage t_;
    const ScreenModel& model_;
    std::string out_;
    bool repainted_ = false;
};

}  // namespace

std::string terminal_mode_undo_bytes(CursorDialect dialect, std::optional<int> cursor_style) {
    // The style as the user had it: xterm takes "CSI 0 q" for a blinking block, not for the
    // user's own setting.
    const std::string reported =
        cursor_style ? "\x1b[" + std::to_string(*cursor_style) + " q" : std::string();
    // The steps in the order the changes are made; undone the other way round.
    const std::string_view steps[] = {
        kShowCursorAgain,
        kAutowrapOn,
        kKeypadTransmitOff,
        kScrollRegionReset,
        cursor_style && dialect == CursorDialect::common
            ? std::string_view(reported)
            : kCursorShapes[static_cast<int>(dialect)].terminal_default,
        kAttributesReset};
    std::string bytes;
    for (auto step = std::rbegin(steps); step != std::rend(steps); ++step) bytes += *step;
    return bytes;
}

RenderResult render(const TerminalImage& shown, const ScreenModel& model, int bells) {
    Painter p(shown, model);
    if (!shown.valid) {
        p.fresh_start();
    } else {
        for (const ScreenOp& op : model.pending_ops()) {
            if (op.kind == ScreenOp::Kind::clear) {
                p.erase_screen(op.attribute);
            } else {
                p.scroll_window(op.attribute);
            }
        }
    }
    p.diff();
    std::string bytes;
    // Hide the cursor mark while a repaint or a large frame is drawn.
    if (p.image().cursor_visible && (p.repainted() || p.out().size() > kLargeFrameBytes)) {
        bytes = kHideCursor;
        p.image().cursor_visible = false;
    }
    p.place_cursor();
    bytes += p.out();
    if (bells > 0) bytes += kBell;
    return {std::move(bytes), std::move(p.image())};
}

}  // namespace console
