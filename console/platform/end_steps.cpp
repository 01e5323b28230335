// The normal end's steps, for a test that acts at each of them; the same on every platform.
#include "platform/end_steps.h"

namespace console {

namespace {
void (*g_end_step_observer)(EndStep) = nullptr;
}  // namespace

void set_end_step_observer(void (*observer)(EndStep)) {
    g_end_step_observer = observer;
}

void observe_end_step(EndStep step) {
    if (g_end_step_observer != nullptr) g_end_step_observer(step);
}

}  // namespace console
