#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/number.h"
#include "core/output_target.h"

namespace console {

// A value for a field: a Text's code page 437 bytes, or a Number of either width.
using FieldValue = std::variant<std::string, Number, DoubleNumber>;

// Writes the values through the template's fields, in order, and ends the line.
// Raises Illegal function call (empty template, no field, a number field over 24
// positions) and Type mismatch (a value of the wrong kind for its field).
void print_formatted(OutputTarget& target, std::string_view field_template,
                     std::span<const FieldValue> values);

// The text one number field makes of a value, for tests and for the formatter itself.
struct NumberFieldShape {
    int before = 0;  // positions before the point, sign, fill and separators included
    int after = 0;   // digits after the point
    bool point = false;
    bool leading_plus = false;
    bool trailing_minus = false;
    bool trailing_plus = false;
    bool star_fill = false;
    bool dollar = false;
    bool thousands = false;
    bool exponent = false;
};
std::string format_number_field(const NumberFieldShape& shape, const DecimalExpansion& digits,
                                bool negative, char exponent_letter);

// The value's digits as the formatter starts from them: the value scaled by a power of ten
// in its own width to a whole number of 8 or 9 digits (single) or 17 to 19 (double).
DecimalExpansion field_digits(Number x);
DecimalExpansion field_digits(DoubleNumber x);

}  // namespace console
