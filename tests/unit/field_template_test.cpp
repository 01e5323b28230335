/*
 * Checks the text that print_formatted writes for a template and a list of values. Numbers start
 * as entry lines: typed and typed_single send them through convert_line, so a case carries the
 * rounding of that width. formatted prints into a fresh RecordingTarget and returns the collected
 * bytes, while error_of takes the same path and returns the code of a RuntimeError. Most expected
 * texts end in "|", which shows that the line was ended after the last output.
 */
#include "core/field_template.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/input_conversion.h"
#include "core/runtime_error.h"

namespace console {
namespace {

// Collects what a template writes; ends of lines show as "|".
class RecordingTarget final : public OutputTarget {
  public:
    // No width is reported, so the expected texts hold no line break caused by a full line.
    std::optional<int> width() const override { return std::nullopt; }
    int column() const override { return column_; }
    // One byte is one column, also for code page bytes above 0x7f.
    void write_char(uint8_t c) override {
        text += static_cast<char>(c);
        ++column_;
    }
    void end_line() override {
        text += '|';
        column_ = 0;
    }
    std::string text;

  private:
    int column_ = 0;
};

DoubleNumber typed(const char* line) {
    const TargetKind kind[] = {TargetKind::double_number};
    // at(0) throws when the conversion yields no value, so a mistyped case fails instead of
    // printing something else.
    return std::get<DoubleNumber>(convert_line(line, kind).values.at(0));
}

Number typed_single(const char* line) {
    const TargetKind kind[] = {TargetKind::single_number};
    return std::get<Number>(convert_line(line, kind).values.at(0));
}

std::string formatted(std::string_view t, std::vector<FieldValue> values) {
    RecordingTarget target;
    print_formatted(target, t, values);
    return target.text;
}

// Returns 0 when nothing is thrown, which lets the same comparison cover templates that must be
// accepted.
int error_of(std::string_view t, std::vector<FieldValue> values) {
    try {
        formatted(t, std::move(values));
    } catch (const RuntimeError& e) {
        return e.code;
    }
    return 0;
}

// The field's places include one for a minus sign: "########.##" takes 12345678, but -12345678
// needs nine places before the point and gets a leading "%". A number up to four places too long
// keeps its digits behind the "%"; from five on it turns to exponent form. In "########" the 13
// digits of 1234567890123 are five too many, so one place goes to the sign and seven to digits:
// 1234568D+06. A value that rounds to zero keeps its minus sign, as -0.004 does.
TEST(NumberField, DoubleWidthValues) {
    struct Case {
        const char* field;
        const char* typed;
        const char* shown;
    } cases[] = {
        {"########", "60050101", "60050101"},
        {"##########", "1234567890", "1234567890"},
        {"##########", "4711", "      4711"},
        {"########.##", "150", "     150.00"},
        {"########.##", "0.5", "       0.50"},
        {"########.##", "0", "       0.00"},
        {"########.##", "-12.5", "     -12.50"},
        {"########.##", "12345.678", "   12345.68"},
        {"########.##", "0.005", "       0.01"},
        {"########.##", "-0.004", "      -0.00"},
        {"########.##", "0.999", "       1.00"},
        {"########.##", "-20", "     -20.00"},
        {"########.##", "9.995", "      10.00"},
        {"########.##", "99999999.995", "%100000000.00"},
        {"########.##", "123456789", "%123456789.00"},
        {"########.##", "12345678", "12345678.00"},
        {"########.##", "-12345678", "%-12345678.00"},
        {"########", "123456789", "%123456789"},
        {"########", "1234567890123", "% 1234568D+06"},
        {"##########", "123456789012345", "% 123456789D+06"},
        {"###########", "12345678901", "12345678901"},
        {"##########", "12345678901", "%12345678901"},
        {"####", "12345", "%12345"},   // one position short
        {"##", "123456", "%123456"},   // four short: still digits
        {"##", "1234567", "% 1D+06"},  // five short: exponent form
        {".##", "0.25", ".25"},
        {".##", "-0.25", "%-.25"},
        {"#.#", "0.04", "0.0"},
        {"#", "0.4", "0"},
        {"#", "0.5", "1"},
        {"##.##", "-0.001", "-0.00"},
        // Zero with no spare position before the point: the sign takes the only one.
        {"#.##", "-0.004", "-.00"},
        {".##", "0", ".00"},
        {"#.##", "0", "0.00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatted(c.field, {typed(c.typed)}), std::string(c.shown) + "|")
            << c.field << " " << c.typed;
    }
}

// The letter follows the value's width, E for single and D for double. In "##.##^^^^" one of the
// two places before the point is kept for the sign, so 1234.5 shows as 1.23 with exponent 3.
TEST(NumberField, SingleWidthExponentLetter) {
    EXPECT_EQ(formatted("##", {typed_single("1234567")}), "% 1E+06|");
    // 2.25 is exact in binary, so this is a true tie, and it goes up to 2.3 and not to the even
    // 2.2.
    EXPECT_EQ(formatted("####.#", {typed_single("2.25")}), "   2.3|");
    EXPECT_EQ(formatted("##.##^^^^", {typed_single("1234.5")}), " 1.23E+03|");
    EXPECT_EQ(formatted("##.##^^^^", {typed("-0.000123")}), "-1.23D-04|");
    EXPECT_EQ(formatted("##^^^^", {typed("0")}), " 0D+00|");
}

// A leading sign or "$" stands directly before the first digit, not at the field's left edge. "**"
// and "$$" add places as well: "**###" is five wide and shows -12 as "**-12". A trailing "-"
// leaves a blank for a positive number, and a comma with no digits to its left becomes a fill
// character, so 12 in "#,###" is three blanks and "12".
TEST(NumberField, FurtherTemplateCharacters) {
    struct Case {
        const char* field;
        const char* typed;
        const char* shown;
    } cases[] = {
        {"+##", "5", " +5"},      {"+##", "-5", " -5"},       {"##-", "-5", " 5-"},
        {"##-", "5", " 5 "},      {"##+", "5", " 5+"},        {"##+", "-5", " 5-"},
        {"**##", "12", "**12"},   {"**###", "-12", "**-12"},  {"$$##", "12", " $12"},
        {"**$##", "12", "**$12"}, {"#,###", "1234", "1,234"}, {"##,###.##", "1234.5", " 1,234.50"},
        {"#,###", "12", "   12"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatted(c.field, {typed(c.typed)}), std::string(c.shown) + "|")
            << c.field << " " << c.typed;
    }
}

TEST(TextField, CutsPadsAndTakesBytesAsTheyAre) {
    const std::string umlauts = "\x84\x94\x81";
    // Both backslashes count towards the width, so two blanks between them make a field of four
    // characters.
    EXPECT_EQ(formatted("\\  \\", {std::string("abcdef")}), "abcd|");
    EXPECT_EQ(formatted("\\  \\", {std::string("ab")}), "ab  |");
    EXPECT_EQ(formatted("\\  \\", {std::string()}), "    |");
    EXPECT_EQ(formatted("\\\\", {std::string("xyz")}), "xy|");
    // Three code page bytes fill the three places exactly; counted as UTF-8 the umlauts would take
    // six.
    EXPECT_EQ(formatted("\\ \\", {umlauts}), umlauts + "|");
    EXPECT_EQ(formatted("!", {std::string("Hallo")}), "H|");
    EXPECT_EQ(formatted("!", {std::string()}), " |");
    EXPECT_EQ(formatted("[&]", {std::string("Hallo")}), "[Hallo]|");
}

TEST(PrintFormatted, TemplateReuse) {
    EXPECT_EQ(formatted("<##>", {typed("5")}), "< 5>|");
    // Output stops at the first field left without a value, but the literal text before it is
    // still written: "y" appears, "z" does not.
    EXPECT_EQ(formatted("x##y##z", {typed("7")}), "x 7y|");
    // The third value starts the template again, so "z" and the second "x" stand between 2 and 3.
    EXPECT_EQ(formatted("x##y##z", {typed("1"), typed("2"), typed("3")}), "x 1y 2zx 3y|");
    EXPECT_EQ(formatted("[##]", {typed("1"), typed("2")}), "[ 1][ 2]|");
    EXPECT_EQ(formatted("a\\ \\, \\ \\!", {std::string("xy"), std::string("zw")}),
              "axy , zw |");  // the waiting "!" field gets no value
    // The "_" uses up the first "#" as a literal, which leaves a field of two places.
    EXPECT_EQ(formatted("_###", {typed("5")}), "# 5|");
    // "_" before the template's last character makes it a literal.
    EXPECT_EQ(formatted("##_%", {typed("50")}), "50%|");
    // A "_" that is the template's last character has nothing to make literal: it is itself.
    EXPECT_EQ(formatted("##_", {typed("5")}), " 5_|");
    // The template character right after a "!" field is written.
    EXPECT_EQ(formatted("!:", {std::string("Hallo")}), "H:|");
    EXPECT_EQ(formatted("!-!", {std::string("Ja"), std::string("Nein")}), "J-N|");
    // A backslash without blanks and a second backslash is a literal.
    EXPECT_EQ(formatted("\\ x#", {typed("5")}), "\\ x5|");
}

TEST(PrintFormatted, Errors) {
    EXPECT_EQ(error_of("", {typed("1")}), error_code::illegal_function_call);
    EXPECT_EQ(error_of("no fields", {typed("1")}), error_code::illegal_function_call);
    EXPECT_EQ(error_of(std::string(25, '#'), {typed("1")}), error_code::illegal_function_call);
    // A number field may be 24 characters wide, and the point counts: 21 places plus ".##" is 24
    // and passes, 22 plus ".##" is 25 and fails.
    EXPECT_EQ(error_of(std::string(24, '#'), {typed("1")}), 0);
    EXPECT_EQ(error_of(std::string(21, '#') + ".##", {typed("1")}), 0);
    EXPECT_EQ(error_of(std::string(22, '#') + ".##", {typed("1")}),
              error_code::illegal_function_call);
    EXPECT_EQ(error_of("##", {std::string("text")}), error_code::type_mismatch);
    EXPECT_EQ(error_of("\\ \\", {typed("1")}), error_code::type_mismatch);
    EXPECT_EQ(error_of("!", {typed("1")}), error_code::type_mismatch);
}

TEST(PrintFormatted, LiteralsBeforeAFailingFieldAreWritten) {
    // Calls print_formatted directly, because formatted() would lose its target, and the text in
    // it, when the exception passes through.
    RecordingTarget target;
    const std::vector<FieldValue> values{std::string("x")};
    EXPECT_THROW(print_formatted(target, "ab##", values), RuntimeError);
    EXPECT_EQ(target.text, "ab");
}

}  // namespace
}  // namespace console
