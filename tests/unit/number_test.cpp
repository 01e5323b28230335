/*
 * Tests binary floating-point numbers in two widths, 24 and 56 significant bits: arithmetic,
 * comparison, conversion and decimal text. Small helpers carry values between doubles and Number
 * and turn a thrown RuntimeError into its code. Subtraction is checked against a separate
 * reference that forms the difference in a 128-bit integer and rounds it once. The checks read a
 * value as significand times 2^exponent, with the significand filling its width.
 */
#include "core/number.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/runtime_error.h"

namespace console {
namespace {

Number single(double v) {
    // Test values are exact in a double and within the single width.
    int exponent = 0;
    // frexp gives a fraction from 0.5 up to 1, so scaling by 2^53 makes it a whole number with no
    // bit lost. 12.5 is 0.78125 * 2^4: the mantissa becomes 0.78125 * 2^53 and the exponent 4 - 53
    // = -49. Zero gives mantissa 0.
    const double fraction = std::frexp(std::fabs(v), &exponent);
    const auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
    return Number::from_exact(v < 0, mantissa, exponent - 53);
}

double as_double(Number x) {
    const double m = std::ldexp(static_cast<double>(x.significand()), x.exponent());
    return x.negative() ? -m : m;
}

Number power_of_two(int e) {
    return Number::from_exact(false, 1, e);
}

int overflow_code(auto&& operation) {
    try {
        operation();
    } catch (const RuntimeError& e) {
        return e.code;
    }
    return 0;
}

// From 2^24 on, neighbouring 24-bit values are 2 apart: 16777219 lies midway between 16777218 and
// 16777220, whose significands are 8388609 and 8388610, so the even one wins.
TEST(NumberSum, RoundsTiesToEven) {
    struct Case {
        double a, b, expected;
    } cases[] = {
        {16777216, 1, 16777216},  // halfway, the even neighbour is below
        {16777216, 3, 16777220},  // halfway, the even neighbour is above
        {16777216, 2, 16777218},  // exact
        {0.5, 0.25, 0.75},       {1, -1, 0}, {-2.5, 1, -1.5}, {1e-3, -1e-3, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(as_double(sum(single(c.a), single(c.b))), c.expected) << c.a << " + " << c.b;
    }
}

TEST(NumberSum, FarApartOperandsOnlyDecideTheRounding) {
    const Number one(1);
    EXPECT_EQ(sum(one, power_of_two(-100)), one);
    EXPECT_EQ(sum(one, Number::from_exact(true, 1, -100)), one);
    EXPECT_EQ(sum(Number(16777216), Number::from_exact(true, 3, -90)), Number(16777216));
}

// big_significand * 2^distance - small, as an exact integer, rounded once to P bits (to
// nearest, ties to even) and scaled by 2^exponent: significand and exponent.
template <int P>
std::pair<uint64_t, int> rounded_difference(uint64_t big_significand, int distance, uint64_t small,
                                            int exponent) {
    // The caller's big_significand has P bits and distance is at most 126 - P, so the shifted
    // value stays below 2^126 and no bit is lost.
    const uint128_t big = uint128_t{big_significand} << distance;
    uint128_t d = big < small ? small - big : big - small;
    // Zero has to leave here: the doubling loop below would never reach P bits with it.
    if (d == 0) return {0, 0};
    int length = 0;
    for (uint128_t v = d; v != 0; v >>= 1) ++length;
    if (length > P) {
        const int shift = length - P;
        // The bits about to be dropped, to be compared with half of the last kept place. With P =
        // 24 and d = 2^25 - 1, shift is 1, the remainder equals the half and the kept 16777215 is
        // odd, so it goes up to 2^24.
        const uint128_t remainder = d & ((uint128_t{1} << shift) - 1);
        const uint128_t half = uint128_t{1} << (shift - 1);
        d >>= shift;
        exponent += shift;
        if (remainder > half || (remainder == half && (d & 1) != 0)) ++d;
    }
    // As the numbers keep it: exactly P bits.
    while (d < (uint128_t{1} << (P - 1))) {
        d <<= 1;
        --exponent;
    }
    // Rounding up can carry into bit P, as 2^24 does for P = 24. The bit shifted out is then 0, so
    // halving does not round a second time.
    if (d >> P) {
        d >>= 1;
        ++exponent;
    }
    return {static_cast<uint64_t>(d), exponent};
}

// Subtractions whose smaller operand lies near or wholly below the result's last bit, at every
// distance, in both widths: each result is the exact difference rounded once to the nearest,
// ties to even, whatever the order and the signs.
template <int P>
void check_subtractions_at_every_distance() {
    using N = BasicNumber<P>;
    const uint64_t top = uint64_t{1} << (P - 1);
    const uint64_t all = (uint64_t{1} << P) - 1;
    // The smallest P-bit significand is a power of two: subtracting from it falls into the range
    // below, where neighbours are twice as close and one more bit of the small operand counts.
    const uint64_t bigs[] = {top, top + 1, all, top | (top >> 1), top + 2};
    const uint64_t smalls[] = {1, 3, all, top + 1, top | (top >> 1)};
    for (const uint64_t big : bigs) {
        const N a = N::from_exact(false, big, 0);
        for (const uint64_t small : smalls) {
            for (int distance = 0; distance <= 126 - P; ++distance) {
                // With this exponent a equals (big << distance) * 2^exponent, so both operands are
                // whole multiples of one unit, as rounded_difference expects.
                const int exponent = a.exponent() - distance;
                const N b = N::from_exact(false, small, exponent);
                const N minus_b = N::from_exact(true, small, exponent);
                const auto [significand, power] =
                    rounded_difference<P>(a.significand(), distance, small, exponent);
                const std::string what = std::to_string(big) + " - " + std::to_string(small) +
                                         "*2^" + std::to_string(exponent);
                for (const N r : {sum(a, minus_b), sum(minus_b, a)}) {
                    EXPECT_EQ(r.significand(), significand) << what;
                    if (significand != 0) {
                        EXPECT_EQ(r.exponent(), power) << what;
                    }
                }
                // -a + b is the mirror image of a - b, and ties to even treats both signs alike,
                // so the same significand must come out.
                const N negative = sum(N::from_exact(true, big, 0), b);
                EXPECT_EQ(negative.significand(), significand) << "-" << what;
            }
        }
    }
}

TEST(NumberSum, SubtractionOfASmallOperandRoundsOnceAtEveryDistance) {
    check_subtractions_at_every_distance<24>();
    check_subtractions_at_every_distance<56>();
}

TEST(NumberSum, ResultIsNeverNegativeZero) {
    const Number r = sum(Number(-5), Number(5));
    EXPECT_TRUE(r.is_zero());
    EXPECT_FALSE(r.negative());
}

TEST(NumberProduct, RoundsAndKeepsTheRangeEdges) {
    const Number a = Number::from_exact(false, (1u << 23) + 1, -23);  // 1 + 2^-23
    EXPECT_EQ(product(a, a).significand(), (1u << 23) + 2);           // 1 + 2^-22, 2^-46 dropped
    // Between 2^-128 and 2^-126 all 24 bits stay.
    const Number tiny =
        product(Number::from_exact(false, (1u << 23) + 1, -23 - 64), power_of_two(-63));
    EXPECT_EQ(tiny.significand(), (1u << 23) + 1);
    // A full 24-bit significand has its top bit at 2^23, so exponent + 23 is the power of two of
    // the leading bit: -64 - 63 = -127.
    EXPECT_EQ(tiny.exponent() + 23, -127);
    // The smallest magnitude is 2^-128; below it the result is 0, with no error.
    EXPECT_FALSE(product(power_of_two(-64), power_of_two(-64)).is_zero());
    EXPECT_TRUE(product(power_of_two(-65), power_of_two(-64)).is_zero());
}

TEST(NumberProduct, OverflowAboveTheLargestMagnitude) {
    const Number largest = Number::from_exact(false, (1u << 24) - 1, 127 - 24);
    EXPECT_EQ(overflow_code([&] { product(largest, Number(1)); }), 0);
    EXPECT_EQ(overflow_code([&] { product(power_of_two(126), Number(2)); }), error_code::overflow);
    EXPECT_EQ(overflow_code([&] { sum(largest, largest); }), error_code::overflow);
    // A value that rounds up to 2^127 is beyond the range too.
    EXPECT_EQ(overflow_code([&] { Number::from_exact(false, (uint128_t{1} << 25) - 1, 127 - 25); }),
              error_code::overflow);
}

TEST(NumberCompare, IsExact) {
    EXPECT_TRUE(compare(single(-0.5), Number()) < 0);
    EXPECT_TRUE(compare(Number(), single(1e-30)) < 0);
    EXPECT_TRUE(compare(single(12.5), Number(12)) > 0);
    EXPECT_TRUE(compare(single(12.5), Number(13)) < 0);
    EXPECT_TRUE(compare(Number(-3), Number(-2)) < 0);
    EXPECT_TRUE(compare(Number(7), single(7.0)) == 0);
    // Two negative numbers compare by magnitude, reversed.
    EXPECT_TRUE(compare(Number(-1), Number(-1)) == 0);
    EXPECT_TRUE(compare(Number(-5), Number(-1)) < 0);
    EXPECT_TRUE(compare(Number(-1), Number(-5)) > 0);
    EXPECT_TRUE(compare(single(-0.5), Number(-4)) > 0);
    EXPECT_TRUE(compare(single(-2.5), single(-2.25)) < 0);
}

TEST(NumberIntegerPart, RoundsTowardsMinusInfinity) {
    struct Case {
        double x, expected;
    } cases[] = {{2.9, 2}, {7, 7},     {-0.5, -1},           {-2.5, -3},   {-3, -3},
                 {0, 0},   {0.999, 0}, {8388608.5, 8388608}, {-1e-20, -1}, {12345678, 12345678}};
    // Negative fractions tell this from cutting off: -0.5 must give -1, and so must -1e-20.
    // 8388608.5 is 2^23 + 0.5, which uses the full 24 bits.
    for (const Case& c : cases) {
        EXPECT_EQ(as_double(integer_part(single(c.x))), c.expected) << c.x;
    }
}

TEST(DoubleNumber, HoldsFiftySixBits) {
    const DoubleNumber ten_digits(1234567890);
    EXPECT_EQ(ten_digits.significand() >> (56 - 31), 1234567890u);
    const DoubleNumber max_exact = DoubleNumber::from_exact(false, (uint64_t{1} << 56) - 1, 0);
    EXPECT_EQ(max_exact.significand(), (uint64_t{1} << 56) - 1);
    // One more bit rounds, ties to even.
    const DoubleNumber rounded = DoubleNumber::from_exact(false, (uint128_t{1} << 57) - 1, 0);
    // 2^57 - 1 halves to the odd 2^56 - 1 with a tie, rounds up to 2^56 and is brought back to 56
    // bits as 2^55 * 2^2.
    EXPECT_EQ(rounded.significand(), uint64_t{1} << 55);
    EXPECT_EQ(rounded.exponent(), 2);
}

TEST(NumberWidths, DoubleToSingleRoundsToNearestEven) {
    // 2^24 + 1 is halfway: even neighbour 2^24. 2^24 + 1 + 2^-30 is above halfway.
    EXPECT_EQ(Number::from(DoubleNumber(16777217)), Number(16777216));
    // The sum needs 55 bits, from 2^24 down to 2^-30, so it is exact in 56 and only the conversion
    // rounds.
    const DoubleNumber above = sum(DoubleNumber(16777217), DoubleNumber::from_exact(false, 1, -30));
    EXPECT_EQ(Number::from(above), Number(16777218));
}

TEST(PowerOfTen, RoundsToTheWidth) {
    EXPECT_EQ(power_of_ten<24>(0), Number(1));
    EXPECT_EQ(power_of_ten<24>(7), Number(10000000));
    // 10^38 needs rounding at 24 bits but stays in range.
    const Number e38 = power_of_ten<24>(38);
    EXPECT_EQ(e38.exponent() + 23, 126);
    const DoubleNumber e16 = power_of_ten<56>(16);
    EXPECT_EQ(e16, DoubleNumber(10000000000000000));
}

TEST(FreeNumberForm, TableOfCases) {
    struct Case {
        Number x;
        const char* text;
    } cases[] = {
        {Number(1), " 1"},
        {Number(49), " 49"},
        {Number(-3), "-3"},
        {Number(0), " 0"},
        {single(0.5), " .5"},
        {single(1.5), " 1.5"},
        {single(-12.25), "-12.25"},
        {Number(1234567), " 1234567"},
        {Number(9999999), " 9999999"},
        {Number(10000000), " 1E+07"},
        {Number(12345678), " 1.234568E+07"},
        {Number(16777216), " 1.677722E+07"},
        {quotient(Number(1), Number(3)), " .3333333"},
        {quotient(Number(2), Number(3)), " .6666667"},
        {quotient(Number(1), Number(10000000)), " .0000001"},
        {quotient(Number(15), power_of_ten<24>(9)), " 1.5E-08"},
        {quotient(Number(1), Number(100)), " .01"},
        {product(Number(-1), power_of_ten<24>(38)), "-1E+38"},
        {Number::from_exact(false, 1, -128), " 2.938736E-39"},
        {quotient(Number(2469135), Number(2)), " 1234568"},  // 1234567.5 rounds half up
    };
    // The table fixes the layout: a space or minus in front, no 0 before the point, at most seven
    // digits. Eight-digit whole numbers switch to E form, while .0000001 still fits in seven
    // places and 1.5E-08 does not.
    for (const Case& c : cases) EXPECT_EQ(free_form(c.x), c.text);
}

TEST(FreeNumberForm, RoundsTheExactBinaryValue) {
    // 0.15 is stored as 0.1500000059604644775390625: rounding the exact value to seven
    // digits gives .15, and 1.0000005 (stored just below) must not round up to 1.000001.
    EXPECT_EQ(free_form(quotient(Number(15), Number(100))), " .15");
    const Number just_below = Number::from_exact(false, 8388612, -23);  // 1.000000476837158
    EXPECT_EQ(free_form(just_below), " 1");
    const Number just_above = Number::from_exact(false, 8388613, -23);  // 1.000000596046448
    EXPECT_EQ(free_form(just_above), " 1.000001");
}

TEST(ExactDecimal, ExpandsWithoutLoss) {
    // digits * 10^exponent is the value: 2^-24 = 5^24 / 10^24, hence these digits with -24.
    // Trailing zeros move into the exponent, so 1234567890 becomes 123456789 with exponent 1.
    const DecimalExpansion d = exact_decimal(Number::from_exact(false, 1, -24));
    EXPECT_EQ(d.digits, "59604644775390625");
    EXPECT_EQ(d.exponent, -24);
    EXPECT_EQ(exact_decimal(DoubleNumber(1234567890)).digits, "123456789");
    EXPECT_EQ(exact_decimal(DoubleNumber(1234567890)).exponent, 1);
}

}  // namespace
}  // namespace console
