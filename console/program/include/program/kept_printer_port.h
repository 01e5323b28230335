#pragma once

#include <optional>
#include <string>

#include "core/printer_target.h"

namespace console {

// Printer port 1 as the run prints to it: every byte is kept as well, so that a form whose
// printing fails is not lost. The port's first failure is recorded rather than raised: the
// failing statement and the rest of the form go on into what is kept, nothing more reaches
// the port, and the run reports the failure where the program next does anything else
// (with the failing statement's location), then saves what was kept.
class KeptPrinterPort final : public PrinterPort {
  public:
    void set_port(PrinterPort* port) { port_ = port; }
    PrinterPort* port() const { return port_; }

    uint8_t send(uint8_t byte) override;
    // A printer statement needs the port even where it prints nothing.
    void require_port();
    // A failure met after the last byte (the printer's own program refused the form).
    void fail(int code);

    const std::string& kept() const { return kept_; }
    std::optional<int> failure() const { return failure_; }

  private:
    PrinterPort* port_ = nullptr;
    std::string kept_;
    std::optional<int> failure_;
};

}  // namespace console
