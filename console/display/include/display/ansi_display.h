#pragma once

#include <string>
#include <string_view>

#include "display/ansi_renderer.h"
#include "display/display.h"

namespace console {

// Where an ANSI display's bytes go: a terminal, or a console that carries out escape
// sequences. The platform provides it.
class TerminalOutput {
  public:
    // One write, repeated only for what a partial write or a signal left over.
    virtual void write_all(std::string_view bytes) = 0;
    // Kept where a way out that can prepare nothing (a signal handler, a crash) finds it: the
    // bytes that undo the display's modes, and the terminal row where the shell's prompt
    // should continue.
    virtual void keep_for_emergency(std::string_view undo_bytes, int resume_row) = 0;

  protected:
    ~TerminalOutput() = default;
};

// How the platform's terminal wants to be treated.
struct AnsiDisplayOptions {
    // At the first paint what the terminal showed before is scrolled into its history rather
    // than erased.
    bool keep_history = false;
    CursorDialect cursor_dialect = CursorDialect::common;
    // Whether the terminal erases in the current background (bce); where it does not, the
    // screen's blanks are written out.
    bool erases_in_background = true;
};

// The screen as ECMA-48 bytes: what the terminal shows is kept, and each present sends only
// what brings it to the model.
class AnsiDisplay final : public Display {
  public:
    AnsiDisplay(TerminalOutput& output, int rows, int cols, AnsiDisplayOptions options);

    void present(ScreenModel& model) override;
    void invalidate(int rows, int cols) override;
    void restore() override;
    // The terminal reported its cursor style: the restore puts that one back.
    void restore_cursor_style(int style);

  private:
    TerminalOutput& output_;
    TerminalImage image_;
    // The terminal is smaller than the screen needs: the notice stands in its place.
    bool notice_shown_ = false;
    std::string undo_bytes_;
    int resume_row_ = 1;
    bool restored_ = false;
};

}  // namespace console
