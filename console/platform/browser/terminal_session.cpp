// The terminal session in a web browser: the page's terminal widget (xterm.js) takes the
// renderer's bytes and hands over what is typed, as a tty does in raw mode. The page's
// side is Module.web (web/app.js); a key wait suspends the program with Asyncify until
// bytes come or the wait's time is up.
#include <emscripten.h>

#include <cstdlib>
#include <string>

#include "platform/terminal_session.h"

namespace console {

namespace {

// clang-format off
EM_JS(int, web_columns, (), { return Module.web.columns(); });
EM_JS(int, web_rows, (), { return Module.web.rows(); });
EM_JS(void, web_write, (const char* bytes, int length), {
    Module.web.write(HEAPU8.slice(bytes, bytes + length));
});
EM_ASYNC_JS(int, web_wait_for_input, (int timeout_ms), {
    return await Module.web.waitForInput(timeout_ms);
});
EM_JS(int, web_take_input, (char* buffer, int capacity), {
    const bytes = Module.web.takeInput(capacity);
    HEAPU8.set(bytes, buffer);
    return bytes.length;
});
// clang-format on

}  // namespace

// The widget needs no state of its own here: the page holds it.
struct TerminalSession::PlatformState {};

TerminalSession::TerminalSession(std::unique_ptr<PlatformState> state) : state_(std::move(state)) {}

// No signal reaches a page: there is nothing to hold back.
OutsideSignalsBlocked::OutsideSignalsBlocked() {
    sigemptyset(&previous_);
}
OutsideSignalsBlocked::~OutsideSignalsBlocked() = default;
void block_outside_signals() {}
void release_outside_signals() {}

// No signals reach a page: Ctrl-C arrives as its byte, as in raw mode.
void set_ending_signal_hook(void (*)()) {}

void end_after_hangup() {
    end_by_signal(SIGHUP);
}

void end_by_signal(int sig) {
    std::exit(128 + sig);
}

int64_t monotonic_ms() {
    return static_cast<int64_t>(emscripten_get_now());
}

namespace signal_flags {
bool take_break() {
    return false;
}
bool take_resize() {
    return false;
}
bool take_continue() {
    return false;
}
}  // namespace signal_flags

std::unique_ptr<TerminalSession> TerminalSession::open(std::string&) {
    return std::unique_ptr<TerminalSession>(new TerminalSession(std::make_unique<PlatformState>()));
}

TerminalSession::~TerminalSession() {
    restore();
}

TerminalSession::Size TerminalSession::size() const {
    return {web_rows(), web_columns()};
}

bool TerminalSession::keeps_history() const {
    return true;
}

void TerminalSession::write_all(std::string_view bytes) {
    if (!bytes.empty()) web_write(bytes.data(), static_cast<int>(bytes.size()));
}

TerminalSession::ReadResult TerminalSession::read(std::string& out, int timeout_ms) {
    if (web_wait_for_input(timeout_ms) == 0) return ReadResult::timeout;
    char buffer[256];
    const int n = web_take_input(buffer, sizeof buffer);
    if (n <= 0) return ReadResult::interrupted;
    out.append(buffer, static_cast<size_t>(n));
    return ReadResult::bytes;
}

void TerminalSession::record_undo(std::string_view bytes) {
    undo_steps_.emplace_back(bytes);
}

void TerminalSession::set_resume_row(int) {}

void TerminalSession::restore() {
    if (restored_) return;
    std::string all;
    for (auto it = undo_steps_.rbegin(); it != undo_steps_.rend(); ++it) all += *it;
    write_all(all);
    observe_end_step(EndStep::undo_written);
    restored_ = true;
}

}  // namespace console
