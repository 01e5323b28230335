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

}  // namespace console
