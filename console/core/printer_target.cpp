/*
 * Sends characters to a printer port one byte at a time and tracks the print column. Every byte
 * passes through send, which needs a port and turns a bad status into a RuntimeError.
 */
#include "core/printer_target.h"

#include "core/runtime_error.h"

namespace console {

namespace {
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;
}  // namespace

void check_printer_status(uint8_t status) {
    using namespace printer_status;
    // Out of paper needs both bits, so it is tested before the plain I/O error, which would also
    // match.
    if ((status & io_error) && (status & out_of_paper))
        throw RuntimeError{error_code::out_of_paper};
    if (status & io_error) throw RuntimeError{error_code::device_fault};
    if (status & timeout) throw RuntimeError{error_code::device_timeout};
}

void PrinterTarget::require_available() const {
    if (port_ == nullptr) throw RuntimeError{error_code::device_unavailable};
}

void PrinterTarget::send(uint8_t byte) {
    require_available();
    check_printer_status(port_->send(byte));
}

void PrinterTarget::write_char(uint8_t c) {
    send(c);
    if (c == kCarriageReturn) {
        send(kLineFeed);
        column_ = 0;
        return;
    }
    if (c < 0x20) return;
    // The 80th character ends the line at once, so column() stays within 0..79.
    if (++column_ >= kWidth) end_line();
}

void PrinterTarget::end_line() {
    write_char(kCarriageReturn);
}

}  // namespace console
