#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace console {

__extension__ typedef unsigned __int128 uint128_t;

// A rounded binary value without range limits: significand * 2^exponent, the significand
// holding exactly P bits (or 0). Intermediate results such as 10^55 live here.
struct BinaryValue {
    uint64_t significand = 0;
    int exponent = 0;
};
template <int P>
BinaryValue round_binary(uint128_t magnitude, int exponent, bool sticky = false);
template <int P>
BinaryValue multiply_binary(BinaryValue a, BinaryValue b);
template <int P>
BinaryValue divide_binary(BinaryValue a, BinaryValue b);
// 10^n (n >= 0) rounded to P bits, whatever its size.
template <int P>
BinaryValue power_of_ten_binary(int n);

// A binary floating-point value with a Precision-bit significand (leading bit stored)
// and the range 2^-128 <= |x| <= (1 - 2^-Precision) * 2^127. No infinity, no NaN,
// no negative zero. Every rounding into it is to nearest, ties to even; results
// above the range raise Overflow, results below it become 0.
template <int Precision>
class BasicNumber {
  public:
    static_assert(Precision >= 2 && Precision <= 60);
    static constexpr int precision = Precision;

    constexpr BasicNumber() = default;
    // Whole numbers; exact while they fit the significand.
    BasicNumber(int64_t whole);  // NOLINT(google-explicit-constructor): Number(1) reads naturally

    // Rounds the exact value (-1)^negative * magnitude * 2^exponent, where `sticky` says a
    // non-zero remainder lies below the magnitude's lowest bit.
    static BasicNumber from_exact(bool negative, uint128_t magnitude, int exponent,
                                  bool sticky = false);
    // Checks the range of an already rounded value.
    static BasicNumber from_binary(bool negative, BinaryValue value);
    BinaryValue magnitude() const { return {significand_, exponent_}; }

    // Rounds another width's value into this one.
    template <int Other>
    static BasicNumber from(BasicNumber<Other> other) {
        return from_exact(other.negative(), other.significand(), other.exponent());
    }

    bool negative() const { return negative_; }
    bool is_zero() const { return significand_ == 0; }
    // The value is significand * 2^exponent; a non-zero significand has exactly Precision bits.
    uint64_t significand() const { return significand_; }
    int exponent() const { return exponent_; }

    friend bool operator==(const BasicNumber&, const BasicNumber&) = default;

  private:
    bool negative_ = false;
    int exponent_ = 0;
    uint64_t significand_ = 0;
};

extern template class BasicNumber<24>;
extern template class BasicNumber<56>;

using Number = BasicNumber<24>;        // single width
using DoubleNumber = BasicNumber<56>;  // double width

template <int P>
BasicNumber<P> sum(BasicNumber<P> a, BasicNumber<P> b);
template <int P>
BasicNumber<P> product(BasicNumber<P> a, BasicNumber<P> b);
template <int P>
BasicNumber<P> quotient(BasicNumber<P> a, BasicNumber<P> b);
template <int P>
std::strong_ordering compare(BasicNumber<P> a, BasicNumber<P> b);
// The largest whole number not greater than x.
template <int P>
BasicNumber<P> integer_part(BasicNumber<P> x);
// 10^n rounded to the width; raises Overflow beyond the range.
template <int P>
BasicNumber<P> power_of_ten(int n);

// Exact decimal expansion: value = digits * 10^exponent, digits without leading zeros
// ("0" for zero). No sign.
struct DecimalExpansion {
    std::string digits;
    int exponent = 0;
};
template <int P>
DecimalExpansion exact_decimal(BasicNumber<P> x);

// Rounds a digit string (most significant first) to at most `keep` digits, half up, and
// adjusts the exponent so digits * 10^exponent stays the value. Trailing zeros are removed.
// keep <= 0 keeps nothing: the result is "" unless the first digit rounds up to "1".
DecimalExpansion round_half_up(DecimalExpansion value, int keep);

// The free number form: sign position, at most 7 significant digits, fixed or exponent form.
std::string free_form(Number x);

}  // namespace console
