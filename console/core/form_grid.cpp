/*
 * Turns printed bytes into characters on a grid of 10 columns and 6 lines to the inch, and
 * converts a grid cell into device dots.
 */
#include "core/form_grid.h"

namespace console {

namespace {
constexpr double kMmPerInch = 25.4;
// Positions on the paper are never negative: adding a half and cutting off rounds them.
int rounded(double units) {
    return static_cast<int>(units + 0.5);
}
constexpr int kCharactersPerInch = 10;
constexpr int kLinesPerInch = 6;
}  // namespace

std::vector<GridCharacter> characters_on_grid(std::string_view printed) {
    std::vector<GridCharacter> characters;
    int line = 0;
    int column = 0;
    for (const char c : printed) {
        const auto byte = static_cast<uint8_t>(c);
        // A carriage return doesn't move the column back; only a line feed does.
        if (byte == '\r') continue;
        if (byte == '\n') {
            ++line;
            column = 0;
            continue;
        }
        // Blanks advance the column but leave no entry.
        if (byte != ' ') characters.push_back({column, line, byte});
        ++column;
    }
    return characters;
}

// At 300 dots per inch, an offset of 25.4 mm and column 5 give (1 + 0.5) * 300 = 450 dots, less
// the printable area's left edge. The edge is subtracted after rounding, so a cell outside that
// area comes out negative.
DevicePoint grid_cell_on_device(GridOffset offset, int dots_per_inch_x, int dots_per_inch_y,
                                int printable_left, int printable_top, int column, int line) {
    const double x =
        (offset.left_mm / kMmPerInch + static_cast<double>(column) / kCharactersPerInch) *
        dots_per_inch_x;
    const double y =
        (offset.top_mm / kMmPerInch + static_cast<double>(line) / kLinesPerInch) * dots_per_inch_y;
    return {rounded(x) - printable_left, rounded(y) - printable_top};
}

}  // namespace console
