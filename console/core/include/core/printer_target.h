#pragma once

#include <cstdint>
#include <string>

#include "core/output_target.h"

namespace console {

// The printer status byte after one character, as the PC printer service reports it.
namespace printer_status {
inline constexpr uint8_t timeout = 0x01;
inline constexpr uint8_t io_error = 0x08;
inline constexpr uint8_t out_of_paper = 0x20;
}  // namespace printer_status

// Sends one byte to a printer port and answers with the status byte.
class PrinterPort {
  public:
    virtual ~PrinterPort() = default;
    virtual uint8_t send(uint8_t byte) = 0;
    // At a normal end of the run: waits, up to the printer deadline, until what was printed
    // has really been taken; answers the run-time error code met on the way, or 0.
    virtual int complete() { return 0; }
    // What the printer's own program said while it printed, shown once the terminal is free.
    virtual std::string messages() { return {}; }
    // Why the port failed, in the system's words, once it has (empty when nothing tells).
    virtual std::string failure_reason() { return {}; }
};

// Raises the run-time error a status byte stands for, if any, in the fixed order of checks.
void check_printer_status(uint8_t status);

// The printer as an output target: 80 columns, CR LF line ends, status checked after
// every byte. Without a port every operation raises "Device Unavailable".
class PrinterTarget final : public OutputTarget {
  public:
    static constexpr int kWidth = 80;

    explicit PrinterTarget(PrinterPort* port) : port_(port) {}
    void set_port(PrinterPort* port) { port_ = port; }
    // Raises "Device Unavailable" when there is no port.
    void require_available() const;

    std::optional<int> width() const override { return kWidth; }
    int column() const override { return column_; }
    void write_char(uint8_t c) override;
    void end_line() override;

  private:
    void send(uint8_t byte);

    PrinterPort* port_;
    int column_ = 0;
};

}  // namespace console
