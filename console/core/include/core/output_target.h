#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "number.h"  // beside this header, in the tree and when installed

namespace console {

// What the item operations write to: the screen or the printer.
class OutputTarget {
  public:
    virtual ~OutputTarget() = default;
    // Columns per line, or none when lines have no limit.
    virtual std::optional<int> width() const = 0;
    // Characters written since the last line end (0-based).
    virtual int column() const = 0;
    virtual void write_char(uint8_t c) = 0;
    virtual void end_line() = 0;
};

// An item that does not fit the rest of the line starts a new one, unless it starts the line.
void fit_item(OutputTarget& target, size_t length);
// A text item: the fit rule, then its characters.
void print_text_item(OutputTarget& target, std::string_view cp437);
// A number item: its free form and one blank.
void print_number_item(OutputTarget& target, Number x);

}  // namespace console

namespace console {
// Moves to 1-based column n by writing blanks, ending the line first when already past it.
void move_to_column(OutputTarget& target, int n);
}  // namespace console
