#pragma once

#include <string>

#include "core/key_codes.h"
#include "core/screen_model.h"

namespace console {

enum class EditorOutcome { editing, accepted, break_requested };

// Edits one entry line in place on the screen model; fed one key code at a time.
class LineEditor {
  public:
    static constexpr size_t kMaxLength = 255;

    explicit LineEditor(ScreenModel& screen) : screen_(screen) {}

    // A fresh, empty entry whose field starts at the cursor.
    void begin();
    EditorOutcome handle_key(int code);

    const std::string& entry() const { return entry_; }
    size_t cursor_index() const { return cursor_; }
    bool insert_mode() const { return insert_mode_; }
    int field_start_row() const { return start_row_; }
    int take_beeps();

  private:
    struct Position {
        int row;
        int col;
    };
    // Cells the entry's first i bytes take on the screen: a bell takes none.
    int cells_before(size_t i) const;
    // Screen position of the field's cell n, scrolling the window when it lies below row 24.
    Position cell_position(int cell);
    // Draws the entry from byte `from` on and blanks the cells it no longer takes.
    void redraw(size_t from, int old_cells);
    void place_cursor();
    void set_insert_mode(bool on);
    void type_character(uint8_t c);
    void erase(size_t from, size_t to);
    // Entry indexes one visible character on or back; bells are stepped over.
    size_t next_character(size_t i) const;
    size_t previous_character(size_t i) const;
    void beep() { ++beeps_; }

    ScreenModel& screen_;
    std::string entry_;
    size_t cursor_ = 0;
    int start_row_ = 1;
    int start_col_ = 1;
    bool insert_mode_ = false;
    int beeps_ = 0;
};

}  // namespace console
