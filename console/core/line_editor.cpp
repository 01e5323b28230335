#include "core/line_editor.h"

#include <utility>

namespace console {

namespace {
constexpr uint8_t kBell = 7;
}

void LineEditor::begin() {
    entry_.clear();
    cursor_ = 0;
    start_row_ = screen_.cursor_row();
    start_col_ = screen_.cursor_col();
    screen_.set_cursor_shape(insert_mode_ ? CursorShape::insert : CursorShape::normal);
}

int LineEditor::take_beeps() {
    return std::exchange(beeps_, 0);
}

LineEditor::Position LineEditor::visible_position(size_t i) {
    const int width = screen_.width();
    const int linear = start_col_ - 1 + static_cast<int>(i);
    int row = start_row_ + linear / width;
    while (row > ScreenModel::kWindowRows) {
        screen_.scroll();
        --row;
        // The field moves up with the text; a start already on row 1 stays there.
        if (start_row_ > 1) --start_row_;
    }
    return {row, linear % width + 1};
}

void LineEditor::draw(size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        const auto c = static_cast<uint8_t>(entry_[i]);
        const Position p = visible_position(i);
        if (c == kBell) {
            screen_.ring_bell();
        } else {
            screen_.put_cell(p.row, p.col, c);
        }
    }
}

void LineEditor::blank(size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        const Position p = visible_position(i);
        screen_.put_cell(p.row, p.col, ' ');
    }
}

void LineEditor::place_cursor() {
    const Position p = visible_position(cursor_);
    screen_.set_cursor(p.row, p.col);
}

void LineEditor::set_insert_mode(bool on) {
    insert_mode_ = on;
    screen_.set_cursor_shape(on ? CursorShape::insert : CursorShape::normal);
}

void LineEditor::type_character(uint8_t c) {
    if (insert_mode_ && cursor_ < entry_.size()) {
        if (entry_.size() >= kMaxLength) return beep();
        entry_.insert(cursor_, 1, static_cast<char>(c));
        draw(cursor_, entry_.size());
    } else if (cursor_ == entry_.size()) {
        if (entry_.size() >= kMaxLength) return beep();
        entry_.push_back(static_cast<char>(c));
        draw(cursor_, cursor_ + 1);
    } else {
        entry_[cursor_] = static_cast<char>(c);
        draw(cursor_, cursor_ + 1);
    }
    ++cursor_;
}

void LineEditor::delete_at_cursor() {
    if (cursor_ >= entry_.size()) return;
    entry_.erase(cursor_, 1);
    draw(cursor_, entry_.size());
    blank(entry_.size(), entry_.size() + 1);
}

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
            blank(0, entry_.size());
            entry_.clear();
            cursor_ = 0;
            set_insert_mode(false);
            break;
        case backspace:
            if (cursor_ > 0) {
                --cursor_;
                delete_at_cursor();
            }
            break;
        case del:
            delete_at_cursor();
            break;
        case left:
            if (cursor_ > 0) --cursor_;
            set_insert_mode(false);
            break;
        case right:
            if (cursor_ < entry_.size()) ++cursor_;
            set_insert_mode(false);
            break;
        case end:
            cursor_ = entry_.size();
            set_insert_mode(false);
            break;
        case ctrl_end:
            blank(cursor_, entry_.size());
            entry_.resize(cursor_);
            set_insert_mode(false);
            break;
        case insert:
            set_insert_mode(!insert_mode_);
            break;
        case tab: {
            const int column = visible_position(cursor_).col;
            const size_t blanks = static_cast<size_t>(8 - column % 8);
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
