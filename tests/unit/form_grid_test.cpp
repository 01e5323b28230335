#include "core/form_grid.h"

#include <gtest/gtest.h>

namespace console {
namespace {

TEST(FormGrid, PrintedBytesBecomeCharactersOnTheirCells) {
    const auto characters = characters_on_grid("  ab\r\n\r\nM\x81 x\r\n");
    ASSERT_EQ(characters.size(), 5u);
    const GridCharacter expected[] = {
        {2, 0, 'a'}, {3, 0, 'b'}, {0, 2, 'M'}, {1, 2, 0x81}, {3, 2, 'x'}};
    for (size_t i = 0; i < characters.size(); ++i) {
        EXPECT_EQ(characters[i].column, expected[i].column) << i;
        EXPECT_EQ(characters[i].line, expected[i].line) << i;
        EXPECT_EQ(characters[i].character, expected[i].character) << i;
    }
}

// A cell is 0.1 inch wide and 1/6 inch high from the paper's edge plus the offset, whatever
// the device's resolution; the device counts from its printable area.
TEST(FormGrid, CellsOnTheDeviceAtTheOffset) {
    struct Case {
        GridOffset offset;
        int dpi_x, dpi_y, printable_left, printable_top, column, line;
        DevicePoint at;
    } cases[] = {
        {{12.7, 12.7}, 600, 600, 0, 0, 0, 0, {300, 300}},
        {{12.7, 12.7}, 600, 600, 100, 50, 0, 0, {200, 250}},
        {{12.7, 12.7}, 600, 600, 0, 0, 10, 6, {900, 900}},
        {{25.4, 0}, 300, 300, 0, 0, 1, 1, {330, 50}},
        {{0, 8.5}, 96, 96, 0, 0, 79, 17, {758, 304}},
        {{12.7, 12.7}, 96, 96, 0, 0, 1, 1, {58, 64}},  // 57.6 dots: the nearest dot
    };
    for (const Case& c : cases) {
        const DevicePoint at = grid_cell_on_device(c.offset, c.dpi_x, c.dpi_y, c.printable_left,
                                                   c.printable_top, c.column, c.line);
        EXPECT_EQ(at.x, c.at.x) << c.column << "," << c.line;
        EXPECT_EQ(at.y, c.at.y) << c.column << "," << c.line;
    }
}

}  // namespace
}  // namespace console
