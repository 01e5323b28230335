// crash_at_end STEP: takes one entry, then crashes at that step of the normal end (a real
// fault, an illegal instruction): the console must still be left as it was found.
#include <cstdlib>

#include "console.h"
#include "platform/end_steps.h"

using namespace console;

namespace {

int g_crash_step = -1;

void crash_at(EndStep step) {
    if (static_cast<int>(step) == g_crash_step) __builtin_trap();
}

Variable<Text> entry;

}  // namespace

int main(int argc, char** argv) {
    start_program();
    g_crash_step = argc > 1 ? std::atoi(argv[1]) : -1;
    set_end_step_observer(crash_at);
    input_values("WARTE"_text, false, false, {entry});
    end_program();
}
