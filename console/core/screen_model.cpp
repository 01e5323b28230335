/*
 * Keeps a text screen as cells of character and attribute, and turns a stream of bytes into
 * changes to them. An ordinary byte goes from write_char through write_glyph to advance_cursor,
 * and a full row continues in line_end, which scrolls at the window's bottom. Clears and scrolls
 * are also queued in order, because the renderer replays them on its own image before it compares
 * cells.
 */
#include "core/screen_model.h"

#include <algorithm>
#include <utility>

#include "core/runtime_error.h"

namespace console {

namespace {
constexpr uint8_t kBell = 7;
constexpr uint8_t kTab = 9;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kFormFeed = 12;
constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kCursorRight = 28;
constexpr uint8_t kCursorLeft = 29;
// Enough scroll records to redo a whole window; older ones change nothing the diff won't.
constexpr size_t kMaxPendingOps = ScreenModel::kWindowRows + 1;
}  // namespace

ScreenModel::ScreenModel(int width) : width_(width == 40 ? 40 : 80) {}

void ScreenModel::set_cursor(int row, int col) {
    cursor_row_ = std::clamp(row, 1, kWindowRows);
    cursor_col_ = std::clamp(col, 1, width_);
}

void ScreenModel::clear() {
    cells_.fill(Cell{' ', attribute_});
    cursor_row_ = 1;
    cursor_col_ = 1;
    // A clear makes earlier operations pointless, so only it and what follows are replayed.
    pending_ops_.clear();
    pending_ops_.push_back({ScreenOp::Kind::clear, attribute_});
}

void ScreenModel::set_color(int foreground, int background) {
    // Checked before anything is stored, so a rejected call leaves the colours as they were.
    if (foreground < 0 || foreground > 31 || background < 0 || background > 15) {
        throw RuntimeError{error_code::illegal_function_call};
    }
    foreground_ = foreground;
    // Foreground 20 on background 9 gives 4 + 16 + 128 = 148: blink is the top bit, and
    // backgrounds 8 to 15 fold onto 0 to 7.
    attribute_ = static_cast<uint8_t>((foreground % 16) + 16 * (background % 8) +
                                      (foreground >= 16 ? 128 : 0));
}

void ScreenModel::write_char(uint8_t c) {
    switch (c) {
        // Either code ends the row by itself, so a CR LF pair moves down two rows.
        case kCarriageReturn:
        case kLineFeed:
            line_end();
            return;
        case kFormFeed:
            clear();
            return;
        case kBell:
            ring_bell();
            return;
        case kTab:
            // Writes at least one blank: from column 5 four, ending at 9; from column 9 eight.
            do {
                write_glyph(' ');
            } while ((cursor_col_ - 1) % 8 != 0);
            return;
        case kCursorRight:
            advance_cursor();
            return;
        case kCursorLeft:
            if (cursor_col_ > 1) {
                --cursor_col_;
            } else if (cursor_row_ > 1) {
                --cursor_row_;
                cursor_col_ = width_;
            }
            return;
        default:
            write_glyph(c);
            return;
    }
}

void ScreenModel::write_glyph(uint8_t c) {
    cells_[index(cursor_row_, cursor_col_)] = Cell{c, attribute_};
    advance_cursor();
}

void ScreenModel::put_cell(int row, int col, uint8_t c) {
    cells_[index(row, col)] = Cell{c, attribute_};
}

void ScreenModel::advance_cursor() {
    // Wraps at once, so filling the window's bottom right cell already scrolls.
    if (++cursor_col_ > width_) line_end();
}

void ScreenModel::line_end() {
    cursor_col_ = 1;
    if (cursor_row_ == kWindowRows) {
        scroll();
    } else {
        ++cursor_row_;
    }
}

void ScreenModel::scroll() {
    // Copying forwards is correct for this overlap because the target starts first; rows below the
    // window stay put.
    std::copy(cells_.begin() + static_cast<std::ptrdiff_t>(index(2, 1)),
              cells_.begin() + static_cast<std::ptrdiff_t>(index(kWindowRows + 1, 1)),
              cells_.begin() + static_cast<std::ptrdiff_t>(index(1, 1)));
    std::fill(cells_.begin() + static_cast<std::ptrdiff_t>(index(kWindowRows, 1)),
              cells_.begin() + static_cast<std::ptrdiff_t>(index(kWindowRows + 1, 1)),
              Cell{' ', attribute_});
    ++scroll_count_;
    if (pending_ops_.size() < kMaxPendingOps) {
        pending_ops_.push_back({ScreenOp::Kind::scroll, attribute_});
    }
}

int ScreenModel::take_bells() {
    return std::exchange(bells_, 0);
}

}  // namespace console
