#pragma once

namespace console {

// The steps of the normal end, in order, the same on every platform. A test observes them
// to send a signal or crash at each.
enum class EndStep { begins, ports_completed, screen_flushed, undo_written, restored, released };
inline constexpr int kEndStepCount = static_cast<int>(EndStep::released) + 1;

void set_end_step_observer(void (*observer)(EndStep));
void observe_end_step(EndStep step);

}  // namespace console
