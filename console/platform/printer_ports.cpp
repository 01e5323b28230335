#include "platform/printer_ports.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#if defined(__linux__)
#include <linux/lp.h>
#endif

#include "platform/terminal_session.h"

namespace console {

namespace {

constexpr int kPollSliceMs = 10;  // parallel ports cannot be polled: retry in short steps

class SystemClock final : public Clock {
  public:
    int64_t now_ms() override { return monotonic_ms(); }
};

enum class DeviceKind { file, pipe, parallel, usb, other };

class FilePrinterDevice final : public PrinterDevice {
  public:
    FilePrinterDevice(int fd, DeviceKind kind) : fd_(fd), kind_(kind) {}
    ~FilePrinterDevice() override {
#if defined(__linux__)
        // The abort flag belongs to the port and outlives us.
        if (kind_ == DeviceKind::parallel) ioctl(fd_, LPABORT, 0);
#endif
        ::close(fd_);
    }
    WriteAttempt try_write(uint8_t byte) override {
        const ssize_t n = ::write(fd_, &byte, 1);
        if (n == 1) return {WriteAttempt::Kind::written};
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return {WriteAttempt::Kind::would_block};
        if (n == 0) return {WriteAttempt::Kind::would_block};
        return {WriteAttempt::Kind::failed, errno};
    }
    void wait_writable(int ms) override {
        if (kind_ == DeviceKind::parallel) {
            const timespec pause{0, static_cast<long>(std::min(ms, kPollSliceMs)) * 1000000L};
            nanosleep(&pause, nullptr);
            return;
        }
        pollfd p{fd_, POLLOUT, 0};
        poll(&p, 1, ms);
    }
    std::optional<uint8_t> device_status() override {
#if defined(__linux__)
        if (kind_ != DeviceKind::parallel && kind_ != DeviceKind::usb) return std::nullopt;
        int raw = 0;
        if (ioctl(fd_, LPGETSTATUS, &raw) != 0) return std::nullopt;
        // The PC status byte inverts the error and acknowledge lines.
        if (kind_ == DeviceKind::parallel) return static_cast<uint8_t>((raw & 0xF8) ^ 0x48);
        return static_cast<uint8_t>(((raw & 0x38) ^ 0x08) | 0x80);
#else
        return std::nullopt;
#endif
    }

  private:
    int fd_;
    DeviceKind kind_;
};

class DevicePort final : public PrinterPort {
  public:
    explicit DevicePort(std::unique_ptr<PrinterDevice> device) : device_(std::move(device)) {}
    uint8_t send(uint8_t byte) override { return send_to_printer(*device_, clock_, byte); }

  private:
    std::unique_ptr<PrinterDevice> device_;
    SystemClock clock_;
};

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

uint8_t send_to_printer(PrinterDevice& device, Clock& clock, uint8_t byte, int64_t deadline_ms) {
    using namespace printer_status;
    const int64_t deadline = clock.now_ms() + deadline_ms;
    for (;;) {
        const WriteAttempt attempt = device.try_write(byte);
        if (attempt.kind == WriteAttempt::Kind::written) {
            const std::optional<uint8_t> status = device.device_status();
            return static_cast<uint8_t>(status.value_or(0) & (io_error | out_of_paper));
        }
        if (attempt.kind == WriteAttempt::Kind::failed) {
            switch (attempt.error) {
                case ENOSPC:
                case EFBIG:
                    return io_error | out_of_paper;
                default: {
                    // A device may tell more than its errno: paper out shows in its status.
                    const std::optional<uint8_t> status = device.device_status();
                    if (status && (*status & out_of_paper)) return io_error | out_of_paper;
                    return io_error;
                }
            }
        }
        const int64_t left = deadline - clock.now_ms();
        if (left <= 0) return timeout;
        device.wait_writable(static_cast<int>(std::min<int64_t>(left, 1000)));
    }
}

std::optional<std::string> printer_port_path(int n) {
    const std::string variable = "LPT" + std::to_string(n);
    if (const char* value = std::getenv(variable.c_str()); value != nullptr && *value != '\0') {
        return std::string(value);
    }
    for (const std::string& candidate :
         {"/dev/lp" + std::to_string(n - 1), "/dev/usb/lp" + std::to_string(n - 1)}) {
        if (exists(candidate)) return candidate;
    }
    return std::nullopt;
}

std::unique_ptr<PrinterPort> open_printer_port(int n) {
    const std::optional<std::string> path = printer_port_path(n);
    if (!path) return nullptr;
    struct stat st {};
    const bool present = ::stat(path->c_str(), &st) == 0;
    DeviceKind kind = DeviceKind::file;
    int flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (!present || S_ISREG(st.st_mode)) {
        // A file standing in for the printer: what was printed before stays.
        flags |= O_CREAT | O_APPEND;
    } else if (S_ISFIFO(st.st_mode)) {
        kind = DeviceKind::pipe;
    } else if (S_ISCHR(st.st_mode)) {
        kind = path->find("/usb/") != std::string::npos ? DeviceKind::usb : DeviceKind::parallel;
    } else {
        kind = DeviceKind::other;
    }
    const int fd = ::open(path->c_str(), flags, 0666);
    if (fd < 0) return nullptr;
#if defined(__linux__)
    if (kind == DeviceKind::parallel || kind == DeviceKind::usb) {
        // Errors come back from write instead of being retried forever by the driver.
        ioctl(fd, LPABORT, 1);
        if (kind == DeviceKind::parallel) ioctl(fd, LPRESET);
    }
#endif
    return std::make_unique<DevicePort>(std::make_unique<FilePrinterDevice>(fd, kind));
}

}  // namespace console
