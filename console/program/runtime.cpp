#include "program/runtime.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console.h"
#include "core/runtime_error.h"
#include "platform/printer_ports.h"
#include "platform/program_image.h"
#include "platform/program_messages.h"

namespace console {

namespace {

// The terminal's type only decides how the cursor's shape is set.
CursorDialect cursor_dialect() {
    const char* term = std::getenv("TERM");
    return term != nullptr && std::string_view(term).starts_with("linux")
               ? CursorDialect::linux_console
               : CursorDialect::common;
}

}  // namespace

Runtime& Runtime::get() {
    static Runtime runtime;
    return runtime;
}

void Runtime::read_printer_settings() {
    // A local file: its errors show before the screen is taken over.
    if (const std::optional<std::string> error = load_printer_settings()) {
        write_message(MessageStream::error, std::string(program_name()) + ": " + *error + "\n");
        std::exit(1);
    }
}

void Runtime::start() {
    read_printer_settings();
    std::string why;
    terminal_ = TerminalSession::open(why);
    if (!terminal_) {
        write_message(MessageStream::error, std::string(program_name()) + ": " + why + "\n");
        std::exit(1);
    }
    const TerminalSession::Size size = terminal_->size();
    // The 40-column mode serves terminals too narrow for 80.
    screen_ = std::make_unique<ScreenModel>(size.cols >= 80 ? 80 : 40);
    screen_target_ = std::make_unique<ScreenTarget>(*screen_);
    editor_ = std::make_unique<LineEditor>(*screen_);
    image_ = TerminalImage{};
    image_.rows = size.rows;
    image_.cols = size.cols;
    image_.keep_history = terminal_->keeps_history();
    image_.cursor_dialect = cursor_dialect();
    for (const std::string& step : terminal_mode_undo_steps(image_.cursor_dialect)) {
        terminal_->record_undo(step);
    }
    terminal_->set_resume_row(1);
    screen_->clear();
    // Every port is initialised at start, the third first, so an attached printer is reset.
    for (int n = 3; n >= 1; --n) ports_[n - 1] = open_printer_port(n);
    printer_.set_port(ports_[0].get());
    set_ending_signal_hook(finish_command_port_from_signal_handler);
}

void Runtime::flush() {
    if (!terminal_) return;
    if (signal_flags::take_continue()) repaint_from_scratch();
    const RenderResult r = render(image_, *screen_, screen_->take_bells());
    screen_->clear_pending_ops();
    image_ = r.image;
    if (!r.bytes.empty()) terminal_->write_all(r.bytes);
    // After an abnormal end the shell continues below what was written.
    int last_row = screen_->cursor_row();
    for (int row = ScreenModel::kWindowRows; row > last_row; --row) {
        bool blank = true;
        for (int col = 1; col <= screen_->width() && blank; ++col) {
            blank = screen_->cell(row, col).character == ' ';
        }
        if (!blank) {
            last_row = row;
            break;
        }
    }
    terminal_->set_resume_row(std::min(last_row + 1, image_.rows));
}

void Runtime::repaint_from_scratch() {
    const TerminalSession::Size size = terminal_->size();
    const CursorDialect dialect = image_.cursor_dialect;
    image_ = TerminalImage{};
    image_.cursor_dialect = dialect;
    image_.rows = size.rows;
    image_.cols = size.cols;
}

int Runtime::wait_key() {
    screen_->show_cursor(true);
    // A screen that scrolled or was cleared since it was last shown is shown before a key
    // typed ahead is taken: every screen reaches the terminal before its rows go (a screen
    // reader on the web page hears each), however fast the answers come.
    if (!screen_->pending_ops().empty()) flush();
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
    screen_->show_cursor(false);
    return key;
}

void Runtime::write_screen_text(std::string_view cp437) {
    for (char c : cp437) screen_->write_char(static_cast<uint8_t>(c));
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
    screen_->line_end();
    // The terminal's own cursor shape comes back with the restore's undo steps.
    screen_->show_cursor(true);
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
    screen_->line_end();
    write_screen_text(error_message(code));
    write_screen_text(" at address " + address_word(location.area) + ":" +
                      address_word(location.offset));
    screen_->line_end();
    finish(3);
}

void Runtime::text_storage_corrupt(bool during_compaction) {
    screen_->line_end();
    write_screen_text("Internal Error - String Space Corrupt");
    if (during_compaction) write_screen_text(" during G.C.");
    screen_->line_end();
    screen_->show_cursor(true);
    end_run(4);
}

}  // namespace console
