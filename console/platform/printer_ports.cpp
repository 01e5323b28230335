/*
 * Finds where a printer port leads, opens it, and sends single bytes to a device under a deadline.
 * Opening takes the looked-up value one of two ways: text after a leading bar becomes a command
 * port, any other value is opened as a path. The byte sender keeps no state between calls and
 * answers in status bits, 0 meaning accepted.
 */
#include "platform/printer_ports.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "platform/printer_command.h"
#include "platform/printer_device.h"

namespace console {

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

uint8_t send_to_printer(PrinterDevice& device, Clock& clock, uint8_t byte, int64_t deadline_ms) {
    using namespace printer_status;
    // Fixed once, so repeated waits share one time limit instead of each starting a new one.
    const int64_t deadline = clock.now_ms() + deadline_ms;
    for (;;) {
        const WriteAttempt attempt = device.try_write(byte);
        if (attempt.kind == WriteAttempt::Kind::written) {
            const std::optional<uint8_t> status = device.device_status();
            // A device that reports no status counts as having no error; bits other than these two
            // are dropped.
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
        // Checked only after an attempt, so even a deadline of 0 tries the byte once.
        const int64_t left = deadline - clock.now_ms();
        if (left <= 0) return timeout;
        // Waits at most a second at a time: with 2500 ms left, up to 1000, 1000 and then 500.
        device.wait_writable(static_cast<int>(std::min<int64_t>(left, 1000)));
    }
}

std::optional<std::string> printer_port_path(int n, const std::string& device_root) {
    const std::string variable = "LPT" + std::to_string(n);
    // An empty variable counts as unset; a set one is returned without checking that it exists.
    if (const char* value = std::getenv(variable.c_str()); value != nullptr && *value != '\0') {
        return std::string(value);
    }
    // Device numbers start at 0, so port 1 tries dev/lp0, then dev/usb/lp0; the root must end in a
    // slash.
    for (const std::string& candidate : {device_root + "dev/lp" + std::to_string(n - 1),
                                         device_root + "dev/usb/lp" + std::to_string(n - 1)}) {
        if (exists(candidate)) return candidate;
    }
    return std::nullopt;
}

std::unique_ptr<PrinterPort> open_printer_port(int n) {
    const std::optional<std::string> path = printer_port_path(n);
    if (!path) return nullptr;
    if (path->starts_with('|')) {
        // Nothing after the bar is a command that cannot be run, like one that is not found.
        const std::string command = path->substr(1);
        if (command.find_first_not_of(" \t") == std::string::npos) return nullptr;
        return open_command_printer_port(command);
    }
    // Static, so it outlives this call and the returned port can go on using it.
    static SystemCalls calls;
    return open_printer_port_at(*path, calls);
}

}  // namespace console
