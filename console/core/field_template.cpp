/*
 * Writes a row of values through a template that mixes literals and fields. print_formatted()
 * walks the template, writing literals as it goes, and stops at each field until a value arrives
 * for it; the template starts over when values remain after its end. A number is first turned into
 * decimal digits with a power of ten, which format_number_field() then rounds and lays out by the
 * shape parsed from the template. Sign and digits travel apart: the digits hold the magnitude
 * only.
 */
#include "core/field_template.h"

#include <cmath>
#include <cstdlib>
#include <optional>

#include "core/runtime_error.h"

namespace console {

namespace {

// The text one number field makes of a value.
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

constexpr int kMaxNumberFieldPositions = 24;
constexpr int kOverflowExponentFormThreshold = 4;

struct Field {
    enum class Kind { text, first_character, whole_text, number } kind;
    size_t begin = 0;
    size_t end = 0;    // one past the field's last template character
    size_t width = 0;  // text fields
    NumberFieldShape shape;
};

bool starts_with(std::string_view t, size_t i, std::string_view s) {
    return t.substr(i, s.size()) == s;
}

// Reads the longest number field at i, in a fixed order: sign, fill or dollar, digits and commas,
// point, exponent, trailing sign. "**$#,###.##-" gives before = 2 + 1 + 5 = 8, after = 2 and a
// trailing minus. Without an opening digit position there is no field and the character stays a
// literal.
std::optional<Field> number_field_at(std::string_view t, size_t i) {
    // Past the end reads as a null character, which matches nothing tested here, so the lookahead
    // needs no bounds checks.
    const auto at = [&](size_t k) { return k < t.size() ? t[k] : '\0'; };
    const auto opens_digits = [&](size_t k) {
        return at(k) == '#' || (at(k) == '.' && at(k + 1) == '#') || starts_with(t, k, "**") ||
               starts_with(t, k, "$$");
    };
    size_t j = i;
    Field f{Field::Kind::number, i, i, 0, {}};
    NumberFieldShape& s = f.shape;
    if (at(j) == '+') {
        if (!opens_digits(j + 1)) return std::nullopt;
        s.leading_plus = true;
        ++s.before;
        ++j;
    } else if (!opens_digits(j)) {
        return std::nullopt;
    }
    if (starts_with(t, j, "**")) {
        s.star_fill = true;
        s.before += 2;
        j += 2;
        if (at(j) == '$') {
            s.dollar = true;
            ++s.before;
            ++j;
        }
    } else if (starts_with(t, j, "$$")) {
        s.dollar = true;
        s.before += 2;
        j += 2;
    }
    // A comma belongs to the field only before another "#" or the point; in "##, " it stays a
    // literal.
    while (at(j) == '#' || (at(j) == ',' && (at(j + 1) == '#' || at(j + 1) == '.'))) {
        if (at(j) == ',') s.thousands = true;
        ++s.before;
        ++j;
    }
    if (at(j) == '.') {
        s.point = true;
        ++j;
        while (at(j) == '#') {
            ++s.after;
            ++j;
        }
    }
    if (starts_with(t, j, "^^^^")) {
        s.exponent = true;
        j += 4;
    }
    if (!s.leading_plus && (at(j) == '-' || at(j) == '+')) {
        (at(j) == '-' ? s.trailing_minus : s.trailing_plus) = true;
        ++j;
    }
    f.end = j;
    return f;
}

// The field that starts at i, if one does.
std::optional<Field> field_at(std::string_view t, size_t i) {
    switch (t[i]) {
        case '\\': {
            size_t j = i + 1;
            while (j < t.size() && t[j] == ' ') ++j;
            // Only blanks may stand between the backslashes, and both backslashes count: two
            // blanks give width 4. An unclosed one is printed as a literal.
            if (j < t.size() && t[j] == '\\') {
                return Field{Field::Kind::text, i, j + 1, j + 1 - i, {}};
            }
            return std::nullopt;
        }
        case '!':
            return Field{Field::Kind::first_character, i, i + 1, 1, {}};
        case '&':
            return Field{Field::Kind::whole_text, i, i + 1, 0, {}};
        default:
            return number_field_at(t, i);
    }
}

void write(OutputTarget& target, std::string_view s) {
    for (char c : s) target.write_char(static_cast<uint8_t>(c));
}

// The digits stand for 0.ddd times 10^e, and the point goes after the first "whole" digits, so the
// power shown is e - whole. 234.56 in "##.##^^^^": one position goes to the sign, whole = 1, three
// digits round to 235, e = 3, giving " 2.35E+02".
std::string exponent_form(const NumberFieldShape& shape, const DecimalExpansion& digits,
                          bool negative, char letter) {
    const bool trailing_sign = shape.trailing_minus || shape.trailing_plus;
    int whole = trailing_sign ? shape.before : shape.before - 1;
    if (shape.dollar) --whole;
    if (whole < 0) whole = 0;
    // A shape with just one position, such as "#^^^^", loses it to the sign, yet one digit must be
    // shown.
    if (whole + shape.after == 0) whole = 1;
    DecimalExpansion r = round_half_up(digits, whole + shape.after);
    const bool zero = r.digits.empty();
    const int e = zero ? 0 : static_cast<int>(r.digits.size()) + r.exponent;
    std::string shown = r.digits;
    shown.resize(static_cast<size_t>(whole + shape.after), '0');

    std::string out;
    if (shape.leading_plus) {
        out += negative ? '-' : '+';
    } else if (!trailing_sign) {
        out += negative ? '-' : ' ';
    }
    if (shape.dollar) out += '$';
    out += shown.substr(0, static_cast<size_t>(whole));
    if (shape.point) {
        out += '.';
        out.append(shown, static_cast<size_t>(whole));
    }
    const int power = zero ? 0 : e - whole;
    out += letter;
    out += power < 0 ? '-' : '+';
    const std::string magnitude = std::to_string(std::abs(power));
    out += std::string(magnitude.size() < 2 ? 2 - magnitude.size() : 0, '0') + magnitude;
    if (shape.trailing_minus) out += negative ? '-' : ' ';
    if (shape.trailing_plus) out += negative ? '-' : '+';
    return out;
}

std::string group_thousands(const std::string& digits) {
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// The value scaled by a power of ten, in the value's own width, to the first whole number
// of at least 2^P: 8 or 9 digits for the single width, 17 to 19 for the double width.
template <int P>
DecimalExpansion scaled_digits(BasicNumber<P> x) {
    if (x.is_zero()) return {"", 0};
    const BinaryValue v = x.magnitude();
    const int log2 = v.exponent + P - 1;
    // Starts low: 10^k times x is still under 2^P here, so the loop climbs to the first k that
    // fits and can't skip it. For 1 with P = 24, k starts at 6; 10^7 is still below 2^24 =
    // 16777216, and 10^8 is taken.
    int k = static_cast<int>(std::floor((P - log2) * 0.30102999566398120)) - 1;
    for (;; ++k) {
        const BinaryValue n = k >= 0 ? multiply_binary<P>(v, power_of_ten_binary<P>(k))
                                     : divide_binary<P>(v, power_of_ten_binary<P>(-k));
        if (n.exponent >= 1) {  // a P-bit significand times 2 or more: at least 2^P
            const uint64_t whole = n.significand << n.exponent;
            return round_half_up({std::to_string(whole), -k}, 20);
        }
    }
}

// The value's digits as the formatter starts from them: the value scaled by a power of ten
// in its own width to a whole number of 8 or 9 digits (single) or 17 to 19 (double).
DecimalExpansion field_digits(Number x) {
    return scaled_digits(x);
}
DecimalExpansion field_digits(DoubleNumber x) {
    return scaled_digits(x);
}

std::string format_number_field(const NumberFieldShape& shape, const DecimalExpansion& digits,
                                bool negative, char exponent_letter) {
    if (shape.exponent) return exponent_form(shape, digits, negative, exponent_letter);

    const int n0 = static_cast<int>(digits.digits.size());
    const int e0 = n0 == 0 ? 0 : n0 + digits.exponent;
    const int keep = e0 + shape.after;
    // keep counts digits from the first significant one to the last place shown. Below 0 the value
    // is under a tenth of that place and becomes zero.
    DecimalExpansion r = keep < 0 ? DecimalExpansion{"", 0} : round_half_up(digits, keep);
    const int n = static_cast<int>(r.digits.size());
    // Taken anew because rounding can carry: 99.996 in "##.##" becomes 100.00, e goes from 2 to 3,
    // and the result is "%100.00".
    const int e = n == 0 ? 0 : n + r.exponent;

    std::string integer;
    for (int k = 1; k <= e; ++k) integer += k <= n ? r.digits[static_cast<size_t>(k - 1)] : '0';
    if (shape.thousands) integer = group_thousands(integer);

    std::string body;
    if (shape.leading_plus) {
        body += negative ? '-' : '+';
    } else if (negative && !shape.trailing_minus && !shape.trailing_plus) {
        body += '-';
    }
    if (shape.dollar) body += '$';
    body += integer;
    // The dollar sign of "$$" takes one of its two positions; so does the "$" of "**$".
    const int room = shape.before;
    // The zero before the point appears only if a position is free: in "#.##", 0.5 gives "0.50"
    // but -0.5 gives "-.50".
    if (e <= 0 && static_cast<int>(body.size()) < room) body += '0';

    std::string fraction;
    if (shape.point) {
        fraction = ".";
        for (int k = 1; k <= shape.after; ++k) {
            // With e below 0 the first places fall before the digits and get zeros: 0.05 has e =
            // -1, so k = 1 gives 0 and k = 2 the 5.
            const int index = e + k;
            fraction += index >= 1 && index <= n ? r.digits[static_cast<size_t>(index - 1)] : '0';
        }
    }
    std::string trailing;
    if (shape.trailing_minus) trailing.assign(1, negative ? '-' : ' ');
    if (shape.trailing_plus) trailing.assign(1, negative ? '-' : '+');

    // Only the part before the point can overflow. Fill goes in front of sign and dollar, so these
    // sit next to the digits: 12.5 in "$$###.##" gives "$12.50" after two blanks.
    const int missing = static_cast<int>(body.size()) - room;
    if (missing <= 0) {
        return std::string(static_cast<size_t>(-missing), shape.star_fill ? '*' : ' ') + body +
               fraction + trailing;
    }
    // Too wide: a "%" in front, then the value as it is, or in exponent form when far too wide.
    std::string overflowed(1, '%');
    // 123456 in "##" is 4 too wide and prints as "%123456"; 1234567 is 5 too wide and prints as "%
    // 1E+06".
    if (missing <= kOverflowExponentFormThreshold) return overflowed + body + fraction + trailing;
    overflowed += exponent_form(shape, digits, negative, exponent_letter);
    return overflowed;
}

}  // namespace

// Literals are written before a later field or value proves wrong, so an error can leave a partial
// line behind. With no values, nothing but the line end is written.
void print_formatted(OutputTarget& target, std::string_view t, std::span<const FieldValue> values) {
    if (t.empty()) throw RuntimeError{error_code::illegal_function_call};
    size_t position = 0;
    std::optional<Field> waiting;

    // Writes literals from `position` up to the next field (which then waits) or the end.
    const auto scan = [&] {
        while (position < t.size()) {
            if (std::optional<Field> f = field_at(t, position)) {
                if (f->kind == Field::Kind::number) {
                    const NumberFieldShape& s = f->shape;
                    if (s.before + (s.point ? 1 + s.after : 0) > kMaxNumberFieldPositions) {
                        throw RuntimeError{error_code::illegal_function_call};
                    }
                }
                waiting = f;
                return;
            }
            // An underscore makes the next character a literal, so "_#" prints "#"; as the last
            // character it prints itself.
            if (t[position] == '_' && position + 1 < t.size()) ++position;
            target.write_char(static_cast<uint8_t>(t[position]));
            ++position;
        }
    };

    for (const FieldValue& value : values) {
        if (!waiting) {
            // Nothing waits only before the first value or once the template is used up:
            // either way the scan starts at the beginning.
            position = 0;
            scan();
            if (!waiting) throw RuntimeError{error_code::illegal_function_call};
        }
        const Field field = *waiting;
        const bool is_text = std::holds_alternative<std::string>(value);
        if (is_text != (field.kind != Field::Kind::number)) {
            throw RuntimeError{error_code::type_mismatch};
        }
        if (is_text) {
            const std::string& text = std::get<std::string>(value);
            const size_t width = field.kind == Field::Kind::whole_text ? text.size() : field.width;
            write(target, std::string_view(text).substr(0, width));
            if (text.size() < width) write(target, std::string(width - text.size(), ' '));
        } else if (const auto* single = std::get_if<Number>(&value)) {
            write(target,
                  format_number_field(field.shape, field_digits(*single), single->negative(), 'E'));
        } else {
            const auto& wide = std::get<DoubleNumber>(value);
            write(target,
                  format_number_field(field.shape, field_digits(wide), wide.negative(), 'D'));
        }
        // Must be cleared before the scan, which sets it only when it finds a field; a stale one
        // would take the next value. The scan also writes the literals after the last value: "##
        // and ##" with one value ends after " and ".
        waiting.reset();
        position = field.end;
        scan();
    }
    target.end_line();
}

}  // namespace console
