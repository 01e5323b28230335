/*
 * Pins the random generator to exact values: its states, the numbers made from them, the effect of
 * seeding, and the series that two games draw. The state has 24 bits, and next() steps it and
 * returns it divided by 2^24. Results depend on the order of calls, because a seed replaces only
 * part of the state and the rest carries over from earlier draws.
 */
#include "core/random_generator.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/runtime_error.h"

namespace console {
namespace {

// The half is exact because the value is an odd number times 2^-1: whole 2 gives 5 / 2 = 2.5.
Number half_more(int whole, bool negative) {
    // whole + 0.5 (or its negative), exact.
    return Number::from_exact(negative, static_cast<uint64_t>(2 * whole + 1), -1);
}

// Draws a whole number from 1 to k as the integer part of r * k + 1, with the rounding of Number
// arithmetic in each step.
int draw(RandomGenerator& g, int k) {
    const Number x = integer_part(sum(product(g.next(), Number(k)), Number(1)));
    // A Number is its significand times 2 to its exponent. Shifting right by the negated exponent
    // yields the whole number, which needs an exponent not above 0.
    return static_cast<int>(x.significand() >> -x.exponent());
}

TEST(RandomGenerator, FirstValuesAfterStart) {
    RandomGenerator g;
    const uint32_t states[] = {2814644, 2987687, 9123534};
    for (uint32_t s : states) {
        const Number r = g.next();
        EXPECT_EQ(g.state(), s);
        // The value is the new state over 2^24, compared exactly.
        EXPECT_EQ(r, Number::from_exact(false, s, -24));
    }
}

TEST(RandomGenerator, SeedingKeepsTheLowByte) {
    // The 16-bit seed fills the upper two bytes and the low byte stays: 2814644 is 0x2AF2B4, so
    // seed 0 leaves 0xB4 = 180. Seed -1 is 0xFFFF in 16 bits.
    struct Case {
        uint32_t state_before;
        Number seed;
        uint32_t state_after;
    } cases[] = {
        {5, Number(0), 5},
        {2814644, Number(0), 180},
        {5, Number(-1), 0xFFFF05},
        {0xABCDEF, Number(1), 0x0001EF},
    };
    for (const Case& c : cases) {
        RandomGenerator g;
        g.set_state(c.state_before);
        g.seed(c.seed);
        EXPECT_EQ(g.state(), c.state_after) << c.state_before;
    }
    RandomGenerator g;
    g.set_state(2814644);
    g.seed(Number(0));
    g.next();
    EXPECT_EQ(g.state(), 6712487u);
}

TEST(RandomGenerator, SeedRoundsHalfAwayFromZeroAndChecksTheRange) {
    struct Case {
        Number seed;
        int expected;  // the 16-bit seed, or 0x10000 for Overflow
    } cases[] = {
        {quotient(Number(327674), Number(10)), 32767},  // 32767.4
        {half_more(32767, false), 0x10000},             // 32767.5
        {half_more(32768, true), 0x10000},              // -32768.5
        {half_more(32767, true), 0x8000},               // -32767.5 gives -32768
        {half_more(2, false), 3},                       // 2.5 gives 3
        {half_more(2, true), 0xFFFD},                   // -2.5 gives -3
        {Number(40000), 0x10000},
    };
    for (const Case& c : cases) {
        RandomGenerator g;
        try {
            g.seed(c.seed);
            // If a seed due to overflow were accepted, this would fail: 0x10000 shifted by 8 lies
            // outside the 24-bit state.
            EXPECT_EQ(g.state(), (static_cast<uint32_t>(c.expected) << 8) | 5) << free_form(c.seed);
        } catch (const RuntimeError& e) {
            EXPECT_EQ(c.expected, 0x10000) << free_form(c.seed);
            EXPECT_EQ(e.code, error_code::overflow);
            // The range is checked before the state is touched, so a refused seed leaves the
            // starting state of 5.
            EXPECT_EQ(g.state(), 5u);
        }
    }
}

TEST(RandomGenerator, ProductRoundingCanReachTheNextWholeNumber) {
    // 4362076 * 50 is 8 short of 13 * 2^24, so exact arithmetic would give 13.9999995 and the
    // integer part 13. The limited precision rounds it up to 14, and a version computing in double
    // would draw another number.
    const Number r = Number::from_exact(false, 4362076, -24);
    const Number x = integer_part(sum(product(r, Number(50)), Number(1)));
    EXPECT_EQ(x, Number(14));
    // The largest value still draws k.
    RandomGenerator g;
    g.set_state(0xFFFFFF);
    const Number top = Number::from_exact(false, 0xFFFFFF, -24);
    // Here rounding must not carry: a result of 51 would lie outside 1 to k.
    EXPECT_EQ(integer_part(sum(product(top, Number(50)), Number(1))), Number(50));
    EXPECT_EQ(integer_part(sum(product(top, Number(49)), Number(1))), Number(49));
}

TEST(RandomGenerator, ReturnsZeroOnlyWhenTheStateIsZero) {
    RandomGenerator g;
    // The state before 0: solve s * a + c = 0 (mod 2^24) by stepping the inverse.
    uint32_t s = 0;
    // a^-1 mod 2^24 by Newton iteration.
    uint32_t inverse = RandomGenerator::kMultiplier;
    // The multiplier is odd, so it is its own inverse in the lowest 3 bits. A step doubles the
    // number of correct bits, and 3, 6, 12, 24 shows that five steps are more than enough.
    for (int i = 0; i < 5; ++i) inverse *= 2 - RandomGenerator::kMultiplier * inverse;
    // From s * a + c = 0 follows s = -c / a; unsigned wraparound and the mask do the arithmetic
    // modulo 2^24.
    s = ((0u - RandomGenerator::kIncrement) * inverse) & RandomGenerator::kModulusMask;
    g.set_state(s);
    EXPECT_TRUE(g.next().is_zero());
}

TEST(GuessSecretNumbers, FollowTheSeriesOfGames) {
    RandomGenerator g;
    std::vector<int> secrets;
    for (int game = 0; game < 20; ++game) {
        // Seeding with 0 before each game does not restart the series, because the low byte left
        // by the last draw survives it.
        g.seed(Number(0));
        secrets.push_back(draw(g, 50));
    }
    EXPECT_EQ(secrets, (std::vector<int>{9,  21, 12, 37, 12, 23, 5,  10, 7,  16,
                                         38, 11, 29, 37, 48, 15, 42, 49, 13, 47}));
}

TEST(LottoDraws, FirstThreeDraws) {
    RandomGenerator g;
    g.seed(Number(0));
    const std::vector<std::vector<int>> expected = {
        {9, 10, 16, 22, 27, 41}, {2, 19, 22, 24, 32, 41}, {20, 22, 25, 29, 34, 44}};
    for (const auto& draw_expected : expected) {
        // Indexed by the number itself, 1 to 49, so element 0 is unused.
        bool marks[50] = {};
        for (int picks = 0; picks < 6; ++picks) {
            int x;
            // A number already drawn is thrown away and drawn again. The extra draw advances the
            // generator, so it shifts what the later draws give.
            do {
                x = draw(g, 49);
            } while (marks[x]);
            marks[x] = true;
        }
        std::vector<int> shown;
        // Walking the marks upwards lists the numbers in ascending order, not in the order drawn.
        for (int n = 1; n <= 49; ++n) {
            if (marks[n]) shown.push_back(n);
        }
        EXPECT_EQ(shown, draw_expected);
    }
}

}  // namespace
}  // namespace console
