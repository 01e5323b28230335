/*
 * Edits one line of text in place: each key changes the stored bytes, redraws the cells affected
 * and puts the screen cursor back in step. Bells are stored but take no cell, so byte indexes and
 * screen cells differ, and cells_before converts one into the other. begin has to run before the
 * keys of each entry, since it fixes where the field starts. Scrolling can move that start while
 * the entry grows.
 */
#include "core/line_editor.h"

#include <utility>

namespace console {

namespace {
// The bell sounds and takes no cell: in the entry it stays beside the character typed before
// it, so screen positions count only the other characters.
constexpr uint8_t kBell = 7;
bool is_bell(char c) {
    return static_cast<uint8_t>(c) == kBell;
}
}  // namespace

// Leaves the insert mode and the beep count as they are, so beeps not yet taken survive into the
// new entry.
void LineEditor::begin() {
    entry_.clear();
    cursor_ = 0;
    start_row_ = screen_.cursor_row();
    start_col_ = screen_.cursor_col();
    screen_.set_cursor_shape(insert_mode_ ? CursorShape::insert : CursorShape::normal);
}

// Reading the count clears it, so a beep is reported once.
int LineEditor::take_beeps() {
    return std::exchange(beeps_, 0);
}

int LineEditor::cells_before(size_t i) const {
    int cells = 0;
    for (size_t k = 0; k < i && k < entry_.size(); ++k) cells += is_bell(entry_[k]) ? 0 : 1;
    return cells;
}

// Cells run on from the start column and wrap at the screen width: with width 80 and start column
// 79, cell 3 is column 2 of the next row. Asking for a position can scroll the screen, so this is
// no mere lookup.
LineEditor::Position LineEditor::cell_position(int cell) {
    const int width = screen_.width();
    const int linear = start_col_ - 1 + cell;
    int row = start_row_ + linear / width;
    while (row > ScreenModel::kWindowRows) {
        screen_.scroll();
        --row;
        // The field moves up with the text; a start already on row 1 stays there.
        if (start_row_ > 1) --start_row_;
    }
    return {row, linear % width + 1};
}

// old_cells has to be measured before the entry changes. When "ABC" loses its B, C is drawn in
// cell 1, and the old count of 3 makes cell 2 blank.
void LineEditor::redraw(size_t from, int old_cells) {
    int cell = cells_before(from);
    for (size_t i = from; i < entry_.size(); ++i) {
        if (is_bell(entry_[i])) continue;
        const Position p = cell_position(cell++);
        screen_.put_cell(p.row, p.col, static_cast<uint8_t>(entry_[i]));
    }
    for (; cell < old_cells; ++cell) {
        const Position p = cell_position(cell);
        screen_.put_cell(p.row, p.col, ' ');
    }
}

void LineEditor::place_cursor() {
    const Position p = cell_position(cells_before(cursor_));
    screen_.set_cursor(p.row, p.col);
}

void LineEditor::set_insert_mode(bool on) {
    insert_mode_ = on;
    screen_.set_cursor_shape(on ? CursorShape::insert : CursorShape::normal);
}

// Steps over the bells as well, so the cursor rests on a visible character or at the end, never on
// a bell.
size_t LineEditor::next_character(size_t i) const {
    if (i < entry_.size()) ++i;
    while (i < entry_.size() && is_bell(entry_[i])) ++i;
    return i;
}

size_t LineEditor::previous_character(size_t i) const {
    for (size_t k = i; k > 0; --k) {
        if (!is_bell(entry_[k - 1])) return k - 1;
    }
    return i;  // nothing visible before: the cursor stays
}

// The length limit applies where the entry would grow; overwriting a character is possible even in
// a full entry.
void LineEditor::type_character(uint8_t c) {
    const int old_cells = cells_before(entry_.size());
    if (c == kBell) {
        // Sounds, writes nothing and leaves the cursor where it is on the screen; it never
        // takes the place of a character the user can see.
        if (entry_.size() >= kMaxLength) return beep();
        entry_.insert(cursor_, 1, static_cast<char>(c));
        // Moves past the bell so that the next character typed goes after it.
        ++cursor_;
        screen_.ring_bell();
        return;
    }
    if (insert_mode_ && cursor_ < entry_.size()) {
        if (entry_.size() >= kMaxLength) return beep();
        entry_.insert(cursor_, 1, static_cast<char>(c));
        redraw(cursor_, old_cells);
    } else if (cursor_ == entry_.size()) {
        if (entry_.size() >= kMaxLength) return beep();
        entry_.push_back(static_cast<char>(c));
        redraw(cursor_, old_cells);
    } else {
        entry_[cursor_] = static_cast<char>(c);
        const Position p = cell_position(cells_before(cursor_));
        screen_.put_cell(p.row, p.col, c);
    }
    cursor_ = next_character(cursor_);
}

// Leaves cursor_ alone: a caller that erases text before the cursor must move it afterwards. An
// empty range does nothing, which covers del at the end of the entry.
void LineEditor::erase(size_t from, size_t to) {
    if (from >= to) return;
    const int old_cells = cells_before(entry_.size());
    entry_.erase(from, to - from);
    redraw(from, old_cells);
}

// The switch changes the entry and the mode; whatever the key, place_cursor then runs once at the
// end.
EditorOutcome LineEditor::handle_key(int code) {
    using namespace key_code;
    EditorOutcome outcome = EditorOutcome::editing;
    switch (code) {
        case enter:
            set_insert_mode(false);
            outcome = EditorOutcome::accepted;
            break;
        case break_key:
            set_insert_mode(false);
            outcome = EditorOutcome::break_requested;
            break;
        case escape:
            erase(0, entry_.size());
            cursor_ = 0;
            set_insert_mode(false);
            break;
        case backspace: {
            // The character before the cursor goes, with the bells typed after it.
            const size_t previous = previous_character(cursor_);
            // previous_character returns its argument when nothing visible lies before it, so
            // leading bells stay.
            if (previous < cursor_) {
                erase(previous, cursor_);
                cursor_ = previous;
            }
            break;
        }
        case del:
            erase(cursor_, next_character(cursor_));
            break;
        case left:
            cursor_ = previous_character(cursor_);
            set_insert_mode(false);
            break;
        case right:
            cursor_ = next_character(cursor_);
            set_insert_mode(false);
            break;
        case end:
            cursor_ = entry_.size();
            set_insert_mode(false);
            break;
        case ctrl_end:
            erase(cursor_, entry_.size());
            set_insert_mode(false);
            break;
        case insert:
            set_insert_mode(!insert_mode_);
            break;
        case tab: {
            const int column = cell_position(cells_before(cursor_)).col;
            const size_t blanks = static_cast<size_t>(8 - column % 8);
            // Room for the blanks is checked first, so a tab is typed whole or refused with one
            // beep. Outside insert mode the blanks replace existing characters.
            if (entry_.size() + blanks >= kMaxLength) {
                beep();
            } else {
                for (size_t i = 0; i < blanks; ++i) type_character(' ');
            }
            break;
        }
        case ctrl_right:
        case ctrl_left:
        case up:
        case down:
        case home:
        case ctrl_home:
        case ctrl_j:
            beep();
            break;
        default:
            // Codes named above don't get here; the bell does, and type_character treats it apart.
            // A refused key is -1 and beeps.
            if (code >= 1 && code <= 255) {
                type_character(static_cast<uint8_t>(code));
            } else {
                beep();
            }
            break;
    }
    place_cursor();
    return outcome;
}

}  // namespace console
