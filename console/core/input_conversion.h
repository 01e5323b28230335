#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/number.h"

namespace console {

enum class TargetKind { single_number, double_number, text };
using InputValue = std::variant<Number, DoubleNumber, std::string>;

enum class LineVerdict { accepted, redo_from_start, overflow };

struct LineConversion {
    LineVerdict verdict = LineVerdict::accepted;
    std::vector<InputValue> values;  // one per target when accepted
};

// Splits an accepted entry line into one value per target, in order, and converts each.
LineConversion convert_line(std::string_view line, std::span<const TargetKind> targets);

// The scanning steps, exposed for tests. `position` moves past what was taken.
std::string split_text_value(std::string_view line, size_t& position);

struct NumberScan {
    bool overflow = false;
    InputValue value;  // Number or DoubleNumber, as the target asks
};
NumberScan scan_number(std::string_view line, size_t& position, TargetKind target);

}  // namespace console
