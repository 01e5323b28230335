/*
 * Stores every byte and passes it to the port until a send fails, then holds that error code.
 */
#include "program/kept_printer_port.h"

#include "core/runtime_error.h"

namespace console {

uint8_t KeptPrinterPort::send(uint8_t byte) {
    // Comes before the failure check, so bytes after a failure are still kept.
    kept_ += static_cast<char>(byte);
    if (failure_) return 0;
    if (port_ == nullptr) {
        failure_ = error_code::device_unavailable;
        return 0;
    }
    try {
        check_printer_status(port_->send(byte));
    } catch (const RuntimeError& error) {
        failure_ = error.code;
    }
    return 0;
}

void KeptPrinterPort::require_port() {
    if (port_ == nullptr && !failure_) failure_ = error_code::device_unavailable;
}

void KeptPrinterPort::fail(int code) {
    // A code recorded by send outlasts a later one.
    if (!failure_) failure_ = code;
}

}  // namespace console
