// Any template with numbers of both widths and texts: the formatter either raises one of
// its run-time errors or writes a finished line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/field_template.h"
#include "core/runtime_error.h"

using namespace console;

namespace {
// Discards the text and reports no width and a fixed column of 0, so the result of a run rests on
// how often end_line is called.
class CountingTarget final : public OutputTarget {
  public:
    std::optional<int> width() const override { return std::nullopt; }
    int column() const override { return 0; }
    void write_char(uint8_t) override { ++written; }
    void end_line() override { ++lines; }
    size_t written = 0;
    int lines = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Eleven bytes choose the values; the twelfth guarantees a template of at least one byte.
    if (size < 12) return 0;
    std::vector<FieldValue> values;
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | data[i];
    const int exponent = static_cast<int8_t>(data[8]);
    switch (data[9] % 3) {
        case 0:
            // The lowest bit gives the first argument and the upper 56 the second, so they do not
            // overlap. The exponent runs from -128 / 2 - 20 = -84 to 127 / 2 - 20 = 43.
            values.emplace_back(Number::from_exact(bits & 1, bits >> 8, exponent / 2 - 20));
            break;
        case 1:
            values.emplace_back(DoubleNumber::from_exact(bits & 1, bits >> 1, exponent / 2 - 40));
            break;
        default:
            values.emplace_back(std::string(data[10] % 40, 'x'));
            break;
    }
    values.push_back(values.front());
    const std::string field_template(reinterpret_cast<const char*>(data + 11), size - 11);
    CountingTarget target;
    try {
        print_formatted(target, field_template, values);
        // Reached only when nothing was thrown: an accepted template must end exactly one line.
        if (target.lines != 1) std::abort();
    } catch (const RuntimeError& e) {
        if (e.code != error_code::illegal_function_call && e.code != error_code::type_mismatch) {
            std::abort();
        }
    }
    return 0;
}
