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

Runtime& Runtime::get() {
    static Runtime runtime;
    return runtime;
}

PrinterSettingsFiles Runtime::read_printer_settings() {
    PrinterSettingsFiles settings;
    // A local file: its errors show before the screen is taken over.
    if (const std::optional<std::string> error = load_printer_settings(settings)) {
        write_message(MessageStream::error, std::string(program_name()) + ": " + *error + "\n");
        std::exit(1);
    }
    return settings;
}

void Runtime::start() {
    printer_settings_ = read_printer_settings();
    std::string why;
    terminal_ = TerminalSession::open(why);
    if (!terminal_) {
        write_message(MessageStream::error, std::string(program_name()) + ": " + why + "\n");
        std::exit(1);
    }
    // The 40-column mode serves terminals too narrow for 80.
    screen_ = std::make_unique<Screen>(terminal_->size().cols >= 80 ? 80 : 40);
    screen_->model.clear();
    // Every port is initialised at start, the third first, so an attached printer is reset.
    for (int n = 3; n >= 1; --n) ports_[n - 1] = open_printer_port(printer_settings_, n);
    printer_.set_port(ports_[0].get());
    set_ending_signal_hook(finish_command_port_from_signal_handler);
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
        if (const std::optional<int> k = decoder_.next(monotonic_ms())) {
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

void Runtime::end_normally(ProgramLocation location) {
    observe_end_step(EndStep::begins);
    for (auto& port : ports_) {
        if (!port) continue;
        if (const int code = port->complete(); code != 0) fail(code, location);
    }
    observe_end_step(EndStep::ports_completed);
    finish(0);
}

void Runtime::finish(int completion_code) {
    screen().line_end();
    // The terminal's own cursor shape comes back with the display's restore.
    screen().show_cursor(true);
    end_run(completion_code);
}

void Runtime::end_run(int completion_code) {
    // From here on an ending signal waits for the end to be complete, then ends the run
    // by that signal: the terminal is restored once, and a command is awaited once.
    block_outside_signals();
    flush();
    observe_end_step(EndStep::screen_flushed);
    if (terminal_) terminal_->restore();
    observe_end_step(EndStep::restored);
    release_ports();
    observe_end_step(EndStep::released);
    release_outside_signals();
    std::exit(completion_code);
}

void Runtime::release_ports() {
    printer_.set_port(nullptr);
    for (auto& port : ports_) {
        if (!port) continue;
        const std::string said = port->messages();
        port.reset();
        if (!said.empty()) write_message(MessageStream::error, said);
    }
}

void Runtime::fail(int code, ProgramLocation location) {
    if (!terminal_) {
        write_message(MessageStream::error, std::string(error_message(code)) + " at address " +
                                                address_word(location.area) + ":" +
                                                address_word(location.offset) + "\n");
        std::exit(3);
    }
    screen().line_end();
    write_screen_text(error_message(code));
    write_screen_text(" at address " + address_word(location.area) + ":" +
                      address_word(location.offset));
    screen().line_end();
    finish(3);
}

void Runtime::text_storage_corrupt() {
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
