#include "platform/printer_command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>

#include "core/runtime_error.h"
#include "platform/printer_device.h"

namespace console {

namespace {

constexpr int kWaitStepMs = 10;
// The first lines of what the command said are enough to see what went wrong.
constexpr int kMessageLines = 20;
constexpr size_t kMessageBytes = 4096;
// The shell's own exit statuses for a command it could not run.
constexpr int kShellCannotExecute = 126;
constexpr int kShellNotFound = 127;

// The running command, for the signal handlers; written only with signals blocked.
struct RunningCommand {
    volatile sig_atomic_t pid = 0;
    volatile sig_atomic_t input_fd = -1;
    volatile sig_atomic_t output_fd = -1;
};
RunningCommand g_running;

void block_all_signals(sigset_t& previous) {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous);
}

// Async-signal-safe: waits up to the deadline for the command; its wait status, or none.
std::optional<int> await_command(pid_t pid) {
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0 && errno != EINTR) return std::nullopt;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long waited_ms =
            (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000LL;
        if (waited_ms >= kPrinterDeadlineMs) return std::nullopt;
        const timespec step{0, kWaitStepMs * 1000000L};
        nanosleep(&step, nullptr);
    }
}

// Async-signal-safe: the first lines of the file behind fd, at most kMessageBytes.
size_t first_lines(int fd, char* buffer) {
    if (lseek(fd, 0, SEEK_SET) < 0) return 0;
    size_t n = 0;
    while (n < kMessageBytes) {
        const ssize_t r = read(fd, buffer + n, kMessageBytes - n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        n += static_cast<size_t>(r);
    }
    int lines = 0;
    for (size_t i = 0; i < n; ++i) {
        if (buffer[i] == '\n' && ++lines == kMessageLines) return i + 1;
    }
    return n;
}

class CommandPort final : public PrinterPort {
  public:
    explicit CommandPort(std::string command) : command_(std::move(command)) {}
    ~CommandPort() override {
        finish();
        if (output_fd_ >= 0) ::close(output_fd_);
    }
    CommandPort(const CommandPort&) = delete;
    CommandPort& operator=(const CommandPort&) = delete;

    uint8_t send(uint8_t byte) override {
        if (!started_) start();
        if (!input_) return printer_status::io_error;  // the command has already ended
        const uint8_t status = send_to_printer(*input_, clock_, byte);
        if (status & printer_status::io_error) {
            // It stopped reading: a shell that could not run the command tells so by its exit.
            if (could_not_run(finish())) throw RuntimeError{error_code::device_unavailable};
        }
        return status;
    }

    int complete() override {
        if (!started_ || failed_to_start_) return 0;  // nothing printed, or already reported
        // Every printed byte must have been read: one that stops reading is a time-out, one
        // that goes away with bytes unread a fault.
        const int error = input_ ? wait_until_pipe_is_read(calls_, input_fd_) : 0;
        if (error != 0) {
            return could_not_run(finish()) ? error_code::device_unavailable : error;
        }
        const std::optional<int> status = finish();
        if (!status) return error_code::device_timeout;
        if (could_not_run(status)) return error_code::device_unavailable;
        if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return 0;
        return error_code::device_fault;  // not printed: it failed or was killed
    }

    std::string messages() override {
        if (output_fd_ < 0) return {};
        finish();
        char buffer[kMessageBytes];
        return std::string(buffer, first_lines(output_fd_, buffer));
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
        sigset_t previous;
        block_all_signals(previous);
        const pid_t pid = fork();
        if (pid == 0) {
            // Its own process group: the terminal's signals are not the command's business.
            setpgid(0, 0);
            dup2(input[0], STDIN_FILENO);
            dup2(output_fd_, STDOUT_FILENO);
            dup2(output_fd_, STDERR_FILENO);
            for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execl("/bin/sh", "sh", "-c", command_.c_str(), static_cast<char*>(nullptr));
            _exit(kShellNotFound);
        }
        ::close(input[0]);
        if (pid < 0) {
            ::close(input[1]);
            sigprocmask(SIG_SETMASK, &previous, nullptr);
            failed_to_start_ = true;
            throw RuntimeError{error_code::device_unavailable};
        }
        fcntl(input[1], F_SETFL, fcntl(input[1], F_GETFL) | O_NONBLOCK);
        pid_ = pid;
        input_fd_ = input[1];
        g_running.input_fd = input[1];
        g_running.output_fd = output_fd_;
        g_running.pid = pid;
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        input_ = std::make_unique<DescriptorPrinterDevice<SystemCalls>>(calls_, input[1],
                                                                        DeviceKind::pipe);
    }

    // Closes the command's input, so it sees the end of the form, and waits for it.
    std::optional<int> finish() {
        if (pid_ <= 0) return status_;
        sigset_t previous;
        block_all_signals(previous);
        g_running.pid = 0;
        input_.reset();
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        status_ = await_command(pid_);
        pid_ = 0;
        return status_;
    }

    std::string command_;
    SystemCalls calls_;
    CallsClock<SystemCalls> clock_{calls_};
    std::unique_ptr<DescriptorPrinterDevice<SystemCalls>> input_;
    bool started_ = false;
    bool failed_to_start_ = false;
    pid_t pid_ = 0;
    int input_fd_ = -1;
    int output_fd_ = -1;
    std::optional<int> status_;
};

}  // namespace

std::unique_ptr<PrinterPort> open_command_printer_port(std::string command) {
    return std::make_unique<CommandPort>(std::move(command));
}

void finish_command_port_from_signal_handler() {
    const pid_t pid = g_running.pid;
    if (pid <= 0) return;
    g_running.pid = 0;
    ::close(g_running.input_fd);
    await_command(pid);
    char buffer[kMessageBytes];
    const size_t n = first_lines(g_running.output_fd, buffer);
    for (size_t done = 0; done < n;) {
        const ssize_t w = write(STDERR_FILENO, buffer + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<size_t>(w);
    }
}

}  // namespace console
