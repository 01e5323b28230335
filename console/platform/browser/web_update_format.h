#pragma once

// The update the module hands the page (web/screen.js) after each change of the screen, as
// whole numbers: this header, three numbers (top, bottom, count) per scroll, then the changed
// rows' cells. The page's copy of these numbers is generated from this file.

#include <cstdint>

#include "core/screen_model.h"

namespace console {

inline constexpr int kUpdateFirstChangedRow = 0;  // 0 with the last: no row changed
inline constexpr int kUpdateLastChangedRow = 1;
inline constexpr int kUpdateCursorRow = 2;
inline constexpr int kUpdateCursorColumn = 3;
inline constexpr int kUpdateCursorVisible = 4;  // 0 or 1
inline constexpr int kUpdateCursorShape = 5;    // one of the shape numbers below
inline constexpr int kUpdateBells = 6;
inline constexpr int kUpdateScrollCount = 7;
inline constexpr int kUpdateHeaderLength = 8;
inline constexpr int kUpdateNumbersPerScroll = 3;
// A cell: the character's code point above its PC attribute's 8 bits.
inline constexpr int kUpdateCellCharacterShift = 8;

// The cursor's shapes: the PC's underline, insert mode's block, and the shape a terminal
// shows when the program asked for none (a block on the page).
inline constexpr int32_t kWebCursorUnderline = 0;
inline constexpr int32_t kWebCursorBlock = 1;
inline constexpr int32_t kWebCursorOwn = 2;

inline constexpr int32_t web_cursor_shape(CursorShape shape) {
    switch (shape) {
        case CursorShape::normal:
            return kWebCursorUnderline;
        case CursorShape::insert:
            return kWebCursorBlock;
        case CursorShape::terminal_default:
            break;
    }
    return kWebCursorOwn;
}

}  // namespace console
