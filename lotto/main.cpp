// The lottery draw: six distinct numbers out of 1 to 49, shown in ascending order.
#include "console.h"

using namespace console;

namespace {

constexpr int kPicksPerDraw = 6;
constexpr int kHighestNumber = 49;

// Slot n holds n while n is drawn and 0 otherwise; the extra slot lets 49 be used as an index
// directly.
Variable<NumberArray<kHighestNumber + 1>> marks;
Variable<Number> pick;
Variable<Text> answer;

void write_line(const Text& text) {
    print_text(text);
    end_line();
}

void empty_lines(int count) {
    for (int i = 0; i < count; ++i) write_line(Text());
}

}  // namespace

int main(int argc, char** argv) {
    read_command_line(argc, argv, "Draws six lottery numbers out of 1 to 49, draw after draw.");
    start_program();
    clear_screen();
    seed_random(0);
    write_line("Haben Sie Ihren Lottoschein vorliegen?"_text);
    empty_lines(2);
    write_line("        H I E R   S I N D  I H R E           "_text);
    empty_lines(2);
    set_color(31, 0);
    write_line(" L O T T O Z A H L E N   6  A U S  4 9 :"_text);
    empty_lines(1);
    set_color(7, 0);

    for (;;) {
        for (int picks = 0; picks < kPicksPerDraw; ++picks) {
            // Draws again while the number is already marked; at most five of the 49 are taken at
            // this point, so a free one remains.
            do {
                pick = integer_part(next_random() * Number(kHighestNumber) + Number(1));
            } while (marks[pick] != Number(0));
            marks[pick] = pick;
        }
        // Walking the slots upwards gives the order without a sort: picks 31, 4, 17 come out as 4,
        // 17, 31.
        for (int n = 1; n <= kHighestNumber; ++n) {
            if (marks[Number(n)] == Number(n)) {
                print_number(n);
                // Frees the number for the next draw; if marks stayed, eight draws would use up 48
                // numbers and the ninth could never find six.
                marks[Number(n)] = Number(0);
            }
        }
        empty_lines(3);
        write_line("     V I E L    G L Ü C K  !!!!     "_text);
        empty_lines(2);
        input_values("NOCHMALS (J/N)"_text, false, false, {answer});
        empty_lines(1);
        if (!texts_equal(answer, "J"_text) && !texts_equal(answer, "j"_text)) break;
    }
    end_program();
}
