#pragma once

// A printer port over a device, a named pipe or a file, written as a template over the
// system calls it makes (see port_system_calls.h).

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#if defined(__linux__)
#include <linux/lp.h>
#endif

#include "core/printer_target.h"
#include "core/runtime_error.h"
#include "platform/posix/port_system_calls.h"

namespace console {

// One attempt to hand a byte to a printer device.
struct WriteAttempt {
    enum class Kind { written, would_block, failed } kind;
    int error = 0;  // errno when failed
};

// What a port needs from the machine; faked in tests.
class PrinterDevice {
  public:
    virtual ~PrinterDevice() = default;
    virtual WriteAttempt try_write(uint8_t byte) = 0;
    // Waits up to `ms` for the device to take more; may return early.
    virtual void wait_writable(int ms) = 0;
    // The device's own status in the PC's layout (bits 3 and 5), where it reports one.
    virtual std::optional<uint8_t> device_status() = 0;
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual int64_t now_ms() = 0;
};

// How long a printer may take to accept one byte before the port reports a time-out.
inline constexpr int64_t kPrinterDeadlineMs = 10000;

// Sends one byte and forms the PC status byte: the device's own status, the write's
// failure (paper out or a full disk: bits 3 and 5; a broken device or pipe: bit 3), or
// the time-out (bit 0) when no byte was accepted before the deadline.
uint8_t send_to_printer(PrinterDevice& device, Clock& clock, uint8_t byte,
                        int64_t deadline_ms = kPrinterDeadlineMs);

enum class DeviceKind { file, pipe, parallel, usb, other };

// Parallel ports cannot be polled: the wait for one is a retry in short steps.
inline constexpr int kParallelRetryMs = 10;

// A path that does not exist yet, or a regular file, stands in for the printer; a character
// device is a printer, on the USB bus when its path says so.
inline DeviceKind classify_port(const std::string& path, bool present, mode_t mode) {
    if (!present || S_ISREG(mode)) return DeviceKind::file;
    if (S_ISFIFO(mode)) return DeviceKind::pipe;
    if (S_ISCHR(mode)) {
        return path.find("/usb/") != std::string::npos ? DeviceKind::usb : DeviceKind::parallel;
    }
    return DeviceKind::other;
}

// The PC's status byte from a device's raw status: it inverts the error and acknowledge
// lines; a USB printer defines only error, select and paper empty, and is never busy.
inline uint8_t pc_status_from_device(DeviceKind kind, int raw) {
    if (kind == DeviceKind::parallel) return static_cast<uint8_t>((raw & 0xF8) ^ 0x48);
    return static_cast<uint8_t>(((raw & 0x38) ^ 0x08) | 0x80);
}

template <class Calls>
class DescriptorPrinterDevice final : public PrinterDevice {
  public:
    DescriptorPrinterDevice(Calls& calls, int fd, DeviceKind kind)
        : calls_(calls), fd_(fd), kind_(kind) {}
    ~DescriptorPrinterDevice() override {
#if defined(__linux__)
        // The abort flag belongs to the port and outlives us.
        if (kind_ == DeviceKind::parallel) calls_.ioctl(fd_, LPABORT, 0L);
#endif
        calls_.close(fd_);
    }
    DescriptorPrinterDevice(const DescriptorPrinterDevice&) = delete;
    DescriptorPrinterDevice& operator=(const DescriptorPrinterDevice&) = delete;

    WriteAttempt try_write(uint8_t byte) override {
        const ssize_t n = calls_.write(fd_, &byte, 1);
        if (n == 1) return {WriteAttempt::Kind::written};
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return {WriteAttempt::Kind::would_block};
        if (n == 0) return {WriteAttempt::Kind::would_block};
        last_error_ = errno;
        return {WriteAttempt::Kind::failed, errno};
    }
    // The errno of the last write that failed, or 0.
    int last_error() const {
        return last_error_;
    }
    void wait_writable(int ms) override {
        if (kind_ == DeviceKind::parallel) {
            calls_.sleep_ms(ms < kParallelRetryMs ? ms : kParallelRetryMs);
            return;
        }
        pollfd p{fd_, POLLOUT, 0};
        calls_.poll(&p, 1, ms);
    }
    std::optional<uint8_t> device_status() override {
#if defined(__linux__)
        if (kind_ != DeviceKind::parallel && kind_ != DeviceKind::usb) return std::nullopt;
        int raw = 0;
        if (calls_.ioctl(fd_, LPGETSTATUS, &raw) != 0) return std::nullopt;
        return pc_status_from_device(kind_, raw);
#else
        return std::nullopt;
#endif
    }

  private:
    Calls& calls_;
    int fd_;
    DeviceKind kind_;
    int last_error_ = 0;
};

template <class Calls>
class CallsClock final : public Clock {
  public:
    explicit CallsClock(Calls& calls) : calls_(calls) {}
    int64_t now_ms() override { return calls_.now_ms(); }

  private:
    Calls& calls_;
};

// Waits in these steps for another run's lock on the port, or for a pipe's reader.
inline constexpr int kPortRetryMs = 10;

// Waits until the reader of the pipe behind fd has taken every byte. Like a printer, the
// reader is timed out only when it has taken nothing for the printer deadline: a slow but
// steady one is waited for, however long. Answers 0, or the run-time error: a reader that
// went away with bytes unread is a fault, one that stopped reading a time-out.
// Async-signal-safe with SystemCalls: the ending signals' handlers wait the same way.
template <class Calls>
int wait_until_pipe_is_read(Calls& calls, int fd) {
    int64_t deadline = calls.now_ms() + kPrinterDeadlineMs;
    int last_unread = -1;
    for (;;) {
        int unread = 0;
        if (calls.ioctl(fd, FIONREAD, &unread) != 0 || unread == 0) return 0;
        if (last_unread >= 0 && unread < last_unread)
            deadline = calls.now_ms() + kPrinterDeadlineMs;
        last_unread = unread;
        pollfd p{fd, POLLOUT, 0};
        if (calls.poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP))) {
            return error_code::device_fault;
        }
        if (calls.now_ms() >= deadline) return error_code::device_timeout;
        calls.sleep_ms(kPortRetryMs);
    }
}

template <class Calls>
class DevicePort final : public PrinterPort {
  public:
    DevicePort(Calls& calls, int fd, DeviceKind kind)
        : calls_(calls), fd_(fd), kind_(kind), device_(calls, fd, kind), clock_(calls) {}

    uint8_t send(uint8_t byte) override {
        // One form at a time: from the run's first printed byte to its end the port is ours.
        if (!locked_) {
            if (!lock()) return printer_status::timeout;
            locked_ = true;
        }
        const uint8_t status = send_to_printer(device_, clock_, byte);
        if (status & printer_status::timeout) {
            reason_ = "the printer took nothing within " +
                      std::to_string(kPrinterDeadlineMs / 1000) + " seconds";
        } else if (status != 0 && device_.last_error() != 0) {
            reason_ = std::strerror(device_.last_error());
        }
        return status;
    }
    std::string failure_reason() override { return reason_; }

    int complete() override {
        // What sits in a named pipe is not printed yet.
        if (kind_ != DeviceKind::pipe || !locked_) return 0;
        return wait_until_pipe_is_read(calls_, fd_);
    }

  private:
    bool lock() {
        const int64_t deadline = calls_.now_ms() + kPrinterDeadlineMs;
        for (;;) {
            if (calls_.flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
            if (errno != EWOULDBLOCK && errno != EINTR) return true;  // no locks here: go on
            if (calls_.now_ms() >= deadline) return false;
            calls_.sleep_ms(kPortRetryMs);
        }
    }

    Calls& calls_;
    int fd_;
    DeviceKind kind_;
    DescriptorPrinterDevice<Calls> device_;
    CallsClock<Calls> clock_;
    bool locked_ = false;
    std::string reason_;
};

inline std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether a file made at a missing `path` would land under /dev, however the path spells it
// (//dev, /dev/../dev, a link to /dev or a dangling link into it): the folder it would be
// made in, resolved by the system. Only the system makes nodes there.
template <class Calls>
bool would_be_made_under_dev(std::string path, Calls& calls) {
    // Opening with O_CREAT follows a dangling link and makes the file where it points.
    constexpr int kMostLinksFollowed = 40;
    for (int hop = 0; hop < kMostLinksFollowed; ++hop) {
        const std::optional<std::string> link = calls.read_link(path.c_str());
        if (!link) break;
        path = link->starts_with('/') ? *link : folder_of(path) + "/" + *link;
    }
    const std::optional<std::string> folder = calls.real_path(folder_of(path).c_str());
    return folder && (*folder == "/dev" || folder->starts_with("/dev/"));
}

// Opens and initialises the port at `path`; null when it cannot be opened, and then `why`
// says why, in the system's words.
template <class Calls>
std::unique_ptr<PrinterPort> open_printer_port_at(const std::string& path, Calls& calls,
                                                  std::string& why) {
    struct stat st {};
    const bool present = calls.stat(path.c_str(), &st) == 0;
    // Under /dev only the system makes nodes: a missing one is a printer that is not there,
    // and a file made in its place would stand where the device belongs.
    if (!present && (path.starts_with("/dev/") || would_be_made_under_dev(path, calls))) {
        why = "no such device";
        return nullptr;
    }
    const DeviceKind kind = classify_port(path, present, st.st_mode);
    int flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    // A file standing in for the printer: what was printed before stays.
    if (kind == DeviceKind::file) flags |= O_CREAT | O_APPEND;
    const int fd = calls.open(path.c_str(), flags, 0666);
    if (fd < 0) {
        why = std::strerror(errno);
        return nullptr;
    }
#if defined(__linux__)
    if (kind == DeviceKind::parallel || kind == DeviceKind::usb) {
        // Errors come back from write instead of being retried forever by the driver.
        calls.ioctl(fd, LPABORT, 1L);
        // Initialising a parallel port pulses its reset line; USB printers have none.
        if (kind == DeviceKind::parallel) calls.ioctl(fd, LPRESET, 0L);
    }
#endif
    return std::make_unique<DevicePort<Calls>>(calls, fd, kind);
}

template <class Calls>
std::unique_ptr<PrinterPort> open_printer_port_at(const std::string& path, Calls& calls) {
    std::string why;
    return open_printer_port_at(path, calls, why);
}

}  // namespace console
