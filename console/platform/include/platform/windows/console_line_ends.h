#pragma once

#include <string>
#include <string_view>

namespace console {

// The renderer moves down a row, keeping the column, with a line feed, and to the first column
// with a carriage return, as a terminal in raw mode does. A console where
// DISABLE_NEWLINE_AUTO_RETURN is refused goes to the first column at a line feed as well:
// index (ESC D) and cursor horizontal absolute (CSI G) do the same on every console.
inline std::string with_console_line_ends(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        if (c == '\n') {
            out +=
                "\x1b"
                "D";
        } else if (c == '\r') {
            out += "\x1b[G";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace console
