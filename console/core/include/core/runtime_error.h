#pragma once

#include <string>
#include <string_view>

namespace console {

// Raised by the pure core when an operation meets a condition it cannot handle.
// The program-facing layer catches it and ends the program with the report.
struct RuntimeError {
    int code;
};

namespace error_code {
inline constexpr int illegal_function_call = 5;
inline constexpr int overflow = 6;
inline constexpr int subscript_out_of_range = 9;
inline constexpr int division_by_zero = 11;
inline constexpr int type_mismatch = 13;
inline constexpr int out_of_string_space = 14;
inline constexpr int device_timeout = 24;
inline constexpr int device_fault = 25;
inline constexpr int out_of_paper = 27;
inline constexpr int device_unavailable = 68;
}  // namespace error_code

// The fixed message of a run-time error code; "Unprintable error" for codes without one.
std::string_view error_message(int code);

// A 16-bit part of the address an error report gives: four upper-case hex digits ("1911").
std::string address_word(unsigned value);

}  // namespace console
