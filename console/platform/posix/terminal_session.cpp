#include "platform/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string_view>

#include "display/ansi_display.h"
#include "platform/clock.h"
#include "platform/end_steps.h"
#include "platform/signals.h"

namespace console {

namespace {

// Everything a signal handler needs, prepared while no signal can see it half-written.
struct EmergencyState {
    int fd = -1;
    termios saved{};
    termios raw{};
    // The undo bytes twice: a new list is written into the copy no handler reads, then made
    // the one it reads by a single store, so no signal needs to be held back meanwhile.
    char bytes[2][256] = {};
    size_t length[2] = {};
    volatile sig_atomic_t current = 0;
    volatile sig_atomic_t armed = 0;
    volatile sig_atomic_t resume_row = 0;
};
EmergencyState g_emergency;

void (*volatile g_after_restore)() = nullptr;

volatile sig_atomic_t g_break = 0;
volatile sig_atomic_t g_resize = 0;
volatile sig_atomic_t g_continue = 0;

// Signals that are taken at the key wait; blocked elsewhere.
constexpr int kWaitSignals[] = {SIGINT, SIGWINCH, SIGCONT};
// Signals that end the program after the terminal is restored.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT};
// Crashes: restore, then die as the signal would have it.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Signals a fault in the program raises itself: blocking them would not stop them.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

sigset_t outside_signal_set() {
    sigset_t set;
    sigfillset(&set);
    for (int sig : kFaultSignals) sigdelset(&set, sig);
    return set;
}

void write_raw(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// Async-signal-safe: only write() and tcsetattr().
void emergency_restore() {
    if (!g_emergency.armed) return;
    const int saved_errno = errno;
    char move[16];
    size_t n = 0;
    int row = g_emergency.resume_row;
    if (row > 0) {
        char digits[8];
        size_t d = 0;
        while (row > 0 && d < sizeof digits) {
            digits[d++] = static_cast<char>('0' + row % 10);
            row /= 10;
        }
        move[n++] = '\x1b';
        move[n++] = '[';
        while (d > 0) move[n++] = digits[--d];
        move[n++] = ';';
        move[n++] = '1';
        move[n++] = 'H';
        write_raw(g_emergency.fd, move, n);
    }
    const int current = g_emergency.current;
    write_raw(g_emergency.fd, g_emergency.bytes[current], g_emergency.length[current]);
    tcsetattr(g_emergency.fd, TCSADRAIN, &g_emergency.saved);
    errno = saved_errno;
}

void on_wait_signal(int sig) {
    if (sig == SIGINT) g_break = 1;
    if (sig == SIGWINCH) g_resize = 1;
    if (sig == SIGCONT && g_emergency.armed) {
        tcsetattr(g_emergency.fd, TCSADRAIN, &g_emergency.raw);
        g_continue = 1;
    }
}

// Dies of the signal as if no handler had been there, so the parent sees a death by signal.
[[noreturn]] void die_of(int sig) {
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);  // only if the signal was somehow survived
}

void on_ending_signal(int sig) {
    emergency_restore();
    g_emergency.armed = 0;
    if (g_after_restore != nullptr) g_after_restore();
    die_of(sig);
}

void on_crash_signal(int sig) {
    emergency_restore();
    g_emergency.armed = 0;
    signal(sig, SIG_DFL);
    raise(sig);
}

void on_stop_signal(int) {
    const int saved_errno = errno;
    emergency_restore();
    signal(SIGTSTP, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGTSTP);  // stops here until continued
    struct sigaction again {};
    again.sa_handler = on_stop_signal;
    sigemptyset(&again.sa_mask);
    again.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &again, nullptr);
    if (g_emergency.armed) tcsetattr(g_emergency.fd, TCSADRAIN, &g_emergency.raw);
    g_continue = 1;
    errno = saved_errno;
}

void install(int sig, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // An ending signal's handler restores, awaits a command and dies: no other signal of
    // the outside may cut in, or a second ending signal would end it half-way.
    if (handler == on_ending_signal) action.sa_mask = outside_signal_set();
    action.sa_flags = flags;
    sigaction(sig, &action, nullptr);
}

sigset_t wait_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kWaitSignals) sigaddset(&set, sig);
    return set;
}

[[gnu::cold]] void install_handlers() {
    for (int sig : kWaitSignals) install(sig, on_wait_signal, SA_RESTART);
    for (int sig : kEndingSignals) install(sig, on_ending_signal, 0);
    for (int sig : kCrashSignals) install(sig, on_crash_signal, SA_RESETHAND | SA_NODEFER);
    install(SIGTSTP, on_stop_signal, SA_RESTART);
    install(SIGPIPE, SIG_IGN, 0);  // a printer pipe whose reader left is an error, not an end
    const sigset_t set = wait_signal_set();
    sigprocmask(SIG_BLOCK, &set, nullptr);
    std::set_terminate([] {
        emergency_restore();
        std::abort();
    });
}

// The undo bytes where a signal handler finds them.
void prepare_emergency_bytes(std::string_view undo) {
    const int next = 1 - g_emergency.current;
    g_emergency.length[next] = std::min(undo.size(), sizeof g_emergency.bytes[next]);
    std::memcpy(g_emergency.bytes[next], undo.data(), g_emergency.length[next]);
    std::atomic_signal_fence(std::memory_order_release);
    g_emergency.current = next;
}

// Sequences sent, and why: DECRQSS for the cursor style (DECSCUSR), so the end restores the
// user's own; DA1, which every terminal answers, so its answer closes the questions.
constexpr std::string_view kAskCursorStyle = "\x1bP$q q\x1b\\\x1b[c";

// How long a terminal that reports no size yet is given to report one, and how often it is
// asked meanwhile.
constexpr int kFirstSizeWaitMs = 1000;
constexpr int kFirstSizePollMs = 20;

// The size the terminal reports; 0 x 0 where it reports none (or only half of one).
TerminalSession::Size reported_size(int fd) {
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return {0, 0};
    return {ws.ws_row, ws.ws_col};
}

// GNU screen erases in its own default colours unless told otherwise (defbce): its TERM is
// screen or screen.*, and no TMUX is set (tmux, with the same TERM, erases in the current
// background). Over ssh the variable stays behind: the blanks are then written out too,
// which costs bytes, never the look.
bool erases_in_background() {
    const char* term = std::getenv("TERM");
    const char* tmux = std::getenv("TMUX");
    const bool screen = term != nullptr && std::string_view(term).starts_with("screen");
    return !screen || (tmux != nullptr && *tmux != '\0');
}

// The terminal's type only decides how the cursor's shape is set.
CursorDialect cursor_dialect() {
    const char* term = std::getenv("TERM");
    return term != nullptr && std::string_view(term).starts_with("linux")
               ? CursorDialect::linux_console
               : CursorDialect::common;
}

}  // namespace

struct TerminalSession::PlatformState final : TerminalOutput {
    explicit PlatformState(int terminal) : fd(terminal) {}

    void write_all(std::string_view bytes) override;
    void keep_for_emergency(std::string_view undo_bytes, int resume_row) override {
        if (undo_bytes != kept_undo) {
            kept_undo = undo_bytes;
            prepare_emergency_bytes(undo_bytes);
        }
        g_emergency.resume_row = resume_row;
    }

    int fd;
    AnsiDisplay* ansi = nullptr;
    termios saved{};
    termios raw{};
    bool hung_up = false;
    std::string kept_undo;
    // Keys typed before raw mode went through the terminal's line discipline, which turned
    // Enter into a line feed: those bytes are read back with Enter restored.
    size_t cooked_bytes = 0;
    bool cooked_enter_was_line_feed = false;
};

TerminalSession::TerminalSession(std::unique_ptr<PlatformState> state) : state_(std::move(state)) {}

OutsideSignalsBlocked::OutsideSignalsBlocked() {
    static_assert(sizeof(sigset_t) <= sizeof previous_ && alignof(sigset_t) <= 8);
    const sigset_t set = outside_signal_set();
    sigprocmask(SIG_BLOCK, &set, reinterpret_cast<sigset_t*>(previous_));
}

OutsideSignalsBlocked::~OutsideSignalsBlocked() {
    sigprocmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(previous_), nullptr);
}

void block_outside_signals() {
    const sigset_t set = outside_signal_set();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

void release_outside_signals() {
    // Only what was blocked for the end: the key wait's signals stay as the run had them.
    sigset_t set = outside_signal_set();
    for (int sig : kWaitSignals) sigdelset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void take_ending_signals() {
    for (int sig : kEndingSignals) install(sig, on_ending_signal, 0);
    // Without a key wait the break key is an ending signal too.
    install(SIGINT, on_ending_signal, 0);
    install(SIGPIPE, SIG_IGN, 0);
}

void set_ending_signal_hook(void (*after_restore)()) {
    g_after_restore = after_restore;
}

void end_after_hangup() {
    end_by_signal(SIGHUP);
}

void end_by_signal(int sig) {
    die_of(sig);
}

int64_t monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

namespace signal_flags {
bool take_break() {
    const bool b = g_break != 0;
    g_break = 0;
    return b;
}
bool take_resize() {
    const bool b = g_resize != 0;
    g_resize = 0;
    return b;
}
bool take_continue() {
    const bool b = g_continue != 0;
    g_continue = 0;
    return b;
}
}  // namespace signal_flags

[[gnu::cold]] std::unique_ptr<TerminalSession> TerminalSession::open(std::string& why) {
    // A terminal that declares it knows no escape sequences (an editor's shell buffer, say)
    // would show the screen as garbage.
    if (const char* term = std::getenv("TERM");
        term != nullptr && std::string_view(term) == "dumb") {
        why = "needs an ANSI terminal; TERM=dumb cannot show the screen";
        return nullptr;
    }
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = "needs a controlling terminal (/dev/tty) of at least 40 columns and 24 rows";
        return nullptr;
    }
    std::unique_ptr<TerminalSession> session(
        new TerminalSession(std::make_unique<PlatformState>(fd)));
    // A terminal that has not set its size yet (qterminal, for its first moments) reports
    // 0 x 0: that is no size. Its first real one is waited for, a moment, before the size is
    // judged; one that never comes (a serial line) is taken as the VT100's 80 x 24.
    for (int waited_ms = 0; reported_size(fd).rows == 0 && waited_ms < kFirstSizeWaitMs;
         waited_ms += kFirstSizePollMs) {
        const timespec pause{0, kFirstSizePollMs * 1000000L};
        nanosleep(&pause, nullptr);
    }
    const Size s = session->size();
    if (s.rows < kMinRows || s.cols < kMinCols) {
        why = "needs a terminal of at least 40 columns and 24 rows (this one has " +
              std::to_string(s.cols) + " columns and " + std::to_string(s.rows) + " rows)";
        ::close(fd);
        session->restored_ = true;
        return nullptr;
    }
    if (tcgetattr(fd, &session->state_->saved) != 0) {
        why = "cannot read the terminal's settings: " + std::string(std::strerror(errno));
        ::close(fd);
        session->restored_ = true;
        return nullptr;
    }
    termios raw = session->state_->saved;
    // No echo, no line editing, no signals from keys, no CR/NL translation, no flow
    // control, no output processing: every key arrives as its bytes.
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF | IXANY);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    session->state_->raw = raw;

    g_emergency.fd = fd;
    g_emergency.saved = session->state_->saved;
    g_emergency.raw = raw;
    install_handlers();
    if (tcsetattr(fd, TCSADRAIN, &raw) != 0) {
        why = "cannot switch the terminal to raw mode: " + std::string(std::strerror(errno));
        ::close(fd);
        session->restored_ = true;
        return nullptr;
    }
    g_emergency.armed = 1;
    // What the terminal showed before is kept in its history, above the program's screen.
    const CursorDialect dialect = cursor_dialect();
    auto display = std::make_unique<AnsiDisplay>(
        *session->state_, s.rows, s.cols,
        AnsiDisplayOptions{.keep_history = true,
                           .cursor_dialect = dialect,
                           .erases_in_background = erases_in_background()});
    session->state_->ansi = display.get();
    session->display_ = std::move(display);
    if (dialect == CursorDialect::common) {
        // The cursor's style as the user has it, to put back at the end; then the device
        // attributes, which every terminal answers, after it: once that answer is in, no
        // other is on its way. A terminal that knows no DECRQSS answers the second only.
        session->state_->write_all(kAskCursorStyle);
        session->asked_for_answers_ = true;
    }
    int typed_ahead = 0;
    if (ioctl(fd, FIONREAD, &typed_ahead) == 0 && typed_ahead > 0) {
        session->state_->cooked_bytes = static_cast<size_t>(typed_ahead);
        session->state_->cooked_enter_was_line_feed = (session->state_->saved.c_iflag & ICRNL) != 0;
    }
    return session;
}

TerminalSession::~TerminalSession() {
    restore();
    ::close(state_->fd);
}

TerminalSession::Size TerminalSession::size() const {
    const Size reported = reported_size(state_->fd);
    if (reported.rows == 0) return {24, 80};
    return reported;
}

void TerminalSession::PlatformState::write_all(std::string_view bytes) {
    if (hung_up) return;
    const char* p = bytes.data();
    size_t n = bytes.size();
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EAGAIN) {
            pollfd writable{fd, POLLOUT, 0};
            poll(&writable, 1, -1);
            continue;
        }
        if (w <= 0) {
            hung_up = true;
            return;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

TerminalSession::ReadResult TerminalSession::read(std::string& out, int timeout_ms) {
    if (state_->hung_up) return ReadResult::hangup;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(state_->fd, &readable);
    timespec timeout{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L};
    sigset_t open_mask;
    sigprocmask(SIG_BLOCK, nullptr, &open_mask);
    for (int sig : kWaitSignals) sigdelset(&open_mask, sig);
    const int ready = pselect(state_->fd + 1, &readable, nullptr, nullptr,
                              timeout_ms < 0 ? nullptr : &timeout, &open_mask);
    if (ready < 0) return errno == EINTR ? ReadResult::interrupted : ReadResult::hangup;
    if (ready == 0) return ReadResult::timeout;
    char buffer[256];
    const ssize_t n = ::read(state_->fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return ReadResult::interrupted;
    if (n <= 0) {
        state_->hung_up = true;
        return ReadResult::hangup;
    }
    for (ssize_t i = 0; i < n && state_->cooked_bytes > 0; ++i, --state_->cooked_bytes) {
        if (state_->cooked_enter_was_line_feed && buffer[i] == '\n') buffer[i] = '\r';
    }
    out.append(buffer, static_cast<size_t>(n));
    return ReadResult::bytes;
}

void TerminalSession::cursor_style_reported(int style) {
    state_->ansi->restore_cursor_style(style);
}

void TerminalSession::restore() {
    if (restored_) return;
    // Until the restore is complete an ending signal waits; only then is the emergency
    // restore disarmed. So at every instant exactly one of the two restores the terminal.
    const OutsideSignalsBlocked blocked;
    if (display_) display_->restore();
    observe_end_step(EndStep::undo_written);
    tcsetattr(state_->fd, TCSADRAIN, &state_->saved);
    restored_ = true;
    g_emergency.armed = 0;
}

}  // namespace console
