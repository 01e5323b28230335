/*
 * Checks that errors reach the user in the right words. One table fixes the message for each code,
 * a second provokes errors in the arithmetic, the formatted printing and the text storage and
 * compares the message, not the code. Together they catch a code constant with a wrong number,
 * which a comparison against the same constant would let through. A last test covers the
 * four-digit form of addresses.
 */
#include "core/runtime_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/field_template.h"
#include "core/number.h"
#include "core/text.h"

namespace console {
namespace {

// Every code prints its own message, with its capitals; any other code is unprintable.
TEST(RuntimeErrorMessages, EveryCodeHasItsOwnMessage) {
    // The codes have gaps, so the last rows try numbers below the first code, inside a gap, just
    // past the last code and far beyond it; they must share the fallback message.
    struct Case {
        int code;
        std::string_view message;
    } cases[] = {
        {2, "Syntax error"},
        {3, "RETURN without GOSUB"},
        {4, "Out of DATA"},
        {5, "Illegal function call"},
        {6, "Overflow"},
        {7, "Out of memory"},
        {9, "Subscript out of range"},
        {11, "Division by zero"},
        {13, "Type mismatch"},
        {14, "Out of string space"},
        {16, "String formula too complex"},
        {19, "No RESUME"},
        {20, "RESUME without error"},
        {24, "Device Timeout"},
        {25, "Device Fault"},
        {27, "Out of Paper"},
        {50, "FIELD overflow"},
        {51, "Internal error"},
        {52, "Bad file number"},
        {53, "File not found"},
        {54, "Bad file mode"},
        {55, "File already open"},
        {57, "Device I/O Error"},
        {58, "File already exists"},
        {61, "Disk full"},
        {62, "Input past end"},
        {63, "Bad record number"},
        {64, "Bad file name"},
        {67, "Too many files"},
        {68, "Device Unavailable"},
        {69, "Communication buffer overflow"},
        {70, "Disk Write Protect"},
        {71, "Disk not Ready"},
        {72, "Disk Media Error"},
        {0, "Unprintable error"},
        {1, "Unprintable error"},
        {8, "Unprintable error"},
        {56, "Unprintable error"},
        {73, "Unprintable error"},
        {255, "Unprintable error"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_message(c.code), c.message) << c.code;
}

// Collects nothing: the operations below fail before the first character matters.
class NoTarget final : public OutputTarget {
  public:
    // No width and a column fixed at 0: the target has no layout of its own that could influence
    // the error.
    std::optional<int> width() const override { return std::nullopt; }
    int column() const override { return 0; }
    void write_char(uint8_t) override {}
    void end_line() override {}
};

// What the core raises is reported by its message, not only by the name of its code: a
// code that names the wrong number reads as another error, or as none.
TEST(RuntimeErrorMessages, WhatTheCoreRaisesReadsAsItsOwnError) {
    struct Case {
        const char* what;
        // Each operation creates its own target, values and texts, so the cases are independent of
        // one another.
        std::function<void()> operation;
        std::string_view message;
    } cases[] = {
        {"a division by zero", [] { quotient(Number(1), Number(0)); }, "Division by zero"},
        {"a double width division by zero", [] { quotient(DoubleNumber(7), DoubleNumber(0)); },
         "Division by zero"},
        {"a text for a number field",
         [] {
             NoTarget target;
             // The explicit std::string makes this a text value; the field "###" takes only a
             // number.
             const std::vector<FieldValue> values{std::string("Text")};
             print_formatted(target, "###", values);
         },
         "Type mismatch"},
        {"a number for a text field",
         [] {
             NoTarget target;
             const std::vector<FieldValue> values{Number(1)};
             print_formatted(target, "!", values);
         },
         "Type mismatch"},
        {"a template without fields",
         [] {
             NoTarget target;
             const std::vector<FieldValue> values{Number(1)};
             // The template holds no field character, so the value has no place to go. That is an
             // error of the call, not a type mismatch.
             print_formatted(target, "keine", values);
         },
         "Illegal function call"},
        {"a product past the range",
         [] {
             Number x(1000);
             // Left alone, the loop would reach 1000^21 = 10^63; the product that first leaves the
             // range raises the error and ends it.
             for (int i = 0; i < 20; ++i) x = product(x, Number(1000));
         },
         "Overflow"},
        {"texts past the storage",
         [] {
             // Keeps the texts alive so that their bytes add up, to 327670 if all ten fitted. When
             // the error unwinds the lambda the vector is destroyed, and the storage is free again
             // for later tests.
             std::vector<Text> kept;
             for (int i = 0; i < 10; ++i)
                 kept.emplace_back(std::string(TextStorage::kMaxLength, 'x'));
         },
         "Out of string space"},
    };
    for (const Case& c : cases) {
        // Stays in place if the operation raises nothing, so a missing error fails with a readable
        // text in place of an empty one.
        std::string_view reported = "nothing raised";
        try {
            c.operation();
        } catch (const RuntimeError& e) {
            reported = error_message(e.code);
        }
        EXPECT_EQ(reported, c.message) << c.what;
    }
}

// Every digit of the address counts: the report is how a user tells a developer where.
TEST(RuntimeErrorMessages, AddressWordsKeepEveryDigit) {
    // Four upper-case hexadecimal digits, padded with zeros, so 0 gives "0000". Only the low 16
    // bits count: 0x1FFFF gives "FFFF".
    const std::pair<unsigned, const char*> cases[] = {
        {0x1911, "1911"}, {0xABCD, "ABCD"}, {0x0000, "0000"}, {0xF00F, "F00F"}, {0x1FFFF, "FFFF"},
    };
    for (const auto& [value, word] : cases) EXPECT_EQ(address_word(value), word) << value;
}

}  // namespace
}  // namespace console
