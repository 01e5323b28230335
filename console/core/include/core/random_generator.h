#pragma once

#include <cstdint>

#include "core/number.h"

namespace console {

// Linear congruential generator over 24 bits; every run starts from the same state.
class RandomGenerator {
  public:
    static constexpr uint32_t kStartState = 5;
    static constexpr uint32_t kMultiplier = 0x343FD;
    static constexpr uint32_t kIncrement = 0x1A9EC3;
    static constexpr uint32_t kModulusMask = 0xFFFFFF;

    // The seed fills bits 8..23; bits 0..7 keep their value. Raises Overflow (state
    // unchanged) when the seed, rounded half away from zero, is outside -32768..32767.
    void seed(Number seed);
    // Advances one step; the result is state / 2^24, exact.
    Number next();

    uint32_t state() const { return state_; }
    void set_state(uint32_t state) { state_ = state & kModulusMask; }

  private:
    uint32_t state_ = kStartState;
};

}  // namespace console
