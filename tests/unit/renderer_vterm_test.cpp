// The renderer's bytes replayed by libvterm must show exactly what the model holds.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "../support/renderer_check.h"

namespace console {
namespace {

TEST(RendererAgainstVterm, RandomScriptsOverFixedSeeds) {
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        std::mt19937 random(seed);
        std::vector<uint8_t> script(2000);
        for (uint8_t& b : script) b = static_cast<uint8_t>(random());
        const std::string difference = check_renderer_against_vterm(script);
        ASSERT_EQ(difference, "") << "seed " << seed;
    }
}

}  // namespace
}  // namespace console
