#include "core/runtime_error.h"

#include <gtest/gtest.h>

#include <string_view>

namespace console {
namespace {

// Every code prints its own message, with its capitals; any other code is unprintable.
TEST(RuntimeErrorMessages, EveryCodeHasItsOwnMessage) {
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

// Every digit of the address counts: the report is how a user tells a developer where.
TEST(RuntimeErrorMessages, AddressWordsKeepEveryDigit) {
    const std::pair<unsigned, const char*> cases[] = {
        {0x1911, "1911"}, {0xABCD, "ABCD"}, {0x0000, "0000"}, {0xF00F, "F00F"}, {0x1FFFF, "FFFF"},
    };
    for (const auto& [value, word] : cases) EXPECT_EQ(address_word(value), word) << value;
}

}  // namespace
}  // namespace console
