/*
 * Produces numbers from a 24-bit state that seed partly replaces and next advances.
 */
#include "core/random_generator.h"

#include "core/runtime_error.h"

namespace console {

void RandomGenerator::seed(Number seed) {
    // Round half away from zero, exactly, on the magnitude.
    uint64_t magnitude = 0;
    if (!seed.is_zero()) {
        const int e = seed.exponent();
        // A nonzero significand times 2^16 or more is already out of range.
        if (e >= 16) throw RuntimeError{error_code::overflow};
        if (e >= 0) {
            magnitude = seed.significand() << e;
        } else if (-e < 63) {
            magnitude = seed.significand() >> -e;
            const uint64_t remainder = seed.significand() & ((uint64_t{1} << -e) - 1);
            // The remainder is compared with half a unit: significand 5 with exponent -1 gives 2,
            // remainder 1, and rounds up to 3.
            if (remainder >= (uint64_t{1} << (-e - 1))) ++magnitude;
        }
    }
    const uint64_t limit = seed.negative() ? 32768 : 32767;
    if (magnitude > limit) throw RuntimeError{error_code::overflow};
    const int64_t n =
        seed.negative() ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    // Two's complement bits are kept, so -1 becomes 0xFFFF.
    const auto pattern = static_cast<uint32_t>(static_cast<uint16_t>(n));
    state_ = (pattern << 8) | (state_ & 0xFF);
}

Number RandomGenerator::next() {
    // Wrapping at 32 bits is harmless, since the mask keeps only the low 24.
    state_ = (state_ * kMultiplier + kIncrement) & kModulusMask;
    return Number::from_exact(false, state_, -24);
}

}  // namespace console
