#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/screen_model.h"

namespace console {

// What a terminal shows after the ANSI display's bytes: its cells, cursor and modes, as a
// VT100-like terminal carries out the sequences the renderer and its undo steps send;
// anything else is skipped whole. The tests' oracle for the ANSI display, beside libvterm.
class PlayedScreen {
  public:
    struct Glyph {
        char32_t character = U' ';
        uint8_t attribute = 7;  // the PC's: foreground 0-15, background 0-7, blink 0x80
        // Left by an erase on a terminal without bce: in the terminal's own colours.
        bool default_colours = false;
        friend bool operator==(const Glyph&, const Glyph&) = default;
    };

    // `erases_in_background`: as most terminals (bce); without it, as GNU screen by default,
    // an erase leaves the terminal's own colours.
    PlayedScreen(int rows, int cols, bool erases_in_background = true);

    // The screen starts over blank at the new size, with the terminal's modes reset.
    void resize(int rows, int cols);
    // UTF-8 text and escape sequences; a sequence or character may be split across calls.
    void play(std::string_view bytes);

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    const Glyph& glyph(int row, int col) const {
        return glyphs_[static_cast<size_t>((row - 1) * cols_ + (col - 1))];
    }
    int cursor_row() const { return cursor_row_; }
    int cursor_col() const { return cursor_col_; }
    bool cursor_visible() const { return cursor_visible_; }
    bool autowrap() const { return autowrap_; }
    // Keypad-transmit mode's two parts: the cursor keys' and the keypad's application forms.
    bool application_cursor_keys() const { return application_cursor_keys_; }
    bool application_keypad() const { return application_keypad_; }
    CursorShape cursor_shape() const { return cursor_shape_; }
    // The attribute text would be written in now.
    uint8_t attribute() const { return attribute_; }

    // The rows changed since the last call, first and last (0, 0 when none), then none.
    std::pair<int, int> take_changed_rows();
    int take_bells();

    // Rows that moved up within a scroll region: what showed on row r before is now on row
    // r - count. A page that reads the screen out follows its text by them.
    struct Scroll {
        int top;
        int bottom;
        int count;
        friend bool operator==(const Scroll&, const Scroll&) = default;
    };
    // The scrolls since the last call, in order (runs in the same region as one), then none.
    std::vector<Scroll> take_scrolls();

  private:
    void put(char32_t c);
    void line_feed();
    void scroll_up(uint8_t attribute);
    void erase(int row, int from_col, int to_col);
    // What an erase leaves in a cell.
    Glyph blank(uint8_t attribute) const;
    void mark_changed(int row);
    void control_sequence(char final_byte);
    void select_graphic_rendition();
    void read_parameters();
    int parameter(size_t i, int fallback) const;
    void move_to(int row, int col);

    enum class State : uint8_t { text, escape, control_sequence };

    bool erases_in_background_;
    int rows_;
    int cols_;
    std::vector<Glyph> glyphs_;
    int cursor_row_ = 1;
    int cursor_col_ = 1;
    // After a character in the last column with autowrap on: the next one starts a new row.
    bool wrap_pending_ = false;
    bool autowrap_ = true;
    bool cursor_visible_ = true;
    bool application_cursor_keys_ = false;
    bool application_keypad_ = false;
    CursorShape cursor_shape_ = CursorShape::terminal_default;
    uint8_t attribute_ = 7;
    int top_margin_ = 1;
    int bottom_margin_;
    int saved_row_ = 1;
    int saved_col_ = 1;
    uint8_t saved_attribute_ = 7;
    int first_changed_ = 0;
    int last_changed_ = 0;
    int bells_ = 0;
    std::vector<Scroll> scrolls_;

    State state_ = State::text;
    std::string sequence_;  // a control sequence's parameter and intermediate bytes so far
    std::vector<int> parameters_;
    char32_t utf8_character_ = 0;
    int utf8_bytes_left_ = 0;
};

}  // namespace console
