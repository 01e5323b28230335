// The number-guessing game: a secret number from 1 to 50, guessed until it is hit.
#include "console.h"

using namespace console;

namespace {

Variable<Text> ready_answer;
Variable<Number> secret_number;
Variable<Number> guess;
// No line here sets this to zero: counting starts from the variable's initial value, and a further
// game relies on reset_variables() to bring that back.
Variable<Number> try_counter;
Variable<Text> replay_answer;

void write_line(const Text& text) {
    print_text(text);
    end_line();
}

void empty_lines(int count) {
    for (int i = 0; i < count; ++i) write_line(Text());
}

}  // namespace

int main(int argc, char** argv) {
    read_command_line(argc, argv, "A number-guessing game: find the secret number from 1 to 50.");
    start_program();
    for (;;) {
        clear_screen();
        for (;;) {
            write_line("    G E H E I M Z A H L   E R R A T E N   "_text);
            empty_lines(2);
            write_line("BIST DU FÜR EIN KLEINES SPIELCHEN BEREIT? (J/N)"_text);
            input_values("J/N"_text, false, false, {ready_answer});
            if (texts_equal(ready_answer, "J"_text)) {
                write_line("DAS IST GUT!"_text);
                break;
            }
            // Only a capital N shows the title and the question again; an answer other than J or N
            // goes on to the game without the reply.
            if (!texts_equal(ready_answer, "N"_text)) break;
            write_line("SCHADE"_text);
        }
        write_line("ICH WERDE JETZT EINE GEHEIMZAHL ZIEHEN UND DU MUSST SIE ERRATEN!"_text);
        empty_lines(1);
        seed_random(0);
        // A draw of 0 gives 1, 0.5 gives 26 and 0.98 gives 50.
        secret_number = integer_part(next_random() * Number(50) + Number(1));

        for (;;) {
            empty_lines(1);
            input_values("WELCHE ZAHL ZWISCHEN 1 UND 50 HABE ICH GEZOGEN"_text, false, false,
                         {guess});
            empty_lines(2);
            // Counted before the checks, so a guess outside 1 to 50 costs a try too: 60, 20 and 30
            // against a secret 30 make three.
            try_counter = try_counter + Number(1);
            // Tested first, since 0 or 60 would otherwise be answered as merely too small or too
            // large.
            if (guess < Number(1) || guess > Number(50)) {
                write_line("EINE ZAHL ZWISCHEN 1 UND 50 HABE ICH GESAGT!"_text);
            } else if (guess < secret_number) {
                write_line("DIE EINGEGEBENE ZAHL IST ZU KLEIN"_text);
            } else if (guess > secret_number) {
                write_line("DIE EINGEGEBENE ZAHL IST ZU GROSS"_text);
            } else {
                break;
            }
        }

        empty_lines(2);
        set_color(31, 0);
        print_text("SEHR GUT! G E W O N N E N !  DU BENÖTIGTEST"_text);
        print_number(try_counter);
        print_text("VERSUCH"_text);
        // Adds the plural ending from two tries on.
        if (try_counter > Number(1)) print_text("E"_text);
        end_line();
        set_color(7, 0);
        empty_lines(2);
        input_values("MÖCHTEST DU EIN WEITERES SPIEL? (J/N)"_text, false, false, {replay_answer});
        if (texts_equal(replay_answer, "J"_text) || texts_equal(replay_answer, "j"_text)) {
            reset_variables();
            continue;
        }
        empty_lines(2);
        if (texts_equal(replay_answer, "N"_text) || texts_equal(replay_answer, "n"_text)) {
            write_line("DAS SPIEL IST DAMIT BEENDET!"_text);
        }
        // The outer loop has no break, so the run ends only if this call does not return;
        // otherwise another game would begin with the old try count.
        end_program();
    }
}
