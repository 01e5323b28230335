// The renderer's bytes replayed by libvterm must show exactly what the model holds, also with
// the line ends the Windows console edition writes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../support/renderer_check.h"

namespace console {
namespace {

TEST(RendererAgainstVterm, RandomScriptsOverFixedSeeds) {
    struct Case {
        const char* name;
        std::string (*check)(std::span<const uint8_t>);
    };
    for (const Case& c :
         {Case{"terminal", check_renderer_against_vterm},
          Case{"console line ends", check_renderer_against_vterm_with_console_line_ends},
          Case{"both displays", check_displays_agree_on_vterm}}) {
        for (uint32_t seed = 1; seed <= 300; ++seed) {
            std::mt19937 random(seed);
            std::vector<uint8_t> script(2000);
            for (uint8_t& b : script) b = static_cast<uint8_t>(random());
            ASSERT_EQ(c.check(script), "") << c.name << ", seed " << seed;
        }
    }
}

}  // namespace
}  // namespace console
