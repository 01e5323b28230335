/*
 * Places items and moves the column on an OutputTarget, using its reported width and column to
 * decide when a line must end first. Both item printers call fit_item before writing, so an item
 * is judged by its whole length.
 */
#include "core/output_target.h"

#include <string>

namespace console {

void fit_item(OutputTarget& target, size_t length) {
    const std::optional<int> width = target.width();
    const int column = target.column();
    // With width 80 and column 75, length 5 stays and 6 ends the line.
    if (width && column > 0 && static_cast<int>(length) > *width - column) target.end_line();
}

void print_text_item(OutputTarget& target, std::string_view cp437) {
    fit_item(target, cp437.size());
    for (char c : cp437) target.write_char(static_cast<uint8_t>(c));
}

void print_number_item(OutputTarget& target, Number x) {
    const std::string text = free_form(x);
    fit_item(target, text.size() + 1);
    for (char c : text) target.write_char(static_cast<uint8_t>(c));
    target.write_char(' ');
}

}  // namespace console

namespace console {

void move_to_column(OutputTarget& target, int n) {
    int column = n < 1 ? 0 : n - 1;
    // Column 85 at width 80 becomes index 4.
    if (const std::optional<int> width = target.width()) column %= *width;
    if (target.column() > column) target.end_line();
    while (target.column() < column) target.write_char(' ');
}

}  // namespace console
