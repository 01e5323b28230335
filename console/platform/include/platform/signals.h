#pragma once

#include <cstddef>

namespace console {

// Signals of this platform, recorded for the key wait to take.
namespace signal_flags {
bool take_break();     // the break key (SIGINT, a console's Ctrl-C)
bool take_resize();    // the terminal's size changed
bool take_continue();  // continued after a stop: raw mode is back, the screen needs a repaint
}  // namespace signal_flags

// Blocks every signal that can come from outside the program (not the faults it may raise
// itself) while it lives: what runs under it finishes before any handler sees its state.
class OutsideSignalsBlocked {
  public:
    OutsideSignalsBlocked();
    ~OutsideSignalsBlocked();
    OutsideSignalsBlocked(const OutsideSignalsBlocked&) = delete;
    OutsideSignalsBlocked& operator=(const OutsideSignalsBlocked&) = delete;

  private:
    // The signal mask it replaced, as the platform stores one.
    [[maybe_unused]] alignas(8) unsigned char previous_[128];
};
// Blocks them for the rest of the run's end; release_outside_signals() lets in what came
// meanwhile, so an ending signal that met the normal end still ends the run by that signal.
void block_outside_signals();
void release_outside_signals();

// For a run without a terminal (one that only prints): the ending signals and the break key
// end it as they end a run with a terminal, a running command port finished first.
void take_ending_signals();

// An async-signal-safe step the ending signals take after the terminal is restored and
// before the program dies.
void set_ending_signal_hook(void (*after_restore)());

// Ends the program by the signal's default action: the parent sees a death by that signal.
[[noreturn]] void end_by_signal(int sig);
// Ends the program as the terminal's going away ends it (on a POSIX system, by SIGHUP).
[[noreturn]] void end_after_hangup();

}  // namespace console
