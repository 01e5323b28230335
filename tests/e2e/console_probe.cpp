// Drives the console library end to end for the tests: one scenario per run, named by the
// first argument.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "console.h"
#include "platform/end_steps.h"
#include "program/runtime.h"

using namespace console;

namespace {

Variable<Text> text_value;
Variable<Text> second_text;
Variable<Number> number_value;
Variable<DoubleNumber> wide_value;

void write_line(const Text& text) {
    print_text(text);
    end_line();
}

void screen_scenario() {
    clear_screen();
    write_line("Erste Zeile äöüß"_text);
    set_color(31, 0);
    write_line("BLINKT"_text);
    set_color(14, 1);
    write_line("GELB AUF BLAU"_text);
    set_color(7, 0);
    print_text(Text("\x01\x03\xb0\xdb\x7f"));
    end_line();
    for (int n : {9, 10, 16, 22, 27, 41}) print_number(n);
    end_line();
    print_text(Text(std::string(85, 'x')));
    end_line();
    print_text(Text("a\tb"));
    end_line();
    input_values("WEITER"_text, false, false, {text_value});
}

void scroll_scenario() {
    clear_screen();
    for (int n = 1; n <= 30; ++n) {
        print_text("Zeile"_text);
        print_number(n);
        end_line();
    }
    input_values("WEITER"_text, false, false, {text_value});
}

void input_scenario() {
    clear_screen();
    for (;;) {
        input_values("TEXT"_text, false, false, {text_value});
        print_text("["_text);
        print_text(text_value);
        print_text("]"_text);
        end_line();
        if (texts_equal(text_value, "ende"_text)) break;
        input_values("ZAHL"_text, false, false, {number_value});
        print_text("="_text);
        print_number(number_value);
        end_line();
    }
    input_values("ZWEI"_text, false, false, {second_text, number_value});
    print_text(second_text);
    print_number(number_value);
    end_line();
}

// Every key as the editor receives it, one code per line in the file "keys", until the
// break key: what a terminal sends, read where it cannot be mistaken for another key.
void keys_scenario() {
    write_line("TASTEN"_text);
    const int log = open("keys", O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0) std::abort();
    // The terminal is in the program's modes once the first screen is out.
    Runtime::get().flush();
    close(open("ready", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    for (;;) {
        const int key = Runtime::get().wait_key();
        const std::string line = std::to_string(key) + "\n";
        if (write(log, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            std::abort();
        }
        if (key == key_code::break_key) break;
    }
    close(log);
}

void printer_scenario() {
    clear_screen();
    input_values("DRUCKEN"_text, false, false, {text_value});
    write_line("DRUCKE"_text);
    print_text(printer(), "Hallo Müller"_text);
    end_line(printer());
    tab_to_column(printer(), 8);
    print_formatted(printer(), "\\      \\  ########.##"_text, {"Betrag"_text, DoubleNumber(150)});
    print_number(printer(), 49);
    end_line(printer());
    write_line("FERTIG"_text);
}

// The same form with two pauses: after its first line and after its last, so a test can act
// while the run holds the port and once everything is printed.
void printer_pause_scenario() {
    clear_screen();
    input_values("DRUCKEN"_text, false, false, {text_value});
    print_text(printer(), "Hallo Müller"_text);
    end_line(printer());
    input_values("WEITER"_text, false, false, {text_value});
    tab_to_column(printer(), 8);
    print_formatted(printer(), "\\      \\  ########.##"_text, {"Betrag"_text, DoubleNumber(150)});
    print_number(printer(), 49);
    end_line(printer());
    input_values("ENDE"_text, false, false, {text_value});
}

// An empty statement to the printer still checks the port and shows what the screen owes;
// then more than a pipe holds, so a slow reader holds the run up.
void printer_order_scenario() {
    clear_screen();
    input_values("DRUCKEN"_text, false, false, {text_value});
    write_line("DRUCKE"_text);
    print_text(printer(), Text());
    write_line("GEPRUEFT"_text);
    for (int line = 0; line < 1000; ++line) {
        print_text(printer(), Text(std::string(79, 'x')));
        end_line(printer());
    }
    write_line("FERTIG"_text);
}

// Sends itself a signal at one step of the normal end: "end-race STEP SIGNAL"; or, as
// "end-crash STEP", crashes there.
int g_race_step = -1;
int g_race_signal = 0;

void signal_at_end_step(EndStep step) {
    if (static_cast<int>(step) != g_race_step) return;
    if (g_race_signal == 0) __builtin_trap();  // a real fault, not a signal sent
    kill(getpid(), g_race_signal);
}

// More than a pipe holds (64 KiB): a reader that takes nothing stops the printing itself.
void printer_flood_scenario() {
    clear_screen();
    input_values("DRUCKEN"_text, false, false, {text_value});
    for (int line = 0; line < 1000; ++line) {
        print_text(printer(), Text(std::string(79, 'x')));
        end_line(printer());
    }
    write_line("FERTIG"_text);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view scenario = argc > 1 ? argv[1] : "";
    // An answer on standard output, then a death no buffer survives: the reader must
    // already have it.
    if (scenario == "answer-then-killed") {
        write_output_line("Antwort");
        raise(SIGKILL);
    }
    start_program();
    if (scenario == "screen") screen_scenario();
    if (scenario == "scroll") scroll_scenario();
    if (scenario == "input") input_scenario();
    if (scenario == "keys") keys_scenario();
    if (scenario == "printer") printer_scenario();
    if (scenario == "printer-pause") printer_pause_scenario();
    if (scenario == "printer-flood") printer_flood_scenario();
    if (scenario == "lines" && argc > 2) {
        for (int n = std::atoi(argv[2]); n > 0; --n) write_line("Zeile"_text);
        input_values("WARTE"_text, false, false, {text_value});
    }
    if (scenario == "end-race" && argc > 3) {
        g_race_step = std::atoi(argv[2]);
        g_race_signal = std::atoi(argv[3]);
        set_end_step_observer(signal_at_end_step);
        input_values("WARTE"_text, false, false, {text_value});
    }
    if (scenario == "end-crash" && argc > 2) {
        g_race_step = std::atoi(argv[2]);
        set_end_step_observer(signal_at_end_step);
        input_values("WARTE"_text, false, false, {text_value});
    }
    if (scenario == "printer-order") printer_order_scenario();
    // Shows nothing at all until an ending signal comes.
    if (scenario == "silent") {
        close(open("started", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
        for (;;) pause();
    }
    if (scenario == "wait") {
        input_values("WARTE"_text, false, false, {text_value});
        if (texts_equal(text_value, "fehler"_text)) set_color(7, 16);
    }
    if (scenario == "error") {
        write_line("VOR DEM FEHLER"_text);
        set_color(32, 0);
    }
    if (scenario == "overflow") {
        Number x = 1;
        for (;;) x = x * Number(1000);
    }
    end_program();
}
