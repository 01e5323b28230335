/*
 * Turns one entry line into typed values, one per target, while a single position moves through
 * the line from left to right. convert_line picks the text or number scanner for each target and
 * itself checks the comma or line end that must follow; the scanners leave a character they cannot
 * use in place for that check. A number is gathered as a whole mantissa and a power of ten, and
 * only then rounded to binary. Range failures come back as a verdict, not as an exception.
 */
#include "core/input_conversion.h"

#include <cctype>
#include <cstdint>
#include <limits>

#include "core/runtime_error.h"

namespace console {

namespace {

constexpr int kMaxPowerOfTen = 38;
constexpr int kMinPowerOfTen = -55;
constexpr int kMaxExponentDigitsValue = 32767;
constexpr uint64_t kSingleWidthLimit = uint64_t{1} << 24;

// Holds the caller's position by reference, so even peek moves it, past blanks. Blanks inside a
// number therefore vanish: "1 2" reads as 12.
class Cursor {
  public:
    Cursor(std::string_view line, size_t& position) : line_(line), position_(position) {}
    // The next non-blank character, upper-cased; 0 at the end of the line.
    char peek() {
        while (position_ < line_.size() && line_[position_] == ' ') ++position_;
        if (position_ >= line_.size()) return 0;
        return static_cast<char>(std::toupper(static_cast<unsigned char>(line_[position_])));
    }
    void take() { ++position_; }

  private:
    std::string_view line_;
    size_t& position_;
};

// Expects upper case, as peek delivers it. A digit too large for the base, such as 8 in octal,
// gives -1 and so ends the scan.
int digit_value(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    return v < base ? v : -1;
}

// The mantissa as it grows digit by digit: exact while it fits 64 bits, afterwards only
// the power of ten moves and dropped digits leave a trace in the lowest bit.
struct Mantissa {
    uint64_t value = 0;
    int power = 0;  // added to the power of ten
    bool saturated = false;

    void add_digit(int d, bool after_point) {
        // The limit is tested before multiplying, so value * 10 + d cannot wrap. After the first
        // digit that does not fit, no later one is added, even a small one, since its decimal
        // place would be wrong.
        if (!saturated &&
            value <= (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(d)) / 10) {
            value = value * 10 + static_cast<uint64_t>(d);
            // "12.5" becomes value 125 with power -1.
            if (after_point) --power;
            return;
        }
        saturated = true;
        if (!after_point) {
            ++power;
        } else if (d != 0) {
            value |= 1;
        }
    }
};

// M times 10^power, each factor rounded to the width first and the result rounded once.
template <int P>
BasicNumber<P> scale(uint64_t mantissa, int power) {
    const BinaryValue m = round_binary<P>(mantissa, 0);
    if (power == 0) return BasicNumber<P>::from_binary(false, m);
    // The power is passed without its sign because the table of powers starts at n = 0; a negative
    // one divides instead, so 12.5 is 125 / 10.
    const BinaryValue ten = power_of_ten_binary<P>(power > 0 ? power : -power);
    return BasicNumber<P>::from_binary(
        false, power > 0 ? multiply_binary<P>(m, ten) : divide_binary<P>(m, ten));
}

template <int P>
BasicNumber<P> with_sign(BasicNumber<P> x, bool negative) {
    // Zero stays unsigned, since the number type has no negative zero.
    if (!negative || x.is_zero()) return x;
    return BasicNumber<P>::from_exact(true, x.significand(), x.exponent());
}

struct NumberScan {
    bool overflow = false;
    InputValue value;  // Number or DoubleNumber, as the target asks
};

// The scanning steps. `position` moves past what was taken.
std::string split_text_value(std::string_view line, size_t& position) {
    while (position < line.size() && line[position] == ' ') ++position;
    if (position < line.size() && line[position] == '"') {
        const size_t start = position + 1;
        const size_t close = line.find('"', start);
        // Without a closing quote the rest of the line is the value, commas and trailing blanks
        // included.
        if (close == std::string_view::npos) {
            position = line.size();
            return std::string(line.substr(start));
        }
        position = close + 1;
        return std::string(line.substr(start, close - start));
    }
    const size_t start = position;
    const size_t comma = line.find(',', start);
    // The comma itself is not taken; convert_line expects to find it at position.
    position = comma == std::string_view::npos ? line.size() : comma;
    size_t end = position;
    while (end > start && line[end - 1] == ' ') --end;
    return std::string(line.substr(start, end - start));
}

NumberScan scan_number(std::string_view line, size_t& position, TargetKind target) {
    Cursor in(line, position);
    Mantissa m;
    bool negative = false;
    bool overflow = false;

    if (in.peek() == '&') {
        in.take();
        int base = 8;
        if (in.peek() == 'H') {
            base = 16;
            in.take();
        } else if (in.peek() == 'O') {
            in.take();
        }
        uint32_t pattern = 0;
        for (int d; (d = digit_value(in.peek(), base)) >= 0; in.take()) {
            pattern = pattern * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
            if (pattern > 0xFFFF) {
                overflow = true;
                pattern &= 0xFFFFF;  // keep reading the digits without growing
            }
        }
        // The 16 bits are read as two's complement: &HFFFF is -1. Negating in 32 bits keeps &H8000
        // intact as magnitude 32768.
        const auto signed_pattern = static_cast<int16_t>(static_cast<uint16_t>(pattern));
        negative = signed_pattern < 0;
        m.value = static_cast<uint64_t>(negative ? -int32_t{signed_pattern} : signed_pattern);
    } else {
        if (in.peek() == '+') {
            in.take();
        } else if (in.peek() == '-') {
            negative = true;
            in.take();
        }
        bool after_point = false;
        for (char c; (c = in.peek()) != 0; in.take()) {
            if (c >= '0' && c <= '9') {
                m.add_digit(c - '0', after_point);
            } else if (c == '.' && !after_point) {
                after_point = true;
            } else {
                // The unknown character stays untaken. With no digits at all the mantissa is 0, so
                // an empty field converts to zero.
                break;
            }
        }
    }

    int exponent = 0;
    const char mark = in.peek();
    // These suffixes are only skipped; the width comes from the target.
    if (mark == '%' || mark == '#' || mark == '!') {
        in.take();
    } else if (mark == 'E' || mark == 'D') {
        in.take();
        bool exponent_negative = false;
        if (in.peek() == '+') {
            in.take();
        } else if (in.peek() == '-') {
            exponent_negative = true;
            in.take();
        }
        for (char c; (c = in.peek()) >= '0' && c <= '9'; in.take()) {
            // The cap keeps a long exponent from overflowing int, and is still far beyond the
            // accepted powers.
            exponent = std::min(exponent * 10 + (c - '0'), kMaxExponentDigitsValue);
        }
        if (exponent_negative) exponent = -exponent;
    }

    NumberScan scan;
    if (overflow) {
        scan.overflow = true;
        return scan;
    }
    // The limits apply to the combined power: 0.001E40 has mantissa 1 and power 37, so it passes
    // the check.
    const int power = exponent + m.power;
    const bool single_target = target == TargetKind::single_number;
    try {
        // Tested before the zero mantissa, so 0E39 counts as overflow too.
        if (power > kMaxPowerOfTen) throw RuntimeError{error_code::overflow};
        if (power < kMinPowerOfTen || m.value == 0) {
            scan.value = single_target ? InputValue{Number{}} : InputValue{DoubleNumber{}};
        } else if (single_target && (m.value < kSingleWidthLimit || power == 0)) {
            // A whole number is M itself: rounded once, to the target's width.
            scan.value = with_sign(scale<24>(m.value, power), negative);
        } else {
            // A single target with a mantissa of 2^24 or more and a power to apply is scaled in 56
            // bits first, then rounded once more to 24.
            const DoubleNumber wide = with_sign(scale<56>(m.value, power), negative);
            scan.value = single_target ? InputValue{Number::from(wide)} : InputValue{wide};
        }
    } catch (const RuntimeError&) {
        scan.overflow = true;
    }
    return scan;
}

}  // namespace

LineConversion convert_line(std::string_view line, std::span<const TargetKind> targets) {
    LineConversion result;
    size_t position = 0;
    for (size_t k = 0; k < targets.size(); ++k) {
        if (targets[k] == TargetKind::text) {
            result.values.emplace_back(split_text_value(line, position));
        } else {
            NumberScan scan = scan_number(line, position, targets[k]);
            // Values converted so far are dropped, and the rest of the line is not looked at.
            if (scan.overflow) return {LineVerdict::overflow, {}};
            result.values.push_back(std::move(scan.value));
        }
        while (position < line.size() && line[position] == ' ') ++position;
        const bool last = k + 1 == targets.size();
        if (!last) {
            if (position >= line.size() || line[position] != ',') {
                return {LineVerdict::redo_from_start, {}};
            }
            // Steps over the comma, so the next scanner starts on its own field.
            ++position;
        } else if (position != line.size()) {
            return {LineVerdict::redo_from_start, {}};
        }
    }
    return result;
}

}  // namespace console
