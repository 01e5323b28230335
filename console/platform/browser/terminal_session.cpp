// The terminal session in a web browser. The page is handed what the cell display says
// changed: the changed rows' cells, the cursor, the scrolls and the bells. The page draws
// them as text and hands over what is typed, as a tty does in raw mode. The page's side is
// Module.web (web/page.js); a key wait suspends the program with Asyncify until bytes come
// or the wait's time is up.
#include <emscripten.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/code_page_437.h"
#include "display/cell_display.h"
#include "platform/clock.h"
#include "platform/end_steps.h"
#include "platform/signals.h"
#include "platform/terminal_session.h"
#include "web_update_format.h"

namespace console {

namespace {

// clang-format off
EM_JS(int, web_columns, (), { return Module.web.columns(); });
EM_JS(int, web_rows, (), { return Module.web.rows(); });
EM_JS(void, web_show, (const int32_t* update, int length), {
    Module.web.show(HEAP32.slice(update >> 2, (update >> 2) + length));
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

struct TerminalSession::PlatformState final : CellSurface {
    void show(const CellFrame& frame) override;
    std::vector<int32_t> update;
};

// What the page is shown, as whole numbers (web/screen.js reads them): a header, the
// scrolls, then the changed rows' cells, each the character's code point shifted up 8 bits
// over the PC attribute.
void TerminalSession::PlatformState::show(const CellFrame& frame) {
    std::vector<int32_t>& u = update;
    u.assign(kUpdateHeaderLength, 0);
    u[kUpdateFirstChangedRow] = frame.first_changed_row;
    u[kUpdateLastChangedRow] = frame.last_changed_row;
    u[kUpdateCursorRow] = frame.cursor_row;
    u[kUpdateCursorColumn] = frame.cursor_col;
    u[kUpdateCursorVisible] = frame.cursor_visible ? 1 : 0;
    u[kUpdateCursorShape] = web_cursor_shape(frame.cursor_shape);
    u[kUpdateBells] = frame.bells;
    u[kUpdateScrollCount] = static_cast<int32_t>(frame.scrolls.size());
    for (const CellScroll& s : frame.scrolls) u.insert(u.end(), {s.top, s.bottom, s.count});
    for (int row = frame.first_changed_row; row != 0 && row <= frame.last_changed_row; ++row) {
        for (int col = 1; col <= frame.cols; ++col) {
            const Cell& cell = frame.cell(row, col);
            u.push_back(
                static_cast<int32_t>((static_cast<uint32_t>(cp437_to_unicode(cell.character))
                                      << kUpdateCellCharacterShift) |
                                     cell.attribute));
        }
    }
    web_show(u.data(), static_cast<int>(u.size()));
}

TerminalSession::TerminalSession(std::unique_ptr<PlatformState> state) : state_(std::move(state)) {}

// No signal reaches a page: there is nothing to hold back.
OutsideSignalsBlocked::OutsideSignalsBlocked() = default;
OutsideSignalsBlocked::~OutsideSignalsBlocked() = default;
void block_outside_signals() {}
void release_outside_signals() {}

// No signals reach a page: Ctrl-C arrives as its byte, as in raw mode.
void set_ending_signal_hook(void (*)()) {}
void take_ending_signals() {}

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
    std::unique_ptr<TerminalSession> session(
        new TerminalSession(std::make_unique<PlatformState>()));
    // The page shows the program's screen alone: there is no history to keep.
    session->display_ = std::make_unique<CellDisplay>(*session->state_, web_rows(), web_columns());
    return session;
}

TerminalSession::~TerminalSession() {
    restore();
}

TerminalSession::Size TerminalSession::size() const {
    return {web_rows(), web_columns()};
}

TerminalSession::ReadResult TerminalSession::read(std::string& out, int timeout_ms) {
    if (web_wait_for_input(timeout_ms) == 0) return ReadResult::timeout;
    char buffer[256];
    const int n = web_take_input(buffer, sizeof buffer);
    if (n <= 0) return ReadResult::interrupted;
    out.append(buffer, static_cast<size_t>(n));
    return ReadResult::bytes;
}

// The terminal is never asked for its cursor style here.
void TerminalSession::cursor_style_reported(int) {}

void TerminalSession::restore() {
    if (restored_) return;
    display_->restore();
    observe_end_step(EndStep::undo_written);
    restored_ = true;
}

}  // namespace console
