/*
 * Keeps a copy of the cells a surface shows and brings it up to the model on each present. Pending
 * clears and scrolls are replayed on the copy first, then its cells are compared with the model's;
 * both steps widen one range of changed rows. show() hands over the copy, the range, the scrolls
 * and the cursor, then empties range and scrolls for the next frame. After invalidate() the next
 * present starts from blanks.
 */
#include "display/cell_display.h"

#include <algorithm>

namespace console {

namespace {
constexpr Cell kBlank{' ', 7};
}  // namespace

CellDisplay::CellDisplay(CellSurface& surface, int rows, int cols) : surface_(surface) {
    invalidate(rows, cols);
}

void CellDisplay::invalidate(int rows, int cols) {
    // At least 1 x 1, so the notice has a row to stand on.
    rows_ = std::max(1, rows);
    cols_ = std::max(1, cols);
    cells_.assign(static_cast<size_t>(rows_ * cols_), kBlank);
    valid_ = false;
    notice_shown_ = false;
}

void CellDisplay::mark_changed(int first, int last) {
    // Rows count from 1, so 0 means nothing is marked yet; marking 3 and then 20 gives 3..20, the
    // rows between included.
    if (first_changed_ == 0 || first < first_changed_) first_changed_ = first;
    last_changed_ = std::max(last_changed_, last);
}

void CellDisplay::fill(int first_row, int last_row, uint8_t attribute) {
    last_row = std::min(last_row, rows_);
    if (first_row > last_row) return;
    std::fill(cells_.begin() + (first_row - 1) * cols_, cells_.begin() + last_row * cols_,
              Cell{' ', attribute});
    mark_changed(first_row, last_row);
}

void CellDisplay::scroll_window(uint8_t attribute) {
    const int bottom = std::min(ScreenModel::kWindowRows, rows_);
    if (bottom < 2) return fill(1, bottom, attribute);
    // The ranges overlap, which std::copy allows because the destination starts before the source.
    // Blanking the bottom row first would copy the blanks into the row above it.
    std::copy(cells_.begin() + cols_, cells_.begin() + bottom * cols_, cells_.begin());
    fill(bottom, bottom, attribute);
    mark_changed(1, bottom);
    // Three scrolls in a row become one entry with count 3.
    if (!scrolls_.empty() && scrolls_.back().top == 1 && scrolls_.back().bottom == bottom) {
        ++scrolls_.back().count;
    } else {
        scrolls_.push_back({1, bottom, 1});
    }
}

void CellDisplay::present(ScreenModel& model) {
    if (restored_) return;
    if (rows_ < ScreenModel::kWindowRows || cols_ < model.width()) {
        // What the program does meanwhile is kept in the model and shown once the surface is
        // large enough again (a resize draws everything).
        model.clear_pending_ops();
        model.take_bells();
        if (notice_shown_) return;
        fill(1, rows_, 7);
        const std::string notice = too_small_notice(model.width(), cols_);
        for (size_t i = 0; i < notice.size(); ++i)
            at(1, static_cast<int>(i) + 1).character = static_cast<uint8_t>(notice[i]);
        cursor_visible_ = false;
        cursor_row_ = cursor_col_ = 1;
        notice_shown_ = true;
        // The copy now holds the notice, so the next present that fits must start from blanks.
        valid_ = false;
        show(0);
        return;
    }
    if (!valid_) {
        // Nothing is known of the surface: all of it is blanked and drawn, and the cursor
        // takes the surface's own shape until the program shows one.
        fill(1, rows_, 7);
        cursor_visible_ = true;
        cursor_shape_ = CursorShape::terminal_default;
        valid_ = true;
    } else {
        // Replayed before the comparison, so that the surface learns of a scroll as such and only
        // cells that still differ are rewritten.
        for (const ScreenOp& op : model.pending_ops()) {
            if (op.kind == ScreenOp::Kind::clear) {
                fill(1, rows_, op.attribute);
            } else {
                scroll_window(op.attribute);
            }
        }
    }
    model.clear_pending_ops();
    const int rows = std::min(ScreenModel::kRows, rows_);
    const int cols = std::min(model.width(), cols_);
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= cols; ++c) {
            if (at(r, c) == model.cell(r, c)) continue;
            at(r, c) = model.cell(r, c);
            mark_changed(r, r);
        }
    }
    const int cursor_row = std::min(model.cursor_row(), rows_);
    const int cursor_col = std::min(model.cursor_col(), cols_);
    // A hidden cursor's shape is not compared, but its position is.
    const bool cursor_changed = cursor_visible_ != model.cursor_shown() ||
                                (model.cursor_shown() && cursor_shape_ != model.cursor_shape()) ||
                                cursor_row_ != cursor_row || cursor_col_ != cursor_col;
    cursor_visible_ = model.cursor_shown();
    // A hidden cursor keeps the shape it was last shown in, as a terminal's does.
    if (cursor_visible_) cursor_shape_ = model.cursor_shape();
    cursor_row_ = cursor_row;
    cursor_col_ = cursor_col;
    const int bells = model.take_bells();
    if (first_changed_ != 0 || !scrolls_.empty() || cursor_changed || bells > 0) show(bells);
}

void CellDisplay::show(int bells) {
    // The spans point into cells_ and scrolls_: the scrolls may be cleared only once the surface
    // has returned, and a surface must not keep the frame.
    const CellFrame frame{rows_,           cols_,         cells_,      first_changed_,
                          last_changed_,   scrolls_,      cursor_row_, cursor_col_,
                          cursor_visible_, cursor_shape_, bells};
    surface_.show(frame);
    first_changed_ = last_changed_ = 0;
    scrolls_.clear();
}

// Sends the cells as they stand with the cursor reset; from then on present() does nothing, even
// after invalidate().
void CellDisplay::restore() {
    if (restored_) return;
    restored_ = true;
    cursor_visible_ = true;
    cursor_shape_ = CursorShape::terminal_default;
    show(0);
}

}  // namespace console
