#pragma once

// The console library as the programs see it: program life cycle, screen, keyboard line
// input, numbers and the random generator, the printer and field templates.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <variant>

#include "core/number.h"
#include "core/output_target.h"
#include "core/program_variables.h"
#include "core/text.h"

namespace console {

// A Text from UTF-8 source text, stored in code page 437: "EMPFÄNGERADRESSE"_text.
Text operator""_text(const char* utf8, size_t length);

// --- Program start, end and run-time errors ---------------------------------------------
// The command line, read before start_program: --help and --version are answered on
// standard output and end the run (status 0); an argument that is neither they nor one of
// `options` ends it with a one-line usage error (status 2). Answers the option given, or
// an empty string. `summary` is the help text's first line; `option_help` one line per option.
std::string_view read_command_line(int argc, char** argv, std::string_view summary,
                                   std::initializer_list<std::string_view> options = {},
                                   std::string_view option_help = {});
void start_program();
// Starts a run that only prints (an alignment page): the printer ports as start_program
// initialises them, and no terminal. What it says goes to standard output
// (write_output_line), a run-time error to standard error; end_program ends it.
void start_printing();
[[noreturn]] void end_program();
[[noreturn]] void break_program();
struct ProgramLocation {
    uint16_t area;    // where the program's code was placed for this run
    uint16_t offset;  // the call site within it, the same in every run
};
[[noreturn]] void report_runtime_error(int code, ProgramLocation location);
void reset_variables();

// --- Screen output ----------------------------------------------------------------------
void clear_screen();
void set_color(int foreground, int background);
void print_text(const Text& text);
void print_number(Number x);
void end_line();

// --- Printer output and field templates -------------------------------------------------
// Statements that name the printer target go to the first printer port.
OutputTarget& printer();
void print_text(OutputTarget& target, const Text& text);
void print_number(OutputTarget& target, Number x);
void end_line(OutputTarget& target);
void tab_to_column(OutputTarget& target, int column);
// For an alignment page: one line, in code page 437, saying where printer port 1 sets the
// first character's cell on the paper.
Text printer_offset_line();
// Where printer port 1 goes, as a run would find it (a path, "|command", "cups", "cups:QUEUE",
// "cups-raw:QUEUE"): for a program's --printer option, before start_program.
std::string printer_port_target();
// One line of UTF-8 text on standard output, for a program's answers to its options before
// start_program: in UTF-16 on a Windows console, so that every letter reads right.
void write_output_line(std::string_view utf8);

class FormattedValue {
  public:
    FormattedValue(const Text& text) : value_(&text) {}  // NOLINT(google-explicit-constructor)
    FormattedValue(Number x) : value_(x) {}              // NOLINT(google-explicit-constructor)
    FormattedValue(DoubleNumber x) : value_(x) {}        // NOLINT(google-explicit-constructor)
    template <class T>
    FormattedValue(Variable<T>& v) : FormattedValue(*v) {}  // NOLINT(google-explicit-constructor)
    const std::variant<const Text*, Number, DoubleNumber>& value() const { return value_; }

  private:
    std::variant<const Text*, Number, DoubleNumber> value_;
};
void print_formatted(OutputTarget& target, const Text& field_template,
                     std::initializer_list<FormattedValue> values);

// --- Keyboard line input ----------------------------------------------------------------
class InputTarget {
  public:
    InputTarget(Number& x) : target_(&x) {}        // NOLINT(google-explicit-constructor)
    InputTarget(DoubleNumber& x) : target_(&x) {}  // NOLINT(google-explicit-constructor)
    InputTarget(Text& t) : target_(&t) {}          // NOLINT(google-explicit-constructor)
    template <class T>
    InputTarget(Variable<T>& v) : InputTarget(*v) {}  // NOLINT(google-explicit-constructor)
    const std::variant<Number*, DoubleNumber*, Text*>& target() const { return target_; }

  private:
    std::variant<Number*, DoubleNumber*, Text*> target_;
};
void input_values(const Text& prompt, bool suppress_question_mark, bool stay_on_line,
                  std::initializer_list<InputTarget> targets);
bool texts_equal(const Text& a, const Text& b);

// --- Numbers and random numbers ---------------------------------------------------------
Number operator+(Number a, Number b);
Number operator*(Number a, Number b);
std::strong_ordering operator<=>(Number a, Number b);
Number integer_part(Number x);
void seed_random(Number seed);
Number next_random();

// Program arrays of Numbers, indexed by a Number (rounded to the nearest whole number).
template <size_t N>
class NumberArray {
  public:
    Number& operator[](Number index) { return values_[checked_index(index, N)]; }

  private:
    static size_t checked_index(Number index, size_t size);
    Number values_[N]{};
};
size_t number_array_index(Number index, size_t size);
template <size_t N>
size_t NumberArray<N>::checked_index(Number index, size_t size) {
    return number_array_index(index, size);
}

}  // namespace console
