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

}  // namespace console
