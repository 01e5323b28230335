#pragma once

#include <memory>
#include <string>

#include "display/display.h"

namespace console {

// The program's terminal for the whole run (a tty in raw mode, a console, the web page): its
// size, the keys typed on it, the display the screen is shown on, and the way back to how it
// was found.
class TerminalSession {
  public:
    struct Size {
        int rows;
        int cols;
    };
    static constexpr int kMinRows = 24;
    static constexpr int kMinCols = 40;

    // Takes the terminal over; on failure returns null and says why.
    static std::unique_ptr<TerminalSession> open(std::string& why);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    Size size() const;
    // Shows the program's screen, in the way this terminal takes it.
    Display& display() { return *display_; }

    enum class ReadResult { bytes, timeout, interrupted, hangup };
    // Waits up to timeout_ms (negative: without limit) for key bytes. Break, resize and
    // continue signals are let in only while waiting, so none is missed between checks.
    ReadResult read(std::string& out, int timeout_ms);

    // Whether the terminal was asked at the start for its cursor style and its device
    // attributes: their answers come with the keys (KeyDecoder::expect_answers).
    bool asked_for_answers() const { return asked_for_answers_; }
    // The cursor style it reported: the restore puts it back.
    void cursor_style_reported(int style);

    // Undoes the display's changes, then gives the terminal back as it was found; once.
    void restore();

  private:
    // What the platform keeps of the terminal (a tty's descriptor and settings, say).
    struct PlatformState;
    explicit TerminalSession(std::unique_ptr<PlatformState> state);

    std::unique_ptr<PlatformState> state_;
    std::unique_ptr<Display> display_;
    bool restored_ = false;
    bool asked_for_answers_ = false;
};

}  // namespace console
