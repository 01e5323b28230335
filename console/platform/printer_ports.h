#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/printer_settings.h"
#include "core/printer_target.h"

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

// The settings files, the user's before the machine's.
std::string user_printer_settings_path();
inline constexpr const char* kMachinePrinterSettingsPath = "/etc/console/printers.conf";

// Reads and checks the settings files (a missing file is no error) for the port lookup;
// answers what is wrong with a bad line, as "FILE:LINE: what".
std::optional<std::string> load_printer_settings(
    const std::string& user_file = user_printer_settings_path(),
    const std::string& machine_file = kMachinePrinterSettingsPath);

// Printer port n (1..3): LPTn in the environment, else LPTn in the user's, then the
// machine's settings file (a path, "|command", or a CUPS kind: cups, cups:QUEUE,
// cups-raw:QUEUE), else /dev/lp(n-1), else /dev/usb/lp(n-1), the devices looked up under
// `device_root`; else, for port 1 only, "cups": the CUPS default destination, asked for
// only at the first printed byte.
std::optional<std::string> printer_port_path(int n, const std::string& device_root = "/");

// Where port n sets the first character's cell on the paper, for the CUPS grid kinds.
GridOffset printer_port_offset(int n);

// A port opened and initialised at start (a command port starts at its first byte); null
// when the port is unavailable.
std::unique_ptr<PrinterPort> open_printer_port(int n);

}  // namespace console
