#include "program/runtime.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console.h"
#include "core/runtime_error.h"
#include "platform/clock.h"
#include "platform/end_steps.h"
#include "platform/printer_ports.h"
#include "platform/program_image.h"
#include "platform/program_messages.h"
#include "platform/signals.h"

namespace console {

// The start and the ways out run once a run: they are built for size (gnu::cold), which keeps
// each program within its size; the key wait and the screen's output are built for speed.

Runtime& Runtime::get() {
    // Built at the first call, so library calls made before start work on the default 80-column
    // model.
    static Runtime runtime;
    return runtime;
}

[[gnu::cold]] PrinterSettingsFiles Runtime::read_printer_settings() {
    PrinterSettingsFiles settings;
    // A local file: its errors show before the screen is taken over.
    if (const std::optional<std::string> error = load_printer_settings(settings)) {
        write_message(MessageStream::error, std::string(program_name()) + ": " + *error + "\n");
        std::exit(1);
    }
    return settings;
}

[[gnu::cold]] void Runtime::start() {
    printer_settings_ = read_printer_settings();
    std::string why;
    terminal_ = TerminalSession::open(why);
    if (!terminal_) {
        write_message(MessageStream::error, std::string(program_name()) + ": " + why + "\n");
        std::exit(1);
    }
    if (terminal_->asked_for_answers()) {
        decoder_.expect_answers();
        answers_asked_ms_ = monotonic_ms();
    }
    // The 40-column mode serves terminals too narrow for 80.
    screen_ = std::make_unique<Screen>(terminal_->size().cols >= 80 ? 80 : 40);
    screen_->model.clear();
    keeps_failed_prints_ = true;
    open_ports();
}

[[gnu::cold]] void Runtime::open_ports() {
    // Every port is initialised at start, the third first, so an attached printer is reset.
    for (int n = 3; n >= 1; --n) {
        ports_[n - 1] = open_printer_port(printer_settings_, n, port_reasons_[n - 1]);
    }
    kept_port_.set_port(ports_[0].get());
    set_ending_signal_hook(finish_command_port_from_signal_handler);
}

// Once: built for size, not speed (gnu::cold).
[[gnu::cold]] void Runtime::start_printing() {
    printer_settings_ = read_printer_settings();
    screen_ = std::make_unique<Screen>(80);
    take_ending_signals();
    open_ports();
}

void Runtime::flush() {
    if (!terminal_) return;
    if (signal_flags::take_continue()) repaint_from_scratch();
    terminal_->display().present(screen());
}

void Runtime::repaint_from_scratch() {
    const TerminalSession::Size size = terminal_->size();
    terminal_->display().invalidate(size.rows, size.cols);
}

int Runtime::wait_key() {
    screen().show_cursor(true);
    // A screen that scrolled or was cleared since it was last shown is shown before a key
    // typed ahead is taken: every screen reaches the terminal before its rows go (a screen
    // reader on the web page hears each), however fast the answers come.
    if (!screen().pending_ops().empty()) flush();
    int key = kRefusedKey;
    for (;;) {
        if (signal_flags::take_break()) {
            key = key_code::break_key;
            break;
        }
        if (signal_flags::take_resize()) repaint_from_scratch();
        const std::optional<int> k = decoder_.next(monotonic_ms());
        take_terminal_answers();
        if (k) {
            key = *k;
            break;
        }
        flush();
        int timeout = -1;
        if (const std::optional<int64_t> deadline = decoder_.deadline()) {
            timeout = static_cast<int>(std::max<int64_t>(0, *deadline - monotonic_ms()) + 1);
        }
        std::string bytes;
        switch (terminal_->read(bytes, timeout)) {
            case TerminalSession::ReadResult::bytes:
                decoder_.push(bytes, monotonic_ms());
                break;
            case TerminalSession::ReadResult::hangup:
                // The terminal went away: end as the hangup signal that comes with it would.
                terminal_->restore();
                release_ports();
                end_after_hangup();
            case TerminalSession::ReadResult::timeout:
            case TerminalSession::ReadResult::interrupted:
                break;
        }
    }
    screen().show_cursor(false);
    return key;
}

void Runtime::write_screen_text(std::string_view cp437) {
    for (char c : cp437) screen().write_char(static_cast<uint8_t>(c));
}

void Runtime::printed(ProgramLocation location) {
    if (kept_port_.failure() && !printing_failed_at_) printing_failed_at_ = location;
}

void Runtime::report_printing_failure() {
    if (printing_failed_at_) fail(*kept_port_.failure(), *printing_failed_at_);
}

[[gnu::cold]] void Runtime::end_normally(ProgramLocation location) {
    report_printing_failure();
    observe_end_step(EndStep::begins);
    for (auto& port : ports_) {
        if (!port) continue;
        if (const int code = port->complete(); code != 0) {
            if (port.get() == kept_port_.port()) kept_port_.fail(code);
            fail(code, location);
        }
    }
    observe_end_step(EndStep::ports_completed);
    finish(0);
}

[[gnu::cold]] void Runtime::finish(int completion_code) {
    screen().line_end();
    // The terminal's own cursor shape comes back with the display's restore.
    screen().show_cursor(true);
    end_run(completion_code);
}

[[gnu::cold]] void Runtime::take_terminal_answers() {
    if (cursor_style_taken_ || !decoder_.reported_cursor_style()) return;
    terminal_->cursor_style_reported(*decoder_.reported_cursor_style());
    cursor_style_taken_ = true;
}

void Runtime::await_terminal_answers() {
    // Answers still on their way would reach the shell as typed text: they are awaited until
    // a moment after they were asked for. A run that lasted longer than that has them, or
    // its terminal answers nothing and costs nothing. Keys typed meanwhile were typed after
    // the program's last question.
    if (!terminal_ || !decoder_.answers_expected()) return;
    const int64_t deadline = answers_asked_ms_ + kAnswersWaitMs;
    for (;;) {
        // What came with the last keys first, then what is still on its way.
        while (decoder_.next(monotonic_ms())) {
        }
        const int64_t left = deadline - monotonic_ms();
        if (!decoder_.answers_expected() || left <= 0) break;
        std::string bytes;
        if (terminal_->read(bytes, static_cast<int>(left)) == TerminalSession::ReadResult::bytes) {
            decoder_.push(bytes, monotonic_ms());
        }
    }
    take_terminal_answers();
}

void Runtime::end_run(int completion_code) {
    await_terminal_answers();
    // From here on an ending signal waits for the end to be complete, then ends the run
    // by that signal: the terminal is restored once, and a command is awaited once.
    block_outside_signals();
    flush();
    observe_end_step(EndStep::screen_flushed);
    if (terminal_) terminal_->restore();
    observe_end_step(EndStep::restored);
    const std::string reason = ports_[0] ? ports_[0]->failure_reason() : port_reasons_[0];
    release_ports();
    if (kept_port_.failure()) say_printing_failed(reason);
    observe_end_step(EndStep::released);
    release_outside_signals();
    std::exit(completion_code);
}

// Once, on a failure: built for size, not speed (gnu::cold).
[[gnu::cold]] void Runtime::say_printing_failed(const std::string& reason) {
    const std::string name(program_name());
    const std::string path = printer_port_path(printer_settings_, 1).value_or("none");
    std::string said = name + ": printing on LPT1 (" + path +
                       ") failed: " + std::string(error_message(*kept_port_.failure())) +
                       (reason.empty() ? "" : " (" + reason + ")") + "\n";
    if (keeps_failed_prints_) {
        std::string why;
        if (const std::optional<std::string> kept =
                keep_unprinted_form(name, kept_port_.kept(), why)) {
            said += name + ": the whole form is kept, readable only by you, in\n  " + *kept +
                    "\n  (README: \"When printing fails\" tells how to print it later)\n";
        } else {
            said += name + ": the form could not be kept: " + why + "\n";
        }
    }
    write_message(MessageStream::error, said);
}

[[gnu::cold]] void Runtime::release_ports() {
    kept_port_.set_port(nullptr);
    for (auto& port : ports_) {
        if (!port) continue;
        const std::string said = port->messages();
        port.reset();
        if (!said.empty()) write_message(MessageStream::error, said);
    }
}

[[gnu::cold]] void Runtime::fail(int code, ProgramLocation location) {
    if (!terminal_) {
        // Before the start, or in a run that only prints: the report goes to standard error,
        // after what the ports' commands said.
        const std::string reason = ports_[0] ? ports_[0]->failure_reason() : port_reasons_[0];
        release_ports();
        write_message(MessageStream::error, std::string(error_message(code)) + " at address " +
                                                address_word(location.area) + ":" +
                                                address_word(location.offset) + "\n");
        if (kept_port_.failure()) say_printing_failed(reason);
        std::exit(3);
    }
    screen().line_end();
    write_screen_text(error_message(code));
    write_screen_text(" at address " + address_word(location.area) + ":" +
                      address_word(location.offset));
    screen().line_end();
    finish(3);
}

[[gnu::cold]] void Runtime::text_storage_corrupt() {
    constexpr std::string_view kMessage = "Internal Error - String Space Corrupt";
    if (!terminal_) {
        write_message(MessageStream::error, std::string(kMessage) + "\n");
        std::exit(4);
    }
    screen().line_end();
    write_screen_text(kMessage);
    screen().line_end();
    screen().show_cursor(true);
    end_run(4);
}

}  // namespace console
