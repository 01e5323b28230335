#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace console {

struct Cell {
    uint8_t character = ' ';
    uint8_t attribute = 7;
    friend bool operator==(const Cell&, const Cell&) = default;
};

// normal: the PC underline; insert: the block of insert mode; terminal_default: whatever the
// terminal showed before the program started.
enum class CursorShape : uint8_t { normal, insert, terminal_default };

// What happened to the whole window since the terminal last caught up; lets the renderer
// scroll or clear the terminal instead of redrawing every cell.
struct ScreenOp {
    enum class Kind : uint8_t { clear, scroll } kind;
    uint8_t attribute;  // of the blanks brought in
    friend bool operator==(const ScreenOp&, const ScreenOp&) = default;
};

// The text screen: 25 rows of `width` cells, rows 1..24 the scrolling window, row 25 always
// blank. Positions are 1-based.
class ScreenModel {
  public:
    static constexpr int kRows = 25;
    static constexpr int kWindowRows = 24;
    static constexpr int kMaxWidth = 80;

    explicit ScreenModel(int width = 80);

    int width() const { return width_; }
    const Cell& cell(int row, int col) const { return cells_[index(row, col)]; }
    int cursor_row() const { return cursor_row_; }
    int cursor_col() const { return cursor_col_; }
    void set_cursor(int row, int col);

    uint8_t attribute() const { return attribute_; }
    int foreground() const { return foreground_; }

    // All 25 rows blank in the current attribute, cursor to 1,1.
    void clear();
    // Raises Illegal function call for values out of range; nothing changes then.
    void set_color(int foreground, int background);
    // One character with the control codes' effects.
    void write_char(uint8_t c);
    // One character as its glyph, whatever its code, then the cursor moves on.
    void write_glyph(uint8_t c);
    // The cell at a position gets a character in the current attribute; the cursor stays.
    void put_cell(int row, int col, uint8_t c);
    // Cursor to column 1 of the next row, scrolling on row 24.
    void line_end();
    // Rows 2..24 move up, row 24 becomes blank; row 25 stays.
    void scroll();

    // Counters the terminal layer drains when it catches up.
    int take_bells();
    void ring_bell() { ++bells_; }
    const std::vector<ScreenOp>& pending_ops() const { return pending_ops_; }
    void clear_pending_ops() { pending_ops_.clear(); }
    uint64_t scroll_count() const { return scroll_count_; }

    bool cursor_shown() const { return cursor_shown_; }
    void show_cursor(bool shown) { cursor_shown_ = shown; }
    CursorShape cursor_shape() const { return cursor_shape_; }
    void set_cursor_shape(CursorShape shape) { cursor_shape_ = shape; }

  private:
    size_t index(int row, int col) const {
        return static_cast<size_t>((row - 1) * kMaxWidth + (col - 1));
    }
    void advance_cursor();

    int width_;
    std::array<Cell, kRows * kMaxWidth> cells_{};
    int cursor_row_ = 1;
    int cursor_col_ = 1;
    int foreground_ = 7;
    uint8_t attribute_ = 7;
    int bells_ = 0;
    uint64_t scroll_count_ = 0;
    std::vector<ScreenOp> pending_ops_;
    bool cursor_shown_ = false;
    CursorShape cursor_shape_ = CursorShape::normal;
};

}  // namespace console
