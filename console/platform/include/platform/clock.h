#pragma once

#include <cstdint>

namespace console {

// Milliseconds from a fixed point that only moves forward.
int64_t monotonic_ms();

}  // namespace console
