// A times-table quiz: three tasks a round, each answer checked at once, then the score.
// Built only against the installed console package.
#include <console/console.h>

using namespace console;

namespace {

// The score line in main() has its 3 written into the text, so a new value here needs that text
// changed as well.
constexpr int kTasksPerRound = 3;

Variable<Number> left_factor;
Variable<Number> right_factor;
Variable<Number> answer;
Variable<Number> correct_answers;
Variable<Text> replay_answer;

void write_line(const Text& text) {
    print_text(text);
    end_line();
}

Number factor_from_2_to_10() {
    // The fraction is cut off after the shift by 2: a draw of 0 gives 2, 0.5 gives 6.5 and so 6,
    // and 0.99 gives 10.91 and so 10.
    return integer_part(next_random() * Number(9) + Number(2));
}

}  // namespace

int main() {
    start_program();
    clear_screen();
    seed_random(0);
    set_color(14, 1);
    write_line("   D A S   K L E I N E   E I N M A L E I N S   "_text);
    set_color(7, 0);
    end_line();
    for (;;) {
        // The variable outlives a round, so without this the second score would be added to the
        // first.
        correct_answers = Number(0);
        for (int task = 1; task <= kTasksPerRound; ++task) {
            left_factor = factor_from_2_to_10();
            right_factor = factor_from_2_to_10();
            print_text("WIEVIEL IST"_text);
            print_number(left_factor);
            print_text("MAL"_text);
            print_number(right_factor);
            end_line();
            input_values("DEINE ANTWORT"_text, false, false, {answer});
            // Worked out once, so the value the answer is checked against is also the one shown
            // after a mistake.
            const Number product = Number(left_factor) * Number(right_factor);
            if (Number(answer) == product) {
                write_line("RICHTIG!"_text);
                correct_answers = correct_answers + Number(1);
            } else {
                print_text("LEIDER FALSCH, ES SIND"_text);
                print_number(product);
                end_line();
            }
            end_line();
        }
        print_text("DU HAST"_text);
        print_number(correct_answers);
        write_line("VON 3 AUFGABEN RICHTIG GELÖST."_text);
        end_line();
        input_values("NOCH EINE RUNDE (J/N)"_text, false, false, {replay_answer});
        // Only J or j starts another round; any other answer ends the quiz.
        if (!texts_equal(replay_answer, "J"_text) && !texts_equal(replay_answer, "j"_text)) break;
        end_line();
    }
    end_program();
}
