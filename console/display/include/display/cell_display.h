#pragma once

#include <span>
#include <vector>

#include "display/display.h"

namespace console {

// Rows that moved up within rows top..bottom: what showed on row r before is now on row
// r - count. A surface that reads the screen out follows its text by them.
struct CellScroll {
    int top;
    int bottom;
    int count;
    friend bool operator==(const CellScroll&, const CellScroll&) = default;
};

// What a surface is handed after a present that changed anything. Positions are 1-based.
struct CellFrame {
    int rows;
    int cols;
    // rows × cols cells, row by row: the whole surface as it is to look now.
    std::span<const Cell> cells;
    // The rows whose cells changed, first and last; 0 and 0 when none did.
    int first_changed_row;
    int last_changed_row;
    // The scrolls since the last frame, in order (one after another in the same rows as one).
    std::span<const CellScroll> scrolls;
    int cursor_row;
    int cursor_col;
    bool cursor_visible;
    CursorShape cursor_shape;
    int bells;

    const Cell& cell(int row, int col) const {
        return cells[static_cast<size_t>((row - 1) * cols + (col - 1))];
    }
};

// A screen of cells the platform draws: the web page, a console's cell calls.
class CellSurface {
  public:
    virtual void show(const CellFrame& frame) = 0;

  protected:
    ~CellSurface() = default;
};

// The screen as cells: what the surface shows is kept, and each present hands it the rows
// that changed, the scrolls that moved them, the cursor and the bells.
class CellDisplay final : public Display {
  public:
    CellDisplay(CellSurface& surface, int rows, int cols);

    void present(ScreenModel& model) override;
    void invalidate(int rows, int cols) override;
    // The cursor as the surface had it before the program: shown, in its own shape.
    void restore() override;

  private:
    Cell& at(int row, int col) {
        return cells_[static_cast<size_t>((row - 1) * cols_ + (col - 1))];
    }
    void mark_changed(int first, int last);
    void fill(int first_row, int last_row, uint8_t attribute);
    void scroll_window(uint8_t attribute);
    void show(int bells);

    CellSurface& surface_;
    int rows_;
    int cols_;
    std::vector<Cell> cells_;
    bool valid_ = false;
    int first_changed_ = 0;
    int last_changed_ = 0;
    std::vector<CellScroll> scrolls_;
    int cursor_row_ = 1;
    int cursor_col_ = 1;
    bool cursor_visible_ = true;
    CursorShape cursor_shape_ = CursorShape::terminal_default;
    bool restored_ = false;
    // The surface is smaller than the screen needs: the notice stands in its place.
    bool notice_shown_ = false;
};

}  // namespace console
