/*
 * Checks the storage behind a program's variables: the registry that resets them together, the
 * byte budget shared by all texts, and the rounding and range check of array subscripts. The
 * registry and the budget are static state of the process, so the text test measures against the
 * use it finds at its start. A subscript out of range ends the process, which is why that case is
 * a death test.
 */
#include "core/program_variables.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "console.h"

#include "core/number.h"
#include "core/runtime_error.h"
#include "core/text.h"

namespace console {
namespace {

Variable<Number> counter;
Variable<Text> answer;
Variable<std::array<Number, 3>> table;

TEST(ProgramVariables, ResetGivesEveryVariableItsStartValue) {
    counter = Number(3);
    answer = Text("J");
    (*table)[1] = Number(7);
    ProgramVariable::reset_all();
    // The cast picks the wrapper's conversion to a Number reference, so the check sees the stored
    // value itself.
    EXPECT_TRUE(static_cast<Number&>(counter).is_zero());
    EXPECT_TRUE(answer->empty());
    EXPECT_TRUE((*table)[1].is_zero());
}

TEST(ProgramVariables, VariablesDeclaredLocallyLeaveTheRegistry) {
    {
        Variable<Number> scoped;
        scoped = Number(1);
    }
    // The registry still runs over the file's global variables here; the local one must have taken
    // itself out when it was destroyed.
    ProgramVariable::reset_all();  // must not touch the destroyed variable
    SUCCEED();
}

TEST(TextStorage, OneBudgetForAllTexts) {
    const size_t before = TextStorage::used();
    {
        Text a(std::string(1000, 'a'));
        // A copy is charged in full, so two texts of 1000 bytes use 2000.
        Text b = a;
        EXPECT_EQ(TextStorage::used(), before + 2000);
        // Assignment gives back the 1000 bytes of the old value and charges 1 for the new one,
        // leaving 1001.
        b = Text("x");
        EXPECT_EQ(TextStorage::used(), before + 1001);
    }
    EXPECT_EQ(TextStorage::used(), before);
    {
        const Text longest(std::string(TextStorage::kMaxLength, 'x'));
        EXPECT_EQ(longest.size(), 32767u);
    }
    try {
        const Text too_long(std::string(TextStorage::kMaxLength + 1, 'x'));
        ADD_FAILURE() << "a text one byte over the longest was taken";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.code, error_code::out_of_string_space);
    }
    // The refused text must not have been charged, or the budget would shrink with every failure.
    EXPECT_EQ(TextStorage::used(), before);
    std::vector<Text> many;
    try {
        // Up to 255000 bytes are asked for. The texts stay alive in the vector, so their charges
        // add up until the budget refuses one.
        for (int i = 0; i < 1000; ++i) many.emplace_back(std::string(255, 'x'));
        FAIL() << "the budget was never exceeded";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.code, error_code::out_of_string_space);
    }
    EXPECT_LE(TextStorage::used(), TextStorage::kCapacity);
    EXPECT_TRUE(TextStorage::consistent());
}

Number near(double v) {
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(v), &exponent);
    return Number::from_exact(v < 0, static_cast<uint64_t>(std::ldexp(fraction, 53)),
                              exponent - 53);
}

// A subscript rounds to the nearest whole number before it is checked.
TEST(NumberArray, SubscriptRoundsToTheNearestWholeNumber) {
    NumberArray<5> values;
    for (int i = 0; i < 5; ++i) values[Number(i)] = Number(10 * i);
    struct Case {
        double subscript;
        int element;
    } cases[] = {{2.6, 3}, {2.4, 2}, {0.6, 1}, {-0.4, 0}, {4.4, 4}, {3, 3}};
    for (const Case& c : cases) {
        // Element i holds 10 * i, so the value read tells which element was hit: subscript 2.6
        // must give 30, and -0.4 rounds to 0 and is still valid.
        EXPECT_EQ(values[near(c.subscript)], Number(10 * c.element)) << c.subscript;
    }
}

TEST(NumberArrayDeathTest, SubscriptThatRoundsOutOfRangeEndsTheRun) {
    NumberArray<5> values;
    // These round to 5 and -1, just past either end of the five elements.
    for (const double subscript : {4.6, -0.6}) {
        EXPECT_EXIT(values[near(subscript)], testing::ExitedWithCode(3), "Subscript out of range")
            << subscript;
    }
}

}  // namespace
}  // namespace console
