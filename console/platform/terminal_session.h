#pragma once

#include <signal.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace console {

// The controlling terminal for the whole run: raw mode, the program's screen modes, and
// an undo step for every change, replayed in reverse on every way out (also from signal
// handlers, which only use bytes prepared in advance).
class TerminalSession {
  public:
    struct Size {
        int rows;
        int cols;
    };
    static constexpr int kMinRows = 24;
    static constexpr int kMinCols = 40;

    // Opens /dev/tty and enters raw mode; on failure returns null and says why.
    static std::unique_ptr<TerminalSession> open(std::string& why);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    Size size() const;
    // Whether the first screen pushes what the terminal showed into its history (line feeds
    // at the bottom) rather than erasing it.
    bool keeps_history() const;
    // One write call, repeated only for what a partial write or a signal left over.
    void write_all(std::string_view bytes);

    enum class ReadResult { bytes, timeout, interrupted, hangup };
    // Waits up to timeout_ms (negative: without limit) for key bytes. Break, resize and
    // continue signals are let in only while waiting, so none is missed between checks.
    ReadResult read(std::string& out, int timeout_ms);

    // Records bytes that undo a change the program is about to make to the terminal.
    void record_undo(std::string_view bytes);
    // The terminal row (1-based) where the shell's prompt should continue after an
    // abnormal end.
    void set_resume_row(int row);
    // Replays every undo step in reverse; idempotent.
    void restore();
    bool hung_up() const { return hung_up_; }

  private:
    // What the platform keeps of the terminal (a tty's descriptor and settings, say).
    struct PlatformState;
    explicit TerminalSession(std::unique_ptr<PlatformState> state);

    std::unique_ptr<PlatformState> state_;
    std::vector<std::string> undo_steps_;
    bool restored_ = false;
    bool hung_up_ = false;
};

// Signals of this platform, recorded for the key wait to take.
namespace signal_flags {
bool take_break();     // SIGINT: the break key
bool take_resize();    // SIGWINCH
bool take_continue();  // SIGCONT after a stop: raw mode is back, the screen needs a repaint
}  // namespace signal_flags

int64_t monotonic_ms();

// Blocks every signal that can come from outside the program (not the faults it may raise
// itself) while it lives: what runs under it finishes before any handler sees its state.
class OutsideSignalsBlocked {
  public:
    OutsideSignalsBlocked();
    ~OutsideSignalsBlocked();
    OutsideSignalsBlocked(const OutsideSignalsBlocked&) = delete;
    OutsideSignalsBlocked& operator=(const OutsideSignalsBlocked&) = delete;

  private:
#ifdef _WIN32
    int previous_ = 0;  // a console sends no signals to hold back
#else
    sigset_t previous_;
#endif
};
// Blocks them for the rest of the run's end; release_outside_signals() lets in what came
// meanwhile, so an ending signal that met the normal end still ends the run by that signal.
void block_outside_signals();
void release_outside_signals();

// The steps of the normal end, in order. A test can observe them to send a signal at each.
enum class EndStep { begins, ports_completed, screen_flushed, undo_written, restored, released };
void set_end_step_observer(void (*observer)(EndStep));
void observe_end_step(EndStep step);

// An async-signal-safe step the ending signals take after the terminal is restored and
// before the program dies.
void set_ending_signal_hook(void (*after_restore)());

// Ends the program by the signal's default action: the parent sees a death by that signal.
[[noreturn]] void end_by_signal(int sig);
// Ends the program as the terminal's going away ends it (on a POSIX system, by SIGHUP).
[[noreturn]] void end_after_hangup();

}  // namespace console
