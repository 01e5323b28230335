// The operations the programs call. Each one notes where the program called it, so that
// a run-time error it meets is reported with the program's own location.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console.h"
#include "core/code_page_437.h"
#include "core/field_template.h"
#include "core/input_conversion.h"
#include "core/runtime_error.h"
#include "platform/printer_ports.h"
#include "platform/program_image.h"
#include "platform/program_messages.h"
#include "program/runtime.h"

namespace console {

namespace {

// Builds the segment and offset pair of an error report. The segment is the code base shifted
// right by 12 bits, the offset is the distance of the return address from that base, and both are
// cut to 16 bits. With a base of 0x401000 and a return address of 0x401234 the result is 0x0401
// and 0x0234.
ProgramLocation location_of(const void* return_address) {
    const uintptr_t base = program_code_base();
    const auto site = reinterpret_cast<uintptr_t>(return_address);
    return {static_cast<uint16_t>(base >> 12), static_cast<uint16_t>(site - base)};
}

// What an operation is to a failed print: a printer statement goes on into the kept form; a
// conversion of the program's own text changes nothing; anything else reports the failure
// first, where the program would have ended had the print failed at once.
enum class Statement { other, printing, conversion };

// Runs an operation; a run-time error it raises ends the program with its report.
template <class Operation>
decltype(auto) guarded(const void* caller, Operation&& operation,
                       Statement statement = Statement::other) {
    Runtime& runtime = Runtime::get();
    // This stands before the try block and before the operation, so a pending print failure is
    // reported ahead of anything the new statement would do.
    if (statement == Statement::other) runtime.report_printing_failure();
    try {
        if constexpr (std::is_void_v<decltype(operation())>) {
            operation();
            // The check follows each operation that returns normally, so damage to the text
            // storage shows at the operation after which it is first seen.
            if (!TextStorage::consistent()) runtime.text_storage_corrupt();
            // Reached only when the printer statement raised nothing; the call site goes along
            // because the print itself may fail later.
            if (statement == Statement::printing) runtime.printed(location_of(caller));
        } else {
            // decltype(auto) keeps the operation's exact return type, so a reference stays a
            // reference and a value stays a value.
            decltype(auto) result = operation();
            if (!TextStorage::consistent()) runtime.text_storage_corrupt();
            return result;
        }
    } catch (const RuntimeError& error) {
        // Only RuntimeError is caught; another exception passes through to the caller. A
        // value-returning operation has nothing to return from here, so this call must not come
        // back.
        runtime.fail(error.code, location_of(caller));
    }
}

// A macro, because the builtin gives the return address of the function it is expanded in. It has
// to stand directly in the body of the operation the program calls, not in a helper or lambda, and
// that operation has to be gnu::noinline: inlined, it would yield the return address of the
// function around it.
#define CALLER __builtin_return_address(0)

// A statement to the printer first shows what the screen owes, since the printer may wait.
void before_output(OutputTarget& target) {
    // Called inside the guarded lambdas, so a RuntimeError raised here is reported at the printing
    // statement. A target other than the printer passes through untouched.
    Runtime& runtime = Runtime::get();
    if (&target == &runtime.printer()) {
        runtime.flush();
        runtime.kept_printer_port().require_port();
    }
}

// The target is recognised by its address, so only the very object that printer() hands out counts
// as the printer.
Statement statement_to(const OutputTarget& target) {
    return &target == &Runtime::get().printer() ? Statement::printing : Statement::other;
}

}  // namespace

[[gnu::noinline]] Text operator""_text(const char* utf8, size_t length) {
    return guarded(
        CALLER, [&] { return Text::from_utf8(std::string_view(utf8, length)); },
        Statement::conversion);
}

void start_program() {
    Runtime::get().start();
}

void start_printing() {
    Runtime::get().start_printing();
}

// Hands its own call site to end_normally directly, without the steps guarded puts around an
// operation.
[[gnu::noinline]] void end_program() {
    Runtime::get().end_normally(location_of(CALLER));
}

// Also called by input_values when the line editor reports a break. That loop relies on finish not
// returning: otherwise it would simply wait for the next key.
void break_program() {
    Runtime& runtime = Runtime::get();
    runtime.screen().line_end();
    runtime.write_screen_text("*Break");
    runtime.finish(3);
}

// For a caller that already knows the code and the place of the error; no return address is taken
// here.
void report_runtime_error(int code, ProgramLocation location) {
    Runtime::get().fail(code, location);
}

[[gnu::noinline]] void reset_variables() {
    guarded(CALLER, [] { ProgramVariable::reset_all(); });
}

[[gnu::noinline]] void clear_screen() {
    guarded(CALLER, [] { Runtime::get().screen().clear(); });
}

[[gnu::noinline]] void set_color(int foreground, int background) {
    guarded(CALLER, [&] { Runtime::get().screen().set_color(foreground, background); });
}

// The screen forms leave the statement kind at its default, so a print failure still pending is
// reported before the new output appears.
[[gnu::noinline]] void print_text(const Text& text) {
    guarded(CALLER, [&] { print_text_item(Runtime::get().screen_target(), text.bytes()); });
}

[[gnu::noinline]] void print_number(Number x) {
    guarded(CALLER, [&] { print_number_item(Runtime::get().screen_target(), x); });
}

[[gnu::noinline]] void end_line() {
    guarded(CALLER, [] { Runtime::get().screen_target().end_line(); });
}

OutputTarget& printer() {
    return Runtime::get().printer();
}

// Once, for the alignment page: built for size, not speed (gnu::cold).
[[gnu::cold]] Text printer_offset_line() {
    // Port number 1 is the one both texts below call LPT1.
    const std::optional<GridOffset> offset =
        printer_port_grid_offset(Runtime::get().printer_settings(), 1);
    if (!offset) return Text::from_utf8("LPT1 ohne Versatz: der Drucker setzt die Zeichen selbst");
    // One decimal place is kept: 2.54 becomes "2.5".
    const auto mm = [](double v) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.1f", v);
        return std::string(buffer);
    };
    return Text::from_utf8("Versatz LPT1.offset = " + mm(offset->left_mm) + " " +
                           mm(offset->top_mm) + " (mm von links, von oben)");
}

void write_output_line(std::string_view utf8) {
    write_message(MessageStream::output, std::string(utf8) + "\n");
}

// An option that ends the run: built for size, not speed (gnu::cold).
[[gnu::cold]] std::string printer_port_target() {
    // Read through a static function, so this query does not call Runtime::get().
    const PrinterSettingsFiles settings = Runtime::read_printer_settings();
    // Said beside the answer, which a script may read: the route is set, but would fail.
    if (const std::optional<std::string> warning = printer_port_warning(settings, 1)) {
        write_message(MessageStream::error, std::string(program_name()) + ": " + *warning + "\n");
    }
    // A port without a path answers with an empty string.
    return printer_port_path(settings, 1).value_or("");
}

// Returns the chosen option, or an empty view when none was given. Arguments are handled in order:
// --help or --version ends the run when it is reached, even after a valid option, but an unknown
// argument before it ends the run first, with status 2.
[[gnu::cold]] std::string_view read_command_line(int argc, char** argv, std::string_view summary,
                                                 std::initializer_list<std::string_view> options,
                                                 std::string_view option_help) {
    const std::string name = program_name();
    std::string usage = "usage: " + name;
    // The options are alternatives: one at most is given.
    usage += " [";
    // Each option brings its own separator, and --help closes the list: options "--a" and "--b"
    // give "[--a | --b | --help | --version]".
    for (std::string_view option : options) usage += std::string(option) + " | ";
    usage += "--help | --version]";
    std::string_view chosen;
    const std::vector<std::string> arguments = program_arguments(argc, argv);
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--help") {
            std::string options_text(option_help);
            constexpr std::string_view kDefaultPrinter = "{default printer}";
            // A program that prints names the default printer in its options: only its help
            // tells where the printer ports are set.
            const size_t at = options_text.find(kDefaultPrinter);
            // The placeholder serves as the sign that the program prints; it is replaced at its
            // first occurrence, and the same flag decides what the footer says.
            const bool prints = at != std::string::npos;
            if (prints) options_text.replace(at, kDefaultPrinter.size(), default_printer_note());
            write_message(MessageStream::output,
                          usage + "\n" + std::string(summary) + "\n\n" + options_text +
                              "  --help       show this text and end\n"
                              "  --version    show the version and end\n\n"
                              "Without an option the program runs its dialogue on the terminal.\n" +
                              help_footer(name, prints));
            std::exit(0);
        }
        if (argument == "--version") {
            write_message(MessageStream::output, name + " " + CONSOLE_VERSION + "\n");
            std::exit(0);
        }
        // The caller's own text is answered: the arguments' copies end with this call.
        std::string_view known;
        for (std::string_view option : options) {
            if (argument == option) known = option;
        }
        // The second condition refuses a second option, even a repeat of the first, with the same
        // message as an unknown one.
        if (known.empty() || !chosen.empty()) {
            write_message(MessageStream::error,
                          name + ": unknown argument '" + arguments[i] + "' (" + usage + ")\n");
            std::exit(2);
        }
        chosen = known;
    }
    return chosen;
}

[[gnu::noinline]] void print_text(OutputTarget& target, const Text& text) {
    guarded(
        CALLER,
        [&] {
            // Must come before the item: the screen is brought up to date and the port demanded
            // before anything goes to the printer.
            before_output(target);
            print_text_item(target, text.bytes());
        },
        statement_to(target));
}

[[gnu::noinline]] void print_number(OutputTarget& target, Number x) {
    guarded(
        CALLER,
        [&] {
            before_output(target);
            print_number_item(target, x);
        },
        statement_to(target));
}

[[gnu::noinline]] void end_line(OutputTarget& target) {
    guarded(
        CALLER,
        [&] {
            before_output(target);
            target.end_line();
        },
        statement_to(target));
}

[[gnu::noinline]] void tab_to_column(OutputTarget& target, int column) {
    guarded(
        CALLER,
        [&] {
            before_output(target);
            move_to_column(target, column);
        },
        statement_to(target));
}

[[gnu::noinline]] void print_formatted(OutputTarget& target, const Text& field_template,
                                       std::initializer_list<FormattedValue> values) {
    guarded(
        CALLER,
        [&] {
            before_output(target);
            // All values are converted before the first is printed. A text arrives as a pointer
            // and is passed on as its bytes; a number goes in unchanged.
            std::vector<FieldValue> converted;
            converted.reserve(values.size());
            for (const FormattedValue& v : values) {
                std::visit(
                    [&](const auto& value) {
                        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, const Text*>) {
                            converted.emplace_back(value->bytes());
                        } else {
                            converted.emplace_back(value);
                        }
                    },
                    v.value());
            }
            // This call takes bytes and a vector, so it resolves to the overload that does the
            // formatting, not to this function again.
            console::print_formatted(target, field_template.bytes(), converted);
        },
        statement_to(target));
}

// Prompts, reads a line and converts it, and repeats the whole round until the line is accepted.
// The targets are assigned only then, so a rejected line leaves the variables as they were.
[[gnu::noinline]] void input_values(const Text& prompt, bool suppress_question_mark,
                                    bool stay_on_line, std::initializer_list<InputTarget> targets) {
    guarded(CALLER, [&] {
        Runtime& runtime = Runtime::get();
        ScreenModel& screen = runtime.screen();
        // Built once, in the order of the targets; convert_line checks every attempt against the
        // same list.
        std::vector<TargetKind> kinds;
        for (const InputTarget& t : targets) {
            kinds.push_back(t.target().index() == 0   ? TargetKind::single_number
                            : t.target().index() == 1 ? TargetKind::double_number
                                                      : TargetKind::text);
        }
        for (;;) {
            runtime.write_screen_text(prompt.bytes());
            if (!suppress_question_mark) runtime.write_screen_text("? ");
            LineEditor& editor = runtime.editor();
            // Each attempt starts a new entry, after the prompt has been shown again.
            editor.begin();
            for (;;) {
                const EditorOutcome outcome = editor.handle_key(runtime.wait_key());
                // Beeps are taken before the outcome is looked at, so a key that ends the entry
                // still sounds its own.
                for (int beeps = editor.take_beeps(); beeps > 0; --beeps) screen.ring_bell();
                if (outcome == EditorOutcome::accepted) break;
                if (outcome == EditorOutcome::break_requested) break_program();
            }
            // stay_on_line holds back only this line end; the messages below still end their
            // lines.
            if (!stay_on_line) screen.line_end();
            LineConversion line = convert_line(editor.entry(), kinds);
            // An overflow shows two messages, since its verdict also falls into the branch below:
            // "Overflow", then "?Redo from start".
            if (line.verdict == LineVerdict::overflow) {
                runtime.write_screen_text("Overflow");
                screen.line_end();
            }
            if (line.verdict != LineVerdict::accepted) {
                runtime.write_screen_text("?Redo from start");
                screen.line_end();
                continue;
            }
            size_t k = 0;
            for (const InputTarget& t : targets) {
                // Values and targets advance together, so the first value goes to the first
                // target. A variable listed twice keeps the later value.
                InputValue& value = line.values[k++];
                // The target's type selects the alternative taken from the value, so the kinds
                // chosen above must match these types; std::get throws on a mismatch.
                std::visit(
                    [&](auto* target) {
                        using T = std::decay_t<decltype(*target)>;
                        if constexpr (std::is_same_v<T, Text>) {
                            *target = Text(std::get<std::string>(value));
                        } else {
                            *target = std::get<T>(value);
                        }
                    },
                    t.target());
            }
            return;
        }
    });
}

// Compares the stored bytes, so upper and lower case differ and trailing spaces count.
bool texts_equal(const Text& a, const Text& b) {
    return a.bytes() == b.bytes();
}

// Guarded as an ordinary statement: an error in the sum is reported where the program adds, and a
// pending print failure comes out even here.
[[gnu::noinline]] Number operator+(Number a, Number b) {
    return guarded(CALLER, [&] { return sum(a, b); });
}

[[gnu::noinline]] Number operator*(Number a, Number b) {
    return guarded(CALLER, [&] { return product(a, b); });
}

// Runs without guarded, so a comparison neither takes a call site nor reports a pending print
// failure.
std::strong_ordering operator<=>(Number a, Number b) {
    return compare(a, b);
}

Number integer_part(Number x) {
    // The explicit template argument is needed: a plain integer_part(x) would choose this function
    // again and recurse without end.
    return console::integer_part<24>(x);
}

[[gnu::noinline]] void seed_random(Number seed) {
    guarded(CALLER, [&] { Runtime::get().generator().seed(seed); });
}

Number next_random() {
    return Runtime::get().generator().next();
}

// Turns a subscript into an element index from 0 to size - 1. The error is thrown inside the
// guarded lambda, so it is reported where the program used the subscript.
[[gnu::noinline]] size_t number_array_index(Number index, size_t size) {
    return guarded(CALLER, [&] {
        // Subscripts round to the nearest whole number.
        const Number rounded =
            console::integer_part<24>(sum(index, Number::from_exact(false, 1, -1)));
        // Checked after rounding, with size itself excluded: for size 11, 10.4 gives 10 and
        // passes, while 10.5 gives 11 and is refused.
        if (rounded.negative() || compare(rounded, Number(static_cast<int64_t>(size))) >= 0) {
            throw RuntimeError{error_code::subscript_out_of_range};
        }
        // Zero is answered before the exponent and significand are read.
        if (rounded.is_zero()) return size_t{0};
        // The value is significand times two to the exponent. A significand of 10 with exponent -1
        // gives 10 >> 1 = 5. The right shift loses nothing because the number is already whole,
        // and the range check has bounded the result.
        const int e = rounded.exponent();
        return static_cast<size_t>(e >= 0 ? rounded.significand() << e
                                          : rounded.significand() >> -e);
    });
}

}  // namespace console
