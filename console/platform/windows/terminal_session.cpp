// The terminal session on the Windows console. Output: the ANSI display's ECMA-48 bytes,
// with the console's virtual terminal processing on, written as UTF-16 so the code page 437
// glyphs show whatever the console's code pages are; on a console that shows sequences as
// text, the cell display's cells, drawn with the console's cell calls. Input: key records,
// turned into the bytes a terminal sends for the same keys, so the key decoder gives the
// same key codes as on a POSIX terminal. Ctrl-C and Ctrl-Break are the break key however
// they come. The console's modes, code pages and cursor are put back on every way out.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/code_page_437.h"
#include "display/ansi_display.h"
#include "display/cell_display.h"
#include "platform/clock.h"
#include "platform/end_steps.h"
#include "platform/signals.h"
#include "platform/terminal_session.h"
#include "platform/windows/console_line_ends.h"
#include "platform/windows/key_record_bytes.h"
#include "platform/windows/utf16.h"

namespace console {

namespace {

static_assert(virtual_key::left == VK_LEFT && virtual_key::up == VK_UP &&
              virtual_key::right == VK_RIGHT && virtual_key::down == VK_DOWN &&
              virtual_key::home == VK_HOME && virtual_key::end == VK_END &&
              virtual_key::insert == VK_INSERT && virtual_key::del == VK_DELETE &&
              virtual_key::prior == VK_PRIOR && virtual_key::next == VK_NEXT &&
              virtual_key::f1 == VK_F1 && virtual_key::f1 + 11 == VK_F12 &&
              virtual_key::back == VK_BACK && virtual_key::tab == VK_TAB &&
              virtual_key::clear == VK_CLEAR && virtual_key::enter == VK_RETURN &&
              virtual_key::menu == VK_MENU && virtual_key::escape == VK_ESCAPE &&
              virtual_key::numpad0 == VK_NUMPAD0 && virtual_key::numpad9 == VK_NUMPAD9 &&
              virtual_key::add == VK_ADD);
static_assert(control_key::right_alt == RIGHT_ALT_PRESSED &&
              control_key::left_alt == LEFT_ALT_PRESSED &&
              control_key::right_ctrl == RIGHT_CTRL_PRESSED &&
              control_key::left_ctrl == LEFT_CTRL_PRESSED && control_key::shift == SHIFT_PRESSED &&
              control_key::num_lock == NUMLOCK_ON && control_key::scroll_lock == SCROLLLOCK_ON &&
              control_key::caps_lock == CAPSLOCK_ON && control_key::enhanced == ENHANCED_KEY);
// Asks a console whether it carries out escape sequences: this one is invisible on a console
// that does, and moves the cursor on one that shows it as text.
constexpr std::wstring_view kInvisibleSequence = L"\x1b[m";
// The cursor's height in percent of a cell for the shapes the program asks for; its own
// shape is the one the console had.
constexpr DWORD kUnderlineCursor = 15;
constexpr DWORD kBlockCursor = 100;
// A cell's attribute on the console is the PC's, except that bit 7 brightens the background
// where the PC blinks: a console cannot blink.
constexpr WORD kConsoleAttributeBits = 0x7f;

// The console as it was found, for the restore on every way out (also from the control
// handler's thread and the crash filter, which use only what was prepared here).
struct SavedConsole {
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE output = INVALID_HANDLE_VALUE;
    DWORD input_mode = 0;
    DWORD output_mode = 0;
    UINT input_code_page = 0;
    UINT output_code_page = 0;
    CONSOLE_CURSOR_INFO cursor{};
    wchar_t undo[512] = {};
    DWORD undo_length = 0;
    // Drawn cell by cell: the undo steps' sequences would show as text.
    bool drawn_in_cells = false;
    std::atomic<bool> armed{false};
};
SavedConsole g_saved;

std::atomic<bool> g_break{false};
// Set with the break flag: a key wait waits on it beside the console's input, so a break
// that comes as a control event ends the wait at once.
HANDLE g_break_event = nullptr;
std::atomic<bool> g_resize{false};

// The ANSI display's bytes for the console: its line ends, in UTF-16.
std::wstring utf16(std::string_view bytes) {
    return utf16_from_utf8(with_console_line_ends(bytes));
}

void write_wide(HANDLE output, const wchar_t* text, DWORD length) {
    while (length > 0) {
        DWORD written = 0;
        if (!WriteConsoleW(output, text, length, &written, nullptr) || written == 0) return;
        text += written;
        length -= written;
    }
}

// Puts the console back as it was found; once, from whichever way out comes first.
void restore_console() {
    bool armed = true;
    if (!g_saved.armed.compare_exchange_strong(armed, false)) return;
    if (!g_saved.drawn_in_cells) write_wide(g_saved.output, g_saved.undo, g_saved.undo_length);
    SetConsoleMode(g_saved.input, g_saved.input_mode);
    SetConsoleMode(g_saved.output, g_saved.output_mode);
    SetConsoleCP(g_saved.input_code_page);
    SetConsoleOutputCP(g_saved.output_code_page);
    SetConsoleCursorInfo(g_saved.output, &g_saved.cursor);
}

// Runs on a thread of its own. Ctrl-C and Ctrl-Break are the break key; closing the window,
// logging off or shutting down end the program, the console restored first (Windows allows
// a few seconds for it).
BOOL WINAPI on_control_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            g_break = true;
            if (g_break_event != nullptr) SetEvent(g_break_event);
            return TRUE;
        default:
            restore_console();
            ExitProcess(128 + 1);
    }
}

LONG WINAPI on_crash(EXCEPTION_POINTERS*) {
    restore_console();
    return EXCEPTION_CONTINUE_SEARCH;
}

// The parts of a key record that decide what it types.
KeyRecord key_record_of(const KEY_EVENT_RECORD& key) {
    return {key.bKeyDown != FALSE, key.wVirtualKeyCode,
            static_cast<char16_t>(key.uChar.UnicodeChar), key.dwControlKeyState, key.wRepeatCount};
}

// Some consoles accept virtual terminal processing and still write the sequences into their
// cells as text (Wine's, for one). Writing an invisible sequence and looking where the cursor
// went tells; what it wrote is put back.
bool shows_sequences_as_text(HANDLE output) {
    CONSOLE_SCREEN_BUFFER_INFO before{};
    if (!GetConsoleScreenBufferInfo(output, &before)) return false;
    const COORD at = before.dwCursorPosition;
    const SHORT width =
        std::min<SHORT>(static_cast<SHORT>(kInvisibleSequence.size()), before.dwSize.X - at.X);
    CHAR_INFO kept[kInvisibleSequence.size()] = {};
    SMALL_RECT area{at.X, at.Y, static_cast<SHORT>(at.X + width - 1), at.Y};
    ReadConsoleOutputW(output, kept, COORD{width, 1}, COORD{0, 0}, &area);
    write_wide(output, kInvisibleSequence.data(), static_cast<DWORD>(kInvisibleSequence.size()));
    CONSOLE_SCREEN_BUFFER_INFO after{};
    GetConsoleScreenBufferInfo(output, &after);
    if (after.dwCursorPosition.X == at.X && after.dwCursorPosition.Y == at.Y) return false;
    area = SMALL_RECT{at.X, at.Y, static_cast<SHORT>(at.X + width - 1), at.Y};
    WriteConsoleOutputW(output, kept, COORD{width, 1}, COORD{0, 0}, &area);
    SetConsoleCursorPosition(output, at);
    return true;
}

}  // namespace

struct TerminalSession::PlatformState final : TerminalOutput, CellSurface {
    void write_all(std::string_view bytes) override;
    void keep_for_emergency(std::string_view undo_bytes, int resume_row) override;
    void show(const CellFrame& frame) override;

    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE output = INVALID_HANDLE_VALUE;
    bool hung_up = false;
    // Holds the first half of a character that arrives as two records.
    KeyRecordTranslator keys;
    CONSOLE_CURSOR_INFO cursor_drawn{};
};

void TerminalSession::PlatformState::write_all(std::string_view bytes) {
    if (hung_up || bytes.empty()) return;
    const std::wstring wide = utf16(bytes);
    write_wide(output, wide.data(), static_cast<DWORD>(wide.size()));
}

// The console keeps the shell's output above the program's: after an abnormal end the prompt
// follows the last row written, which the undo bytes leave the cursor on.
void TerminalSession::PlatformState::keep_for_emergency(std::string_view undo_bytes, int) {
    const std::wstring wide = utf16(undo_bytes);
    const size_t n = std::min(wide.size(), sizeof g_saved.undo / sizeof g_saved.undo[0]);
    std::memcpy(g_saved.undo, wide.data(), n * sizeof(wchar_t));
    g_saved.undo_length = static_cast<DWORD>(n);
}

void TerminalSession::PlatformState::show(const CellFrame& frame) {
    if (hung_up) return;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(output, &info)) return;
    const SMALL_RECT window = info.srWindow;
    const int cols = std::min(frame.cols, window.Right - window.Left + 1);
    const int last = std::min(frame.last_changed_row, window.Bottom - window.Top + 1);
    const int first = frame.first_changed_row;
    if (first > 0 && first <= last) {
        std::vector<CHAR_INFO> drawn(static_cast<size_t>(cols * (last - first + 1)));
        for (int r = first; r <= last; ++r) {
            for (int c = 1; c <= cols; ++c) {
                const Cell& shown = frame.cell(r, c);
                const char32_t character = cp437_to_unicode(shown.character);
                CHAR_INFO& cell = drawn[static_cast<size_t>((r - first) * cols + (c - 1))];
                cell.Char.UnicodeChar = character < 0x10000 ? static_cast<WCHAR>(character) : L'?';
                cell.Attributes = shown.attribute & kConsoleAttributeBits;
            }
        }
        SMALL_RECT area{window.Left, static_cast<SHORT>(window.Top + first - 1),
                        static_cast<SHORT>(window.Left + cols - 1),
                        static_cast<SHORT>(window.Top + last - 1)};
        WriteConsoleOutputW(output, drawn.data(),
                            COORD{static_cast<SHORT>(cols), static_cast<SHORT>(last - first + 1)},
                            COORD{0, 0}, &area);
    }
    SetConsoleCursorPosition(output, COORD{static_cast<SHORT>(window.Left + frame.cursor_col - 1),
                                           static_cast<SHORT>(window.Top + frame.cursor_row - 1)});
    CONSOLE_CURSOR_INFO cursor{g_saved.cursor.dwSize, frame.cursor_visible ? TRUE : FALSE};
    if (frame.cursor_shape == CursorShape::normal) cursor.dwSize = kUnderlineCursor;
    if (frame.cursor_shape == CursorShape::insert) cursor.dwSize = kBlockCursor;
    if (cursor.dwSize != cursor_drawn.dwSize || cursor.bVisible != cursor_drawn.bVisible) {
        SetConsoleCursorInfo(output, &cursor);
        cursor_drawn = cursor;
    }
    for (int bells = frame.bells; bells > 0; --bells) write_wide(output, L"\a", 1);
}

TerminalSession::TerminalSession(std::unique_ptr<PlatformState> state) : state_(std::move(state)) {}

// The control handler runs on a thread of its own: there is nothing to hold back here.
OutsideSignalsBlocked::OutsideSignalsBlocked() = default;
OutsideSignalsBlocked::~OutsideSignalsBlocked() = default;
void block_outside_signals() {}
void release_outside_signals() {}

void set_ending_signal_hook(void (*)()) {}
// A console's Ctrl-C ends a run without a terminal by the console's default; no command port
// runs on Windows that could outlive it.
void take_ending_signals() {}

void end_by_signal(int sig) {
    restore_console();
    ExitProcess(static_cast<UINT>(128 + sig));
}

void end_after_hangup() {
    end_by_signal(1);
}

int64_t monotonic_ms() {
    return static_cast<int64_t>(GetTickCount64());
}

namespace signal_flags {
bool take_break() {
    if (g_break_event != nullptr) ResetEvent(g_break_event);
    return g_break.exchange(false);
}
bool take_resize() {
    return g_resize.exchange(false);
}
bool take_continue() {
    return false;
}
}  // namespace signal_flags

std::unique_ptr<TerminalSession> TerminalSession::open(std::string& why) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD input_mode = 0;
    DWORD output_mode = 0;
    if (!GetConsoleMode(input, &input_mode) || !GetConsoleMode(output, &output_mode)) {
        why =
            "needs a console of at least 40 columns and 24 rows (input and output must not be "
            "redirected)";
        return nullptr;
    }
    auto state = std::make_unique<PlatformState>();
    state->input = input;
    state->output = output;
    std::unique_ptr<TerminalSession> session(new TerminalSession(std::move(state)));
    const Size s = session->size();
    if (s.rows < kMinRows || s.cols < kMinCols) {
        why = "needs a console of at least 40 columns and 24 rows (this one has " +
              std::to_string(s.cols) + " columns and " + std::to_string(s.rows) + " rows)";
        session->restored_ = true;
        return nullptr;
    }
    g_saved.input = input;
    g_saved.output = output;
    g_saved.input_mode = input_mode;
    g_saved.output_mode = output_mode;
    g_saved.input_code_page = GetConsoleCP();
    g_saved.output_code_page = GetConsoleOutputCP();
    GetConsoleCursorInfo(output, &g_saved.cursor);
    // Escape sequences, with no line wrap of the console's own and no translation of line ends.
    const DWORD vt_output =
        ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN;
    if (!SetConsoleMode(output, vt_output) &&
        !SetConsoleMode(output, ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
        why =
            "needs a console that shows escape sequences (Windows 10 1511 or later, or Windows "
            "Terminal)";
        session->restored_ = true;
        return nullptr;
    }
    if (shows_sequences_as_text(output)) {
        // Nothing is written as text from here on but the bell.
        SetConsoleMode(output, ENABLE_PROCESSED_OUTPUT);
        session->state_->cursor_drawn = g_saved.cursor;
        g_saved.drawn_in_cells = true;
        session->display_ = std::make_unique<CellDisplay>(*session->state_, s.rows, s.cols);
    } else {
        // Consoles place a scroll region by their window, which a push into the history would
        // have moved down their buffer (Wine's puts the program's rows out of place): the
        // first screen is erased instead.
        session->display_ =
            std::make_unique<AnsiDisplay>(*session->state_, s.rows, s.cols, AnsiDisplayOptions{});
    }
    // Every key as a record, Ctrl-C too; window size changes as records.
    SetConsoleMode(input, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
    // A console that takes its input as bytes (Wine's, from its terminal) decodes them in the
    // input code page: UTF-8 keeps every character a key record can carry, „ and ’ included.
    SetConsoleCP(CP_UTF8);
    g_saved.armed = true;
    g_break_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_control_event, TRUE);
    SetUnhandledExceptionFilter(on_crash);
    return session;
}

TerminalSession::~TerminalSession() {
    restore();
}

TerminalSession::Size TerminalSession::size() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(state_->output, &info)) return {24, 80};
    return {info.srWindow.Bottom - info.srWindow.Top + 1,
            info.srWindow.Right - info.srWindow.Left + 1};
}

TerminalSession::ReadResult TerminalSession::read(std::string& out, int timeout_ms) {
    if (state_->hung_up) return ReadResult::hangup;
    const HANDLE waited[2] = {state_->input, g_break_event};
    const DWORD wait =
        WaitForMultipleObjects(g_break_event != nullptr ? 2 : 1, waited, FALSE,
                               timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
    if (g_break) return ReadResult::interrupted;
    if (wait == WAIT_TIMEOUT) return ReadResult::timeout;
    if (wait != WAIT_OBJECT_0) {
        state_->hung_up = true;
        return ReadResult::hangup;
    }
    INPUT_RECORD records[64];
    DWORD n = 0;
    if (!ReadConsoleInputW(state_->input, records, 64, &n)) {
        state_->hung_up = true;
        return ReadResult::hangup;
    }
    const size_t before = out.size();
    for (DWORD i = 0; i < n; ++i) {
        const INPUT_RECORD& r = records[i];
        if (r.EventType == WINDOW_BUFFER_SIZE_EVENT) {
            g_resize = true;
            continue;
        }
        if (r.EventType != KEY_EVENT) continue;
        out += state_->keys.bytes_of(key_record_of(r.Event.KeyEvent));
    }
    // A resize alone, or keys that send nothing (a modifier): the wait goes on after a look.
    return out.size() == before ? ReadResult::interrupted : ReadResult::bytes;
}

// The terminal is never asked for its cursor style here.
void TerminalSession::cursor_style_reported(int) {}

void TerminalSession::restore() {
    if (restored_) return;
    if (display_) display_->restore();
    // The undo bytes are written: the console's own restore need not write them again.
    g_saved.undo_length = 0;
    observe_end_step(EndStep::undo_written);
    restore_console();
    restored_ = true;
}

}  // namespace console
