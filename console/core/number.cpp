/*
 * Does binary floating-point arithmetic with integers, in widths of 24 and 56 bits. Each operation
 * forms its result in 128 bits, with a sticky flag for any remainder cut off; round_binary then
 * rounds it once to P bits and from_binary checks the range. Because non-zero significands have
 * exactly P bits, values can be compared field by field. For printing, free_form takes the exact
 * decimal digits from exact_decimal and shortens them with round_half_up.
 */
#include "core/number.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <vector>

#include "core/runtime_error.h"

namespace console {

namespace {

// Highest exponent e such that a value in [2^e, 2^(e+1)) is still in range.
constexpr int kTopExponentMax = 126;
// Lowest magnitude kept is 2^-128.
constexpr int kTopExponentMin = -128;

// Zero has length 0, because countl_zero of a 64-bit zero is 64.
int bit_length(uint128_t v) {
    const auto high = static_cast<uint64_t>(v >> 64);
    if (high != 0) return 128 - std::countl_zero(high);
    return 64 - std::countl_zero(static_cast<uint64_t>(v));
}

}  // namespace

template <int P>
BasicNumber<P>::BasicNumber(int64_t whole) {
    const bool neg = whole < 0;
    // Negating in unsigned arithmetic also works for the lowest int64_t, whose magnitude 2^63 has
    // no signed form.
    const uint64_t magnitude =
        neg ? 0 - static_cast<uint64_t>(whole) : static_cast<uint64_t>(whole);
    *this = from_exact(neg, magnitude, 0);
}

// Example with P = 24: 16777217 has 25 bits, so one bit is cut and the remainder equals half. The
// kept 8388608 is even, so the result is 16777216; with sticky set the value lies above the tie
// and rounds up to 16777218.
template <int P>
BinaryValue round_binary(uint128_t magnitude, int exponent, bool sticky) {
    if (magnitude == 0) return {};  // a lone sticky remainder is far below the range
    const int length = bit_length(magnitude);
    if (length > P) {
        const int shift = length - P;
        const uint128_t remainder = magnitude & ((uint128_t{1} << shift) - 1);
        const uint128_t half = uint128_t{1} << (shift - 1);
        magnitude >>= shift;
        exponent += shift;
        const bool round_up =
            remainder > half || (remainder == half && (sticky || (magnitude & 1) != 0));
        if (round_up) {
            ++magnitude;
            // Rounding up a significand of all ones carries into bit P + 1. The lowest bit is then
            // 0, so halving loses nothing.
            if (bit_length(magnitude) > P) {
                magnitude >>= 1;
                ++exponent;
            }
        }
    } else if (length < P) {
        // Short values are shifted up to P bits, which keeps one form for each value. sticky has
        // no say here, so a caller that sets it must pass more than P bits.
        magnitude <<= (P - length);
        exponent -= (P - length);
    }
    return {static_cast<uint64_t>(magnitude), exponent};
}

template <int P>
BinaryValue multiply_binary(BinaryValue a, BinaryValue b) {
    // Two significands of at most 56 bits give at most 112 bits, so the product is exact until it
    // is rounded.
    return round_binary<P>(uint128_t{a.significand} * b.significand, a.exponent + b.exponent);
}

// b must not be zero; quotient checks that before calling.
template <int P>
BinaryValue divide_binary(BinaryValue a, BinaryValue b) {
    if (a.significand == 0) return {};
    constexpr int kScale = 126 - P;  // keeps the dividend below 2^126
    // The dividend is scaled up so that the whole-number quotient has more than P bits. A
    // remainder becomes the sticky flag, so a quotient that was cut short isn't mistaken for a
    // tie.
    const uint128_t dividend = uint128_t{a.significand} << kScale;
    return round_binary<P>(dividend / b.significand, a.exponent - kScale - b.exponent,
                           dividend % b.significand != 0);
}

template <int P>
BinaryValue power_of_ten_binary(int n) {
    // 10^n = 5^n * 2^n; 5^n is built exactly in 32-bit limbs, then rounded once.
    std::vector<uint32_t> limbs{1};
    for (int i = 0; i < n; ++i) {
        uint64_t carry = 0;
        for (uint32_t& limb : limbs) {
            // The carry is at most 4. A second limb first appears at 5^14 = 6103515625, which is
            // stored as 1808548329 and 1.
            const uint64_t t = uint64_t{limb} * 5 + carry;
            limb = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        if (carry != 0) limbs.push_back(static_cast<uint32_t>(carry));
    }
    // The top 96 bits, and whether anything below them is set.
    const size_t keep = std::min<size_t>(limbs.size(), 3);
    uint128_t top = 0;
    for (size_t i = 0; i < keep; ++i) top = (top << 32) | limbs[limbs.size() - 1 - i];
    bool sticky = false;
    for (size_t i = keep; i < limbs.size(); ++i) sticky |= limbs[limbs.size() - 1 - i] != 0;
    // Each limb left out stands for 32 bits, which go into the exponent beside the n from 2^n.
    const int dropped = static_cast<int>(32 * (limbs.size() - keep));
    return round_binary<P>(top, n + dropped, sticky);
}

template <int P>
BasicNumber<P> BasicNumber<P>::from_binary(bool negative, BinaryValue value) {
    BasicNumber result;
    if (value.significand == 0) return result;
    // This is the exponent of the leading bit: 1 in 24 bits is 2^23 * 2^-23, so top is 0. 2^127
    // raises Overflow, while values under 2^-128 return the plain zero, without a sign.
    const int top = value.exponent + P - 1;
    if (top > kTopExponentMax) throw RuntimeError{error_code::overflow};
    if (top < kTopExponentMin) return result;
    result.negative_ = negative;
    result.exponent_ = value.exponent;
    result.significand_ = value.significand;
    return result;
}

template <int P>
BasicNumber<P> BasicNumber<P>::from_exact(bool negative, uint128_t magnitude, int exponent,
                                          bool sticky) {
    return from_binary(negative, round_binary<P>(magnitude, exponent, sticky));
}

template <int P>
BasicNumber<P> sum(BasicNumber<P> a, BasicNumber<P> b) {
    if (a.is_zero()) return b;
    if (b.is_zero()) return a;
    // With the larger exponent in a, only b can need shifting down relative to the other.
    if (a.exponent() < b.exponent()) std::swap(a, b);
    const int distance = a.exponent() - b.exponent();
    uint128_t big;
    uint128_t small;
    int exponent;
    bool sticky = false;
    // A 56-bit significand shifted by 64 takes 120 bits, so the sum still fits with its carry.
    if (distance <= 64) {
        big = uint128_t{a.significand()} << distance;
        small = b.significand();
        exponent = b.exponent();
    } else {
        // b lies wholly below eight guard bits of a: it only decides the rounding.
        big = uint128_t{a.significand()} << 8;
        small = 0;
        exponent = a.exponent() - 8;
        sticky = true;
    }
    if (a.negative() == b.negative()) {
        return BasicNumber<P>::from_exact(a.negative(), big + small, exponent, sticky);
    }
    // The true difference lies between big - 1 and big, so it is big - 1 plus a remainder, which
    // sticky stands for.
    if (sticky) return BasicNumber<P>::from_exact(a.negative(), big - 1, exponent, true);
    if (big == small) return {};
    if (big > small) return BasicNumber<P>::from_exact(a.negative(), big - small, exponent);
    // This happens only with equal exponents; otherwise the shift has already made a the larger.
    // The result takes b's sign.
    return BasicNumber<P>::from_exact(b.negative(), small - big, exponent);
}

template <int P>
BasicNumber<P> product(BasicNumber<P> a, BasicNumber<P> b) {
    if (a.is_zero() || b.is_zero()) return {};
    return BasicNumber<P>::from_binary(a.negative() != b.negative(),
                                       multiply_binary<P>(a.magnitude(), b.magnitude()));
}

template <int P>
BasicNumber<P> quotient(BasicNumber<P> a, BasicNumber<P> b) {
    // Tested before the dividend, so 0 / 0 also raises division by zero.
    if (b.is_zero()) throw RuntimeError{error_code::division_by_zero};
    if (a.is_zero()) return {};
    return BasicNumber<P>::from_binary(a.negative() != b.negative(),
                                       divide_binary<P>(a.magnitude(), b.magnitude()));
}

template <int P>
std::strong_ordering compare(BasicNumber<P> a, BasicNumber<P> b) {
    const int sign_a = a.is_zero() ? 0 : (a.negative() ? -1 : 1);
    const int sign_b = b.is_zero() ? 0 : (b.negative() ? -1 : 1);
    if (sign_a != sign_b || sign_a == 0) return sign_a <=> sign_b;
    // The exponent decides first, which is right only because both significands have the same bit
    // length.
    std::strong_ordering magnitude = a.exponent() != b.exponent()
                                         ? a.exponent() <=> b.exponent()
                                         : a.significand() <=> b.significand();
    if (sign_a > 0) return magnitude;
    // Among negative numbers the larger magnitude is the smaller value: -8 comes before -1.
    return 0 <=> magnitude;
}

template <int P>
BasicNumber<P> integer_part(BasicNumber<P> x) {
    if (x.is_zero() || x.exponent() >= 0) return x;
    const int shift = -x.exponent();
    // The magnitude is below one half here, so the answer is -1 or 0 without any shifting.
    if (shift > P) return x.negative() ? BasicNumber<P>(-1) : BasicNumber<P>();
    uint64_t whole = shift == 64 ? 0 : x.significand() >> shift;
    const bool fraction = (x.significand() & ((uint64_t{1} << shift) - 1)) != 0;
    // Cutting the fraction moves towards zero, so a negative value needs one more: -2.5 is cut to
    // 2, raised to 3 and returned as -3.
    if (x.negative() && fraction) ++whole;
    return BasicNumber<P>::from_exact(x.negative(), whole, 0);
}

template <int P>
BasicNumber<P> power_of_ten(int n) {
    return BasicNumber<P>::from_binary(false, power_of_ten_binary<P>(n));
}

namespace {

// Little-endian base 10^9 limbs; just enough arithmetic for exact decimal expansion.
class Decimal {
  public:
    // Zero leaves no limbs at all, which digits() turns into "0".
    explicit Decimal(uint64_t v) {
        while (v != 0) {
            limbs_.push_back(static_cast<uint32_t>(v % kBase));
            v /= kBase;
        }
    }
    void multiply(uint32_t factor) {
        uint64_t carry = 0;
        for (auto& limb : limbs_) {
            const uint64_t t = uint64_t{limb} * factor + carry;
            limb = static_cast<uint32_t>(t % kBase);
            carry = t / kBase;
        }
        // The factor may exceed the base, so the last carry can fill more than one limb.
        while (carry != 0) {
            limbs_.push_back(static_cast<uint32_t>(carry % kBase));
            carry /= kBase;
        }
    }
    std::string digits() const {
        if (limbs_.empty()) return "0";
        std::string s = std::to_string(limbs_.back());
        for (auto it = limbs_.rbegin() + 1; it != limbs_.rend(); ++it) {
            std::string part = std::to_string(*it);
            // Every limb but the top one stands for nine digits, so its leading zeros must be
            // restored: limbs 5 and 1 give "1000000005".
            s += std::string(9 - part.size(), '0') + part;
        }
        return s;
    }

  private:
    static constexpr uint32_t kBase = 1000000000;
    std::vector<uint32_t> limbs_;
};

}  // namespace

// 0.5 in 24 bits is 2^23 * 2^-24. Multiplying by 5^24 gives 5 and 23 zeros with exponent -24, and
// trimming leaves "5" with exponent -1.
template <int P>
DecimalExpansion exact_decimal(BasicNumber<P> x) {
    if (x.is_zero()) return {"0", 0};
    Decimal n(x.significand());
    int exponent = 0;
    if (x.exponent() >= 0) {
        for (int i = 0; i < x.exponent(); ++i) n.multiply(2);
    } else {
        // m * 2^-k = m * 5^k * 10^-k
        for (int i = 0; i < -x.exponent(); ++i) n.multiply(5);
        exponent = x.exponent();
    }
    DecimalExpansion result{n.digits(), exponent};
    while (result.digits.size() > 1 && result.digits.back() == '0') {
        result.digits.pop_back();
        ++result.exponent;
    }
    return result;
}

DecimalExpansion round_half_up(DecimalExpansion value, int keep) {
    if (keep < 0) keep = 0;
    const int n = static_cast<int>(value.digits.size());
    if (keep < n) {
        // The first dropped digit alone decides. "12996" with keep 4 becomes "1300" with exponent
        // 1, then "13" with exponent 3.
        const bool up = value.digits[static_cast<size_t>(keep)] >= '5';
        value.exponent += n - keep;
        value.digits.resize(static_cast<size_t>(keep));
        if (up) {
            int i = keep - 1;
            while (i >= 0 && value.digits[static_cast<size_t>(i)] == '9') {
                value.digits[static_cast<size_t>(i)] = '0';
                --i;
            }
            if (i >= 0) {
                ++value.digits[static_cast<size_t>(i)];
            } else {
                // Every kept digit was 9, or none was kept: "996" with keep 2 becomes "100",
                // trimmed to "1" with exponent 3.
                value.digits.insert(value.digits.begin(), '1');
            }
        }
    }
    while (!value.digits.empty() && value.digits.back() == '0') {
        value.digits.pop_back();
        ++value.exponent;
    }
    return value;
}

std::string free_form(Number x) {
    std::string text(1, x.negative() ? '-' : ' ');
    if (x.is_zero()) return text + "0";
    const DecimalExpansion d = round_half_up(exact_decimal(x), 7);
    const int n = static_cast<int>(d.digits.size());
    const int e = d.exponent;
    // n + e is the number of digits before the point. Fixed form needs at most 7 of them and at
    // most 7 decimals: 12345678 rounds to "1234568" with e = 1, which makes 8, so it prints as
    // 1.234568E+07.
    if (e >= -7 && n + e <= 7) {
        if (e >= 0) return text + d.digits + std::string(static_cast<size_t>(e), '0');
        if (n + e > 0) {
            text.append(d.digits, 0, static_cast<size_t>(n + e));
            text += '.';
            text.append(d.digits, static_cast<size_t>(n + e));
            return text;
        }
        // Nothing stands before the point, not even a zero: digits "5" with e = -2 give ".05".
        return text + "." + std::string(static_cast<size_t>(-(n + e)), '0') + d.digits;
    }
    text += d.digits[0];
    if (n > 1) {
        text += '.';
        text.append(d.digits, 1);
    }
    const int power = n + e - 1;
    text += 'E';
    text += power < 0 ? '-' : '+';
    const int magnitude = std::abs(power);
    // Two digits are enough, since the range of the type keeps the power between -39 and 38.
    text += static_cast<char>('0' + magnitude / 10);
    text += static_cast<char>('0' + magnitude % 10);
    return text;
}

template class BasicNumber<24>;
template class BasicNumber<56>;

// The header only declares these templates, so a new operation must be added to this list, or code
// that calls it from elsewhere won't link.
#define CONSOLE_INSTANTIATE_NUMBER_OPERATIONS(P)                           \
    template BasicNumber<P> sum(BasicNumber<P>, BasicNumber<P>);           \
    template BasicNumber<P> product(BasicNumber<P>, BasicNumber<P>);       \
    template BasicNumber<P> quotient(BasicNumber<P>, BasicNumber<P>);      \
    template std::strong_ordering compare(BasicNumber<P>, BasicNumber<P>); \
    template BasicNumber<P> integer_part(BasicNumber<P>);                  \
    template BasicNumber<P> power_of_ten(int);                             \
    template DecimalExpansion exact_decimal(BasicNumber<P>);               \
    template BinaryValue round_binary<P>(uint128_t, int, bool);            \
    template BinaryValue multiply_binary<P>(BinaryValue, BinaryValue);     \
    template BinaryValue divide_binary<P>(BinaryValue, BinaryValue);       \
    template BinaryValue power_of_ten_binary<P>(int);
CONSOLE_INSTANTIATE_NUMBER_OPERATIONS(24)
CONSOLE_INSTANTIATE_NUMBER_OPERATIONS(56)

}  // namespace console
