// A template with two values of any kinds, printed through the real printer target: lines
// end by themselves after 80 characters, every carriage return is followed by its line
// feed, and a port that fails at a random byte stops the output right there with the
// run-time error its status stands for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/field_template.h"
#include "core/printer_target.h"
#include "core/runtime_error.h"

using namespace console;

namespace {

// Records each byte it is sent and reports failure_ for a single one, the byte at zero-based index
// fail_at_.
class FailingPort final : public PrinterPort {
  public:
    FailingPort(size_t fail_at, uint8_t failure) : fail_at_(fail_at), failure_(failure) {}
    uint8_t send(uint8_t byte) override {
        bytes += static_cast<char>(byte);
        // The byte is stored before the comparison, so the refused byte is part of the record:
        // with fail_at_ 5 the sixth send sees a size of 6 and fails. With SIZE_MAX the sum wraps
        // to 0, which the size after an append does not equal, so no send fails.
        return bytes.size() == fail_at_ + 1 ? failure_ : 0;
    }
    std::string bytes;

  private:
    size_t fail_at_;
    uint8_t failure_;
};

struct Outcome {
    std::string bytes;
    int error = 0;
    int column = 0;
};

// Builds a new port and printer per call, so two runs can be compared. Bytes and column are read
// after the catch, which keeps what was sent before an error.
Outcome print(const std::string& field_template, const std::vector<FieldValue>& values,
              size_t fail_at, uint8_t failure) {
    FailingPort port(fail_at, failure);
    PrinterTarget printer(&port);
    Outcome outcome;
    try {
        print_formatted(printer, field_template, values);
    } catch (const RuntimeError& e) {
        outcome.error = e.code;
    }
    outcome.bytes = port.bytes;
    outcome.column = printer.column();
    return outcome;
}

FieldValue value_of(uint8_t kind, const uint8_t* bits, const std::string& text) {
    uint64_t n = 0;
    for (int i = 0; i < 8; ++i) n = n << 8 | bits[i];
    const int exponent = static_cast<int8_t>(bits[0] ^ bits[7]);
    switch (kind % 3) {
        case 0:
            return Number::from_exact(n & 1, n >> 8, exponent / 2 - 20);
        case 1:
            return DoubleNumber::from_exact(n & 1, n >> 1, exponent / 2 - 40);
        default:
            return text;  // any bytes, control codes included
    }
}

// Takes the expected code from check_printer_status itself, so the test needs no table of its own;
// 0 means the status raised nothing.
int error_for(uint8_t status) {
    try {
        check_printer_status(status);
    } catch (const RuntimeError& e) {
        return e.code;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 22) return 0;
    static constexpr uint8_t kFailures[] = {0x01, 0x08, 0x28};
    const uint8_t failure = kFailures[data[0] % 3];
    const size_t fail_at = data[1] | (data[2] & 0x03) << 8;
    const size_t text_length = std::min<size_t>(data[3] % 64, size - 22);
    const std::string text(reinterpret_cast<const char*>(data + 22), text_length);
    // One byte picks both kinds: 6 gives 6 % 3 = 0 and (6 >> 2) % 3 = 1, a Number and a
    // DoubleNumber.
    const std::vector<FieldValue> values = {value_of(data[4], data + 5, text),
                                            value_of(data[4] >> 2, data + 13, text)};
    const std::string field_template(reinterpret_cast<const char*>(data + 22 + text_length),
                                     size - 22 - text_length);

    const Outcome clean = print(field_template, values, SIZE_MAX, 0);
    if (clean.error != 0 && clean.error != error_code::illegal_function_call &&
        clean.error != error_code::type_mismatch) {
        std::abort();
    }
    int column = 0;
    for (size_t i = 0; i < clean.bytes.size(); ++i) {
        const auto c = static_cast<uint8_t>(clean.bytes[i]);
        // Bytes from 0x20 up advance the column, a carriage return resets it and other control
        // codes leave it alone. A line may hold exactly kWidth characters; one more aborts.
        if (c == '\r') {
            if (i + 1 >= clean.bytes.size() || clean.bytes[i + 1] != '\n') std::abort();
            column = 0;
            ++i;
        } else if (c >= 0x20 && ++column > PrinterTarget::kWidth) {
            std::abort();
        }
    }
    // The column counted from the bytes must agree with the one the printer keeps, also after an
    // error.
    if (column != clean.column) std::abort();

    // When fail_at lies past the clean output the failure is not reached, and both runs must match
    // in bytes and error.
    const Outcome failed = print(field_template, values, fail_at, failure);
    if (fail_at < clean.bytes.size()) {
        if (failed.error != error_for(failure)) std::abort();
        // The refused byte counts as sent: with fail_at 3 a clean output of ABCDEF must leave
        // ABCD.
        if (failed.bytes != clean.bytes.substr(0, fail_at + 1)) std::abort();
    } else if (failed.bytes != clean.bytes || failed.error != clean.error) {
        std::abort();
    }
    return 0;
}
