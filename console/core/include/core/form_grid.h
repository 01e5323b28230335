#pragma once

// The form's grid on a page that a program draws itself (a printer driver that takes no
// plain text): 10 characters per inch and 6 lines per inch, the first cell at the offset
// from the paper's top-left edge.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/printer_settings.h"

namespace console {

// A printed character that shows: its cell on the grid (0-based) and its code page 437 byte.
struct GridCharacter {
    int column;
    int line;
    uint8_t character;
};

// The printed bytes as characters on the grid: a line feed starts the next line, a carriage
// return is the line end's first half, blanks take a cell and show nothing.
std::vector<GridCharacter> characters_on_grid(std::string_view printed);

// Where cell (column, line) starts in a device's units, at `dots_per_inch`, counted from the
// corner of the area the device can print on, which lies `printable_left` and
// `printable_top` units from the paper's edge.
struct DevicePoint {
    int x;
    int y;
};
DevicePoint grid_cell_on_device(GridOffset offset, int dots_per_inch_x, int dots_per_inch_y,
                                int printable_left, int printable_top, int column, int line);

}  // namespace console
