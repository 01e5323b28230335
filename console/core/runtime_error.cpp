/*
 * Turns error numbers into message text and formats a value as four hexadecimal digits, with no
 * state kept between calls.
 */
#include "core/runtime_error.h"

#include <array>
#include <utility>

namespace console {

namespace {
// The size must match the rows: a larger one would leave {0, ""} entries at the end, and code 0
// would then get an empty message.
constexpr std::array<std::pair<int, std::string_view>, 34> kMessages{{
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
}};
}  // namespace

std::string_view error_message(int code) {
    for (const auto& [c, message] : kMessages) {
        // The view points to a string literal, so it stays valid after the call.
        if (c == code) return message;
    }
    return "Unprintable error";
}

std::string address_word(unsigned value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s(4, '0');
    // Fills from the right, so leading zeros stay and bits above the low 16 drop out: 0x1A becomes
    // 001A, 0x12345 becomes 2345.
    for (int i = 3; i >= 0; --i, value >>= 4) s[static_cast<size_t>(i)] = kDigits[value & 0xF];
    return s;
}

}  // namespace console
