// The terminal session in a web browser. The renderer's bytes are played on a screen of the
// module's own, and the page is handed what changed: the changed rows' cells, the cursor,
// the scrolls and the bells. The page draws them as text and hands over what is typed, as a
// tty does in raw mode. The page's side is Module.web (web/page.js); a key wait suspends the
// program with Asyncify until bytes come or the wait's time is up.
#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/played_screen.h"
#include "platform/terminal_session.h"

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

// What the page is shown, as whole numbers: a header, the scrolls, then the changed rows'
// cells, each the character's code point shifted up 8 bits over the PC attribute.
//   first changed row, last changed row (0, 0: none), cursor row, cursor column,
//   cursor shown (0/1), cursor shape (0 underline, 1 block for insert, 2 the terminal's
//   own), bells, number of scrolls; then top, bottom, count per scroll.
struct TerminalSession::PlatformState {
    PlatformState(int rows, int cols) : screen(rows, cols) {}
    PlayedScreen screen;
    std::vector<int32_t> update;
};

namespace {

int32_t shape_number(CursorShape shape) {
    switch (shape) {
        case CursorShape::normal:
            return 0;
        case CursorShape::insert:
            return 1;
        case CursorShape::terminal_default:
            break;
    }
    return 2;
}

}  // namespace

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
    return std::unique_ptr<TerminalSession>(
        new TerminalSession(std::make_unique<PlatformState>(web_rows(), web_columns())));
}

TerminalSession::~TerminalSession() {
    restore();
}

TerminalSession::Size TerminalSession::size() const {
    return {web_rows(), web_columns()};
}

// The page shows the program's screen alone: there is no history to keep.
bool TerminalSession::keeps_history() const {
    return false;
}

void TerminalSession::write_all(std::string_view bytes) {
    if (bytes.empty()) return;
    PlayedScreen& screen = state_->screen;
    screen.play(bytes);
    const auto [first, last] = screen.take_changed_rows();
    const std::vector<PlayedScreen::Scroll> scrolls = screen.take_scrolls();
    std::vector<int32_t>& u = state_->update;
    u.assign({first, last, screen.cursor_row(), screen.cursor_col(),
              screen.cursor_visible() ? 1 : 0, shape_number(screen.cursor_shape()),
              screen.take_bells(), static_cast<int32_t>(scrolls.size())});
    for (const PlayedScreen::Scroll& s : scrolls) u.insert(u.end(), {s.top, s.bottom, s.count});
    for (int row = first; row != 0 && row <= last; ++row) {
        for (int col = 1; col <= screen.cols(); ++col) {
            const PlayedScreen::Glyph& g = screen.glyph(row, col);
            u.push_back(
                static_cast<int32_t>((static_cast<uint32_t>(g.character) << 8) | g.attribute));
        }
    }
    web_show(u.data(), static_cast<int>(u.size()));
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
