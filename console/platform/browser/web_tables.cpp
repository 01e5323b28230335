// Prints the tables the page shares with the module, as an ES module the page's bundle
// imports: the code page's glyphs, the update's format, the cursor's shapes, the print
// sheet's offsets, and the PC's colours as ANSI numbers. Run at build time (with node), so
// the page has no copy of its own to keep.
#include <cstdio>
#include <string>

#include "core/code_page_437.h"
#include "core/printer_settings.h"
#include "display/ansi_renderer.h"
#include "web_update_format.h"

namespace {

using namespace console;

void constant(const char* name, double value) {
    std::printf("export const %s = %g;\n", name, value);
}

}  // namespace

int main() {
    std::printf("// Generated at build time from the module's tables: not to be edited.\n");
    // The glyph of every code page 437 byte, as one string of 256 characters.
    std::string glyphs;
    for (int code = 0; code < 256; ++code) glyphs += cp437_glyph_utf8(static_cast<uint8_t>(code));
    std::string escaped;
    for (const char c : glyphs) {
        if (c == '\\' || c == '\'') escaped += '\\';
        escaped += c;
    }
    std::printf("export const kCp437Glyphs = '%s';\n", escaped.c_str());
    constant("kUpdateFirstChangedRow", kUpdateFirstChangedRow);
    constant("kUpdateLastChangedRow", kUpdateLastChangedRow);
    constant("kUpdateCursorRow", kUpdateCursorRow);
    constant("kUpdateCursorColumn", kUpdateCursorColumn);
    constant("kUpdateCursorVisible", kUpdateCursorVisible);
    constant("kUpdateCursorShape", kUpdateCursorShape);
    constant("kUpdateBells", kUpdateBells);
    constant("kUpdateScrollCount", kUpdateScrollCount);
    constant("kUpdateHeaderLength", kUpdateHeaderLength);
    constant("kUpdateNumbersPerScroll", kUpdateNumbersPerScroll);
    constant("kUpdateCellCharacterShift", kUpdateCellCharacterShift);
    constant("kCursorUnderline", kWebCursorUnderline);
    constant("kCursorBlock", kWebCursorBlock);
    constant("kCursorOwn", kWebCursorOwn);
    constant("kScreenRows", ScreenModel::kRows);
    std::printf("export const kDefaultOffsetMm = { left: %g, top: %g };\n",
                kDefaultGridOffset.left_mm, kDefaultGridOffset.top_mm);
    constant("kLargestOffsetMm", kLargestOffsetMm);
    // For the tests that read a terminal's colours back as the PC's.
    std::printf("export const kAnsiColourOfPc = [");
    for (const uint8_t colour : kAnsiColourOfPc)
        std::printf("%s%d", colour == kAnsiColourOfPc[0] ? "" : ", ", colour);
    std::printf("];\n");
    return 0;
}
