#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>

#include "core/screen_model.h"

namespace console {

// The ANSI colour number of each PC colour (the PC counts blue, green, cyan, red; ANSI red,
// green, yellow, blue). The order is its own inverse.
inline constexpr uint8_t kAnsiColourOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// How the terminal is told the cursor's shape.
enum class CursorDialect : uint8_t { common, linux_console };

// What the terminal is known to show. An invalid image means nothing is known (at start,
// after a resize or after the program was stopped and continued): the next render sets
// the terminal's modes and repaints everything.
struct TerminalImage {
    bool valid = false;
    // At the first paint what the terminal showed before is scrolled into its history
    // rather than erased.
    bool keep_history = false;
    // Whether the terminal erases in the current background (bce): GNU screen by default
    // does not, and erases to its own default colours instead.
    bool erases_in_background = true;
    int rows = 24;  // the terminal's size
    int cols = 80;
    std::array<Cell, ScreenModel::kRows * ScreenModel::kMaxWidth> cells{};
    // Cells an erase left in the terminal's default colours, not in any of the model's: on a
    // terminal without bce they are written again, as blanks in their colours.
    std::bitset<ScreenModel::kRows * ScreenModel::kMaxWidth> in_default_colours;
    uint8_t attribute = 7;
    bool attribute_known = false;
    int cursor_row = 1;
    int cursor_col = 1;
    bool cursor_known = false;
    bool cursor_visible = true;
    CursorShape cursor_shape = CursorShape::terminal_default;
    CursorDialect cursor_dialect = CursorDialect::common;
};

struct RenderResult {
    std::string bytes;
    TerminalImage image;  // what the terminal shows once the bytes are written
};

// The bytes that bring the terminal from `shown` to the model, with `bells` bell tones.
// The model's pending scrolls and clears are replayed as such; cells are then diffed.
RenderResult render(const TerminalImage& shown, const ScreenModel& model, int bells);

// What undoes the changes the renderer makes to a terminal (cursor mark, autowrap,
// keypad-transmit mode, scroll region, cursor shape, attributes): their undo steps, last
// change first. The cursor's shape goes back to `cursor_style` (DECSCUSR's number) where
// the terminal reported it, else to the terminal's own default.
std::string terminal_mode_undo_bytes(CursorDialect dialect,
                                     std::optional<int> cursor_style = std::nullopt);

}  // namespace console
