/*
 * Checks convert_line, which turns an entered line into one value for each requested target or
 * gives a verdict that refuses it. The first tests compare verdicts and printed values for single
 * and double width, and later ones pin down rounding at the limits of the mantissa and the power
 * of ten. For long entries the expected result comes from exactly_rounded, a slow long division in
 * 128-bit integers that shares no code with the conversion. The last tests cover text entries and
 * lines with several targets. Values are read only after the verdict is known to be accepted, or
 * through calls that expect it to be.
 */
#include "core/input_conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace console {
namespace {

// convert_line takes a list of targets and expects as many values in the line, so these lists of
// one make a comma outside quotes a reason to refuse.
constexpr TargetKind kSingle[] = {TargetKind::single_number};
constexpr TargetKind kDouble[] = {TargetKind::double_number};
constexpr TargetKind kText[] = {TargetKind::text};

struct NumberCase {
    const char* line;
    LineVerdict verdict;
    const char* shown;  // free form of the single-width value when accepted
};

// Hexadecimal and octal entries are 16-bit patterns with a sign: &HABCD is 43981, and 43981 -
// 65536 gives -21555, while &H10000 no longer fits. Blanks inside a number are skipped, so "1 2"
// is 12. A lone sign, point, type mark or exponent letter counts as 0. "0e50" overflows although
// its digits are zero, so the power of ten is judged without regard to them.
TEST(ConvertLine, SingleWidthNumbers) {
    const NumberCase cases[] = {
        {"25", LineVerdict::accepted, " 25"},
        {"25,3", LineVerdict::redo_from_start, ""},
        {"1e38", LineVerdict::accepted, " 1E+38"},
        {"0.1e39", LineVerdict::accepted, " 1E+38"},
        {"1e39", LineVerdict::overflow, ""},
        {"10e38", LineVerdict::overflow, ""},
        {"&H1F", LineVerdict::accepted, " 31"},
        {"&h1f", LineVerdict::accepted, " 31"},
        {"&HA", LineVerdict::accepted, " 10"},
        {"&Hb", LineVerdict::accepted, " 11"},
        {"&HC", LineVerdict::accepted, " 12"},
        {"&Hd", LineVerdict::accepted, " 13"},
        {"&HE", LineVerdict::accepted, " 14"},
        {"&H9", LineVerdict::accepted, " 9"},
        {"&H19", LineVerdict::accepted, " 25"},
        {"&H90", LineVerdict::accepted, " 144"},
        {"&HABCD", LineVerdict::accepted, "-21555"},
        {"&HFFFF", LineVerdict::accepted, "-1"},
        {"&H8000", LineVerdict::accepted, "-32768"},
        {"&H10000", LineVerdict::overflow, ""},
        {"-&H1F", LineVerdict::redo_from_start, ""},
        {"&O17", LineVerdict::accepted, " 15"},
        {"&17", LineVerdict::accepted, " 15"},
        {"&18", LineVerdict::redo_from_start, ""},
        {"&", LineVerdict::accepted, " 0"},
        {"1.2.3", LineVerdict::redo_from_start, ""},
        {"1e-60", LineVerdict::accepted, " 0"},
        {"12.50", LineVerdict::accepted, " 12.5"},
        {"1 2", LineVerdict::accepted, " 12"},
        {"  -3.5e1  ", LineVerdict::accepted, "-35"},
        {"- 3 . 5 E 1", LineVerdict::accepted, "-35"},
        {"12abc", LineVerdict::redo_from_start, ""},
        {"abc", LineVerdict::redo_from_start, ""},
        {"", LineVerdict::accepted, " 0"},
        {"   ", LineVerdict::accepted, " 0"},
        {"+", LineVerdict::accepted, " 0"},
        {"-", LineVerdict::accepted, " 0"},
        {".", LineVerdict::accepted, " 0"},
        {"%", LineVerdict::accepted, " 0"},
        {"E", LineVerdict::accepted, " 0"},
        {"d", LineVerdict::accepted, " 0"},
        {"5%", LineVerdict::accepted, " 5"},
        {"5!", LineVerdict::accepted, " 5"},
        {"5#", LineVerdict::accepted, " 5"},
        {"5%%", LineVerdict::redo_from_start, ""},
        {"1d2", LineVerdict::accepted, " 100"},
        {"1E+5", LineVerdict::accepted, " 100000"},
        {"25e+0", LineVerdict::accepted, " 25"},
        {"1D+2", LineVerdict::accepted, " 100"},
        {"2.5E-1", LineVerdict::accepted, " .25"},
        {".5", LineVerdict::accepted, " .5"},
        {"123456789", LineVerdict::accepted, " 1.234568E+08"},
        {"1e99999", LineVerdict::overflow, ""},
        {"1e-99999", LineVerdict::accepted, " 0"},
        {"0e50", LineVerdict::overflow, ""},
    };
    for (const NumberCase& c : cases) {
        const LineConversion r = convert_line(c.line, kSingle);
        EXPECT_EQ(r.verdict, c.verdict) << "'" << c.line << "'";
        // Both verdicts are tested so that a wrongly accepted or refused line is reported once, by
        // the check above, and not again through a missing or meaningless value.
        if (r.verdict == LineVerdict::accepted && c.verdict == LineVerdict::accepted) {
            EXPECT_EQ(free_form(std::get<Number>(r.values.at(0))), c.shown) << c.line;
        }
    }
}

// A refused line is reported here and yields a default DoubleNumber, so the caller's comparison
// still runs without reading a value that may not be there.
DoubleNumber double_value(const char* line) {
    const LineConversion r = convert_line(line, kDouble);
    EXPECT_EQ(r.verdict, LineVerdict::accepted) << line;
    return r.verdict == LineVerdict::accepted ? std::get<DoubleNumber>(r.values.at(0))
                                              : DoubleNumber();
}

TEST(ConvertLine, DoubleWidthKeepsTenDigits) {
    EXPECT_EQ(double_value("1234567890"), DoubleNumber(1234567890));
    EXPECT_EQ(double_value("60050101"), DoubleNumber(60050101));
    // This odd number needs 54 bits, so a conversion that went through a 53-bit `double` would
    // miss it.
    EXPECT_EQ(double_value("12345678901234567"), DoubleNumber(12345678901234567));
    // The single width rounds the same digits to 24 bits.
    const LineConversion single = convert_line("1234567890", kSingle);
    // The number has 31 bits, so 24 bits leave steps of 128. 1234567890 / 128 is about 9645061.64,
    // and 9645062 * 128 is 1234567936.
    EXPECT_EQ(std::get<Number>(single.values[0]), Number(1234567936));
}

TEST(ConvertLine, PowerOfTenLimits) {
    // p = -55 still converts; below that the value is 0, whatever M is.
    EXPECT_FALSE(double_value("1000000000000000000e-55").is_zero());
    EXPECT_TRUE(double_value("1000000000000000000e-56").is_zero());
    // This is 10^-37, the same value as the first line of the test, which is not zero. The power
    // written in the entry decides, not the size of the result.
    EXPECT_TRUE(double_value("10000000000000000000e-56").is_zero());
    EXPECT_EQ(convert_line("1e38", kDouble).verdict, LineVerdict::accepted);
    EXPECT_EQ(convert_line("1e39", kDouble).verdict, LineVerdict::overflow);
}

TEST(ConvertLine, VeryLongMantissaMovesThePowerOfTen) {
    // The first 20 digits still fit in 64 bits; the three that follow are dropped and raise the
    // power of ten by three.
    EXPECT_EQ(double_value("12345678901234567890123"), double_value("12345678901234567890e3"));
    // 2^64 - 1 is the largest 64-bit mantissa and 2^64 the first number beyond it. Both round to
    // 2^64, so the change of method must not show in the value.
    EXPECT_EQ(double_value("18446744073709551615"), double_value("18446744073709551616"));
    // Digits after the point beyond the mantissa are dropped, not counted.
    EXPECT_EQ(double_value("12345678901234567890.999"), double_value("12345678901234567891"));
}

TEST(ConvertLine, WorkingWidthFollowsMantissaAndTarget) {
    // Below 2^24 with a single target the product is rounded once, at 24 bits.
    const LineConversion r = convert_line("16777215e-1", kSingle);
    // 1677721.5 is held exactly as 13421772 / 8; the 1677722 comes from the free form, which shows
    // seven digits.
    EXPECT_EQ(free_form(std::get<Number>(r.values[0])), " 1677722");
    // A double-width result for a single target is rounded again, ties to even.
    const LineConversion tie = convert_line("16777217", kSingle);
    // 2^24 + 1 lies halfway between 2^24 and 2^24 + 2, the neighbours that 24 bits can hold, and
    // the tie goes to the even significand.
    EXPECT_EQ(std::get<Number>(tie.values[0]), Number(16777216));
}

TEST(ConvertLine, WholeNumberIsRoundedOnceToTheTargetWidth) {
    // 2^63 + 2^40 + 2^39 - 1: just below the tie between 2^63 + 2^40 and 2^63 + 2^41. A
    // detour through the double width would round it up onto the tie, then to even.
    const LineConversion r = convert_line("9223373686122217471", kSingle);
    ASSERT_EQ(r.verdict, LineVerdict::accepted);
    // At 24 bits the step above 2^63 is 2^40, so the expected value is itself representable and
    // from_exact has nothing to round.
    EXPECT_EQ(std::get<Number>(r.values[0]),
              Number::from_exact(false, (uint128_t{1} << 63) + (uint128_t{1} << 40), 0));
}

// numerator / denominator rounded to `bits` bits, to nearest, ties to even: the reference the
// conversion must meet, computed bit by bit by long division.
BinaryValue exactly_rounded(uint128_t numerator, uint128_t denominator, int bits) {
    const auto bit_length = [](uint128_t v) {
        int n = 0;
        for (; v != 0; v >>= 1) ++n;
        return n;
    };
    uint128_t whole = numerator / denominator;
    uint128_t rest = numerator % denominator;
    bool round_bit = false;
    bool sticky = false;
    int exponent = 0;
    // The whole part alone has too many bits. The highest dropped bit becomes round_bit, and
    // sticky records whether anything below it, the remainder included, is not zero. With 39
    // (100111) and 4 bits, two are dropped, both set: 9 is rounded up to 10 with exponent 2, which
    // is 40.
    if (const int length = bit_length(whole); length > bits) {
        const int dropped = length - bits;
        round_bit = (whole >> (dropped - 1)) & 1;
        sticky = rest != 0 || (whole & ((uint128_t{1} << (dropped - 1)) - 1)) != 0;
        whole >>= dropped;
        exponent = dropped;
    } else {
        // One step of binary long division: gives the next bit after the point and keeps the
        // remainder below the denominator. For 1/3 the remainder goes 1, 2, 1 and the bits are 0,
        // 1.
        const auto next_bit = [&] {
            rest *= 2;
            const bool bit = rest >= denominator;
            if (bit) rest -= denominator;
            return bit;
        };
        // Leading zero bits lower the exponent without lengthening `whole`, so small quotients
        // also end with exactly `bits` significant bits. 1/3 at 3 bits takes the bits 0, 1, 0, 1
        // and stops at 5 with exponent -4, which is 5/16.
        while (bit_length(whole) < bits) {
            whole = whole * 2 + (next_bit() ? 1 : 0);
            --exponent;
        }
        // One bit more than is kept decides the half; whatever remains after it only tells a tie
        // from more than half.
        round_bit = next_bit();
        sticky = rest != 0;
    }
    // Rounds up above the half, and on an exact half only when the last kept bit is odd.
    if (round_bit && (sticky || (whole & 1))) ++whole;
    // Rounding up a significand of all ones carries into a new bit: 1111 becomes 10000. The bit
    // shifted out is then 0, so nothing is lost.
    if (bit_length(whole) > bits) {
        whole >>= 1;
        ++exponent;
    }
    return {static_cast<uint64_t>(whole), exponent};
}

// Expects digits only and does not check for overflow. 128 bits hold any number of 38 digits, and
// the longest string used here has 23.
uint128_t digits_value(std::string_view digits) {
    uint128_t v = 0;
    for (char c : digits) v = v * 10 + static_cast<unsigned>(c - '0');
    return v;
}

// Entries whose digits go beyond what 64 bits or 19 decimal digits hold are still rounded
// once, exactly, into the double width.
TEST(ConvertLine, LongDoubleWidthEntriesAreRoundedExactly) {
    // The last three entries lie above 2^64 - 1, so their digits do not fit in a 64-bit mantissa
    // at all.
    const char* whole_numbers[] = {
        // 20 digits whose first 19 lie between 1.677E18 and 1.845E18, near the ties of
        // the double width's last place.
        "16780000000000000127", "16780000000000000128", "16780000000000000129",
        "17000000000000000127", "17000000000000000128", "17000000000000000384",
        "18000000000000000127", "18000000000000000128", "18000000000000000129",
        "18440000000000000127", "18440000000000000128", "18440000000000000384",
        "18446744073709553023", "18446744073709553024", "18446744073709553025",
    };
    for (const char* line : whole_numbers) {
        const LineConversion r = convert_line(line, kDouble);
        ASSERT_EQ(r.verdict, LineVerdict::accepted) << line;
        const BinaryValue expected =
            exactly_rounded(digits_value(line), 1, DoubleNumber::precision);
        const DoubleNumber got = std::get<DoubleNumber>(r.values[0]);
        // Significand and exponent are compared separately, so a result with the right value but a
        // different scaling also fails.
        EXPECT_EQ(got.significand(), expected.significand) << line;
        EXPECT_EQ(got.exponent(), expected.exponent) << line;
    }
    const char* fractions[] = {
        "1680968327386836288097",  // its digits beyond the nineteenth decide the rounding
        "1680968327386836288096", "1680968327386836288098",
        "9999999999999999999999", "1000000000000000000001",
    };
    for (const char* digits : fractions) {
        const std::string line = std::string(".") + digits;
        const LineConversion r = convert_line(line, kDouble);
        ASSERT_EQ(r.verdict, LineVerdict::accepted) << line;
        // Each entry has 22 digits after the point, so its exact value is those digits over 10^22.
        // Adding an entry of another length means changing the denominator.
        const BinaryValue expected = exactly_rounded(
            digits_value(digits), digits_value("10000000000000000000000"), DoubleNumber::precision);
        const DoubleNumber got = std::get<DoubleNumber>(r.values[0]);
        EXPECT_EQ(got.significand(), expected.significand) << line;
        EXPECT_EQ(got.exponent(), expected.exponent) << line;
    }
}

// M is the entry's digits read as one whole number without the point: 1677721.6 has M = 16777216
// and the power -1. The expected value is significand * 2^exponent, so 13421773 with -3 is
// 1677721.625.
TEST(ConvertLine, SingleTargetSwitchesToTheDoubleWidthWhenTheMantissaReaches2To24) {
    struct Case {
        const char* line;
        uint64_t significand;
        int exponent;
    } cases[] = {
        {"1677721.5", 13421772, -3},  // M = 2^24 - 1: single width, exact
        {"1677721.6", 13421773, -3},  // M = 2^24
        {"1677721.7", 13421774, -3},  // M = 2^24 + 1: 1677721.75, not 1677721.625
        // Below 2^24 the quotient is taken at the single width, with 10^13 rounded to it:
        // one step above the correctly rounded 14757394.
        {"16777215E-13", 14757395, -43},
        {"16777216E-13", 14757395, -43},  // correctly rounded; the single width gives ...396
        {"16777217E-13", 14757396, -43},
    };
    for (const Case& c : cases) {
        const LineConversion r = convert_line(c.line, kSingle);
        ASSERT_EQ(r.verdict, LineVerdict::accepted) << c.line;
        // Compares the exact binary value, because the seven digits of the free form would show
        // 1677721.625 and 1677721.75 alike as 1677722.
        EXPECT_EQ(std::get<Number>(r.values[0]),
                  Number::from_exact(false, c.significand, c.exponent))
            << c.line;
    }
}

// Blanks around an unquoted text are dropped, those inside it stay. A quote has its special
// meaning only as the first character after leading blanks; there it protects commas and blanks up
// to the closing quote, or up to the end of the line when none follows. After a closing quote only
// blanks may come.
TEST(ConvertLine, Texts) {
    struct Case {
        const char* line;
        LineVerdict verdict;
        const char* value;
    } cases[] = {
        {"J", LineVerdict::accepted, "J"},
        {"   J   ", LineVerdict::accepted, "J"},
        {"j", LineVerdict::accepted, "j"},
        {"", LineVerdict::accepted, ""},
        {"    ", LineVerdict::accepted, ""},
        {"Berlin, Hauptstr. 1", LineVerdict::redo_from_start, ""},
        {"\"Berlin, Hauptstr. 1\"", LineVerdict::accepted, "Berlin, Hauptstr. 1"},
        {"\"  open quote, never closed  ", LineVerdict::accepted, "  open quote, never closed  "},
        {"\"closed\" extra", LineVerdict::redo_from_start, ""},
        {"\"closed\"   ", LineVerdict::accepted, "closed"},
        {"a \"quote\" inside", LineVerdict::accepted, "a \"quote\" inside"},
        {"two  words  ", LineVerdict::accepted, "two  words"},
        {",", LineVerdict::redo_from_start, ""},
    };
    for (const Case& c : cases) {
        const LineConversion r = convert_line(c.line, kText);
        EXPECT_EQ(r.verdict, c.verdict) << c.line;
        if (r.verdict == LineVerdict::accepted) {
            EXPECT_EQ(std::get<std::string>(r.values.at(0)), c.value) << c.line;
        }
    }
}

TEST(ConvertLine, SeveralTargets) {
    const TargetKind targets[] = {TargetKind::text, TargetKind::single_number, TargetKind::text};
    // The blanks before both commas are dropped, and the comma inside the quotes does not separate
    // values, so the line has exactly three.
    const LineConversion ok = convert_line("Anna , 12 ,\"x, y\"", targets);
    ASSERT_EQ(ok.verdict, LineVerdict::accepted);
    EXPECT_EQ(std::get<std::string>(ok.values[0]), "Anna");
    EXPECT_EQ(std::get<Number>(ok.values[1]), Number(12));
    EXPECT_EQ(std::get<std::string>(ok.values[2]), "x, y");
    // The number of values must match the targets: these lines have two, one, four and two instead
    // of three.
    for (const char* refused : {"Anna, 12", "Anna", "Anna, 12, x, y", "Anna 12, x"}) {
        EXPECT_EQ(convert_line(refused, targets).verdict, LineVerdict::redo_from_start) << refused;
    }
    // One number out of range decides the verdict for the whole line, although the texts around it
    // are fine.
    EXPECT_EQ(convert_line("a, 1e40, b", targets).verdict, LineVerdict::overflow);
}

}  // namespace
}  // namespace console
