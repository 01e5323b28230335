#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "console.h"
#include "core/line_editor.h"
#include "core/printer_target.h"
#include "core/random_generator.h"
#include "core/screen_model.h"
#include "core/screen_target.h"
#include "keys/key_decoder.h"
#include "platform/printer_ports.h"
#include "platform/terminal_session.h"
#include "program/kept_printer_port.h"

namespace console {

// The library's state: one per run, owned by the library.
class Runtime {
  public:
    static Runtime& get();

    // Reads the printer settings files; a bad line ends the run with status 1.
    static PrinterSettingsFiles read_printer_settings();
    void start();
    // A run that only prints: the ports as start opens them, no terminal.
    void start_printing();
    // Shows the screen model as it is now.
    void flush();
    // Shows the cursor mark, waits for one key, hides the mark again.
    int wait_key();
    // The normal end: what was printed must have reached the printer, else the run ends
    // with that run-time error, reported at the program's end_program call.
    [[noreturn]] void end_normally(ProgramLocation location);
    [[noreturn]] void finish(int completion_code);
    [[noreturn]] void fail(int code, ProgramLocation location);
    [[noreturn]] void text_storage_corrupt();
    // After a printer statement: a failure printing met there is reported with its location
    // at the next statement that is not one (report_printing_failure).
    void printed(ProgramLocation location);
    void report_printing_failure();
    void write_screen_text(std::string_view cp437);

    ScreenModel& screen() { return screen_->model; }
    OutputTarget& screen_target() { return screen_->target; }
    PrinterTarget& printer() { return printer_; }
    KeptPrinterPort& kept_printer_port() { return kept_port_; }
    const PrinterSettingsFiles& printer_settings() const { return printer_settings_; }
    LineEditor& editor() { return screen_->editor; }
    RandomGenerator& generator() { return generator_; }

  private:
    // The screen of the run, made once the terminal's width is known.
    struct Screen {
        explicit Screen(int width) : model(width) {}
        ScreenModel model;
        ScreenTarget target{model};
        LineEditor editor{model};
    };

    void repaint_from_scratch();
    // The cursor style the terminal reported, for the restore.
    void take_terminal_answers();
    // At the end: the terminal's answers that are still on their way.
    void await_terminal_answers();
    static constexpr int64_t kAnswersWaitMs = 300;
    // Brings the screen up to date, restores the terminal, releases the ports and exits.
    [[noreturn]] void end_run(int completion_code);
    // Closes every port (a command port waits for its command) and shows on standard error
    // what their commands said; the terminal must be restored first.
    void release_ports();
    // Opens the three ports, the third first, so an attached printer is reset.
    void open_ports();
    // After a failed print: which port failed and why, and where the form is kept.
    void say_printing_failed(const std::string& reason);

    std::unique_ptr<Screen> screen_;
    RandomGenerator generator_;
    PrinterSettingsFiles printer_settings_{};
    std::unique_ptr<PrinterPort> ports_[3];
    // Why a port could not be opened.
    std::string port_reasons_[3];
    KeptPrinterPort kept_port_;
    PrinterTarget printer_{&kept_port_};
    // Where the statement stands whose printing failed, until that is reported.
    std::optional<ProgramLocation> printing_failed_at_;
    // A run with a terminal keeps a form whose printing failed: the user typed it.
    bool keeps_failed_prints_ = false;
    std::unique_ptr<TerminalSession> terminal_;
    KeyDecoder decoder_;
    bool cursor_style_taken_ = false;
    int64_t answers_asked_ms_ = 0;
};

}  // namespace console
