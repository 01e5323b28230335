#include "platform/posix/printer_command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>

#include "core/code_page_437.h"
#include "core/runtime_error.h"
#include "platform/clock.h"
#include "platform/posix/cups_command.h"
#include "platform/posix/printer_device.h"
#include "platform/printer_ports.h"
#include "platform/signals.h"

namespace console {

namespace {

constexpr int kWaitStepMs = 10;
// A command given up on has this long to end on SIGTERM before its group is killed.
constexpr int kTerminateGraceMs = 1000;
// The shell's own exit statuses for a command it could not run.
constexpr int kShellCannotExecute = 126;
constexpr int kShellNotFound = 127;

// The running command, for the signal handlers; written only with signals blocked. Its pid
// is cleared only once it is reaped, so a handler that sees it may still signal its group.
struct RunningCommand {
    volatile sig_atomic_t pid = 0;
    volatile sig_atomic_t input_fd = -1;
    volatile sig_atomic_t output_fd = -1;
};
RunningCommand g_running;

// Whether the command has ended, without reaping it: until it is reaped its pid, and so
// its process group's id, cannot be taken by another process.
bool has_ended(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

bool await_end(pid_t pid, int64_t ms) {
    const int64_t deadline = monotonic_ms() + ms;
    for (;;) {
        if (has_ended(pid)) return true;
        if (monotonic_ms() >= deadline) return false;
        const timespec step{0, kWaitStepMs * 1000000L};
        nanosleep(&step, nullptr);
    }
}

int reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Gives the command, whose input is closed, the printer deadline to exit; its wait status.
// A command given up on, then or before, is ended with its whole process group: SIGTERM,
// then SIGKILL after a grace. Then none.
std::optional<int> await_or_end(pid_t pid, bool given_up) {
    if (!given_up && await_end(pid, kPrinterDeadlineMs)) return reap(pid);
    kill(-pid, SIGTERM);
    await_end(pid, kTerminateGraceMs);
    kill(-pid, SIGKILL);
    reap(pid);
    return std::nullopt;
}

// Starts `command` under /bin/sh in a session of its own, without a controlling terminal:
// it can neither draw on the screen the program owns nor stop on reading it, and the
// terminal's signals are not its business; its process group is ended with it. The child
// runs none of our handlers: they are reset before the signals are let in again.
pid_t start_in_own_session(const char* command, int input, int output, int errors) {
    const OutsideSignalsBlocked blocked;
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        dup2(input, STDIN_FILENO);
        dup2(output, STDOUT_FILENO);
        dup2(errors, STDERR_FILENO);
        for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
        _exit(kShellNotFound);
    }
    return pid;
}

class CommandPort final : public PrinterPort {
  public:
    CommandPort(std::string command, bool code_page_437_to_utf8)
        : command_(std::move(command)), to_utf8_(code_page_437_to_utf8) {}
    ~CommandPort() override {
        finish();
        if (output_fd_ >= 0) ::close(output_fd_);
    }
    CommandPort(const CommandPort&) = delete;
    CommandPort& operator=(const CommandPort&) = delete;

    uint8_t send(uint8_t byte) override {
        if (!to_utf8_ || byte < 0x20) return send_byte(byte);
        for (const char c : cp437_glyph_utf8(byte)) {
            if (const uint8_t status = send_byte(static_cast<uint8_t>(c)); status != 0) {
                return status;
            }
        }
        return 0;
    }

  private:
    uint8_t send_byte(uint8_t byte) {
        if (!started_) start();
        if (pid_ <= 0) return printer_status::io_error;  // the command has already ended
        const uint8_t status = send_to_printer(*input_, clock_, byte);
        if (status & printer_status::timeout) given_up_ = true;  // it took nothing for too long
        if (status & printer_status::io_error) {
            // It stopped reading: a shell that could not run the command tells so by its exit.
            finish();
            if (could_not_run(status_)) throw RuntimeError{error_code::device_unavailable};
        }
        return status;
    }

  public:
    int complete() override {
        if (!started_ || failed_to_start_) return 0;  // nothing printed, or already reported
        finish();
        if (could_not_run(status_)) return error_code::device_unavailable;
        // Every printed byte must have been read: one that stops reading is a time-out, one
        // that goes away with bytes unread a fault.
        if (pipe_error_ != 0) return pipe_error_;
        if (!status_) return error_code::device_timeout;
        if (WIFEXITED(*status_) && WEXITSTATUS(*status_) == 0) return 0;
        return error_code::device_fault;  // not printed: it failed or was killed
    }

    std::string messages() override {
        if (output_fd_ < 0) return {};
        finish();
        char buffer[kCommandMessageBytes];
        return std::string(buffer, first_message_lines(calls_, output_fd_, buffer));
    }

  private:
    static bool could_not_run(const std::optional<int>& status) {
        return status && WIFEXITED(*status) &&
               (WEXITSTATUS(*status) == kShellCannotExecute ||
                WEXITSTATUS(*status) == kShellNotFound);
    }

    void start() {
        started_ = true;
        FILE* output = std::tmpfile();
        int input[2];
        if (output == nullptr || pipe2(input, O_CLOEXEC) != 0) {
            if (output != nullptr) std::fclose(output);
            failed_to_start_ = true;
            throw RuntimeError{error_code::device_unavailable};
        }
        output_fd_ = fcntl(fileno(output), F_DUPFD_CLOEXEC, 0);
        std::fclose(output);
        // A handler sees the command only whole: its pid together with its descriptors.
        const OutsideSignalsBlocked blocked;
        const pid_t pid = start_in_own_session(command_.c_str(), input[0], output_fd_, output_fd_);
        ::close(input[0]);
        if (pid < 0) {
            ::close(input[1]);
            failed_to_start_ = true;
            throw RuntimeError{error_code::device_unavailable};
        }
        fcntl(input[1], F_SETFL, fcntl(input[1], F_GETFL) | O_NONBLOCK);
        pid_ = pid;
        g_running.input_fd = input[1];
        g_running.output_fd = output_fd_;
        g_running.pid = pid;
        input_ = std::make_unique<DescriptorPrinterDevice<SystemCalls>>(calls_, input[1],
                                                                        DeviceKind::pipe);
    }

    // Lets the command take every byte (timed out only when it takes nothing for the
    // printer deadline), closes its input and awaits it (see await_or_end). Once, with every
    // outside signal held back, so a handler never sees it half-ended.
    void finish() {
        if (pid_ <= 0) return;
        const OutsideSignalsBlocked blocked;
        if (!given_up_) pipe_error_ = wait_until_pipe_is_read(calls_, g_running.input_fd);
        input_.reset();
        g_running.input_fd = -1;
        status_ = await_or_end(pid_, given_up_ || pipe_error_ == error_code::device_timeout);
        g_running.pid = 0;
        pid_ = 0;
    }

    std::string command_;
    bool to_utf8_;
    SystemCalls calls_;
    CallsClock<SystemCalls> clock_{calls_};
    std::unique_ptr<DescriptorPrinterDevice<SystemCalls>> input_;
    bool started_ = false;
    bool failed_to_start_ = false;
    bool given_up_ = false;
    pid_t pid_ = 0;
    int output_fd_ = -1;
    int pipe_error_ = 0;
    std::optional<int> status_;
};

}  // namespace

// Once, at the first printed byte: built for size, not speed (gnu::cold).
[[gnu::cold]] std::optional<std::string> cups_default_destination() {
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) return std::nullopt;
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // lpstat's words are fixed in the C locale.
    const pid_t pid = start_in_own_session("LC_ALL=C exec lpstat -d", nothing, output[1], nothing);
    if (nothing >= 0) ::close(nothing);
    ::close(output[1]);
    if (pid < 0) {
        ::close(output[0]);
        return std::nullopt;
    }
    std::string said;
    const int64_t deadline = monotonic_ms() + kPrinterDeadlineMs;
    for (;;) {
        const int64_t left = deadline - monotonic_ms();
        if (left <= 0) break;
        pollfd readable{output[0], POLLIN, 0};
        const int ready = poll(&readable, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;  // an lpstat that says nothing in time has no answer
        char buffer[512];
        const ssize_t n = read(output[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        said.append(buffer, static_cast<size_t>(n));
    }
    ::close(output[0]);
    // One that keeps its output open past the deadline is given up on at once.
    await_or_end(pid, monotonic_ms() >= deadline);
    const std::string_view prefix = "system default destination: ";
    const size_t at = said.find(prefix);
    if (at == std::string::npos) return std::nullopt;
    const size_t start = at + prefix.size();
    std::string destination = said.substr(start, said.find('\n', start) - start);
    if (destination.empty()) return std::nullopt;
    return destination;
}

namespace {

// The CUPS default destination on the grid. It is looked up at the first printed byte, so
// a run that never prints never asks CUPS; without one, that byte finds the port
// unavailable, as a machine without a printer.
class DefaultCupsPort final : public PrinterPort {
  public:
    explicit DefaultCupsPort(GridOffset offset) : offset_(offset) {}

    uint8_t send(uint8_t byte) override {
        if (!port_) {
            if (looked_up_) throw RuntimeError{error_code::device_unavailable};
            looked_up_ = true;
            const std::optional<std::string> destination = cups_default_destination();
            if (!destination) {
                reason_ = "CUPS has no default printer (lpstat -d names none)";
                throw RuntimeError{error_code::device_unavailable};
            }
            port_ = open_command_printer_port(
                cups_command(CupsTarget{*destination, false}, offset_), true);
        }
        return port_->send(byte);
    }
    int complete() override { return port_ ? port_->complete() : 0; }
    std::string messages() override { return port_ ? port_->messages() : std::string(); }
    std::string failure_reason() override { return port_ ? port_->failure_reason() : reason_; }

  private:
    GridOffset offset_;
    bool looked_up_ = false;
    std::string reason_;
    std::unique_ptr<PrinterPort> port_;
};

}  // namespace

std::unique_ptr<PrinterPort> open_default_cups_port(GridOffset offset) {
    return std::make_unique<DefaultCupsPort>(offset);
}

std::unique_ptr<PrinterPort> open_command_printer_port(std::string command,
                                                       bool code_page_437_to_utf8) {
    return std::make_unique<CommandPort>(std::move(command), code_page_437_to_utf8);
}

void finish_command_port_from_signal_handler() {
    const pid_t pid = g_running.pid;
    if (pid <= 0) return;
    SystemCalls calls;
    int pipe_error = 0;
    if (g_running.input_fd >= 0) {
        pipe_error = wait_until_pipe_is_read(calls, g_running.input_fd);
        ::close(g_running.input_fd);
        g_running.input_fd = -1;
    }
    await_or_end(pid, pipe_error == error_code::device_timeout);
    g_running.pid = 0;
    char buffer[kCommandMessageBytes];
    const size_t n = first_message_lines(calls, g_running.output_fd, buffer);
    for (size_t done = 0; done < n;) {
        const ssize_t w = write(STDERR_FILENO, buffer + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<size_t>(w);
    }
}

}  // namespace console
