// Any entry line, split and converted for any list of targets: no crash, and an accepted
// line gives exactly one value of the right kind per target.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/input_conversion.h"

using namespace console;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::vector<TargetKind> targets;
    for (int i = 0; i < 1 + data[0] % 3; ++i) {
        targets.push_back(static_cast<TargetKind>((data[0] >> (2 + 2 * i)) % 3));
    }
    const std::string_view line(reinterpret_cast<const char*>(data + 1),
                                std::min<size_t>(size - 1, 255));
    const LineConversion r = convert_line(line, targets);
    if (r.verdict == LineVerdict::accepted) {
        if (r.values.size() != targets.size()) std::abort();
        for (size_t i = 0; i < targets.size(); ++i) {
            const size_t expected = targets[i] == TargetKind::single_number   ? 0
                                    : targets[i] == TargetKind::double_number ? 1
                                                                              : 2;
            if (r.values[i].index() != expected) std::abort();
        }
    } else if (!r.values.empty()) {
        std::abort();
    }
    return 0;
}
