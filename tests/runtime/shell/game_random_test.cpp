/*
 * Checks GameRandom against the standard library's minimal standard engine (multiplier 16807,
 * modulus 2^31-1) under a headless platform whose clock the tests set. Mode 2 stores a seed and
 * returns it, mode 0 steps the sequence, and any other mode reads the seed back. Raw values above
 * 2000000000 are drawn again, and a step that lands on 0 reseeds from the clock's tick count in
 * milliseconds.
 */
#include "runtime/shell/game_random.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/headless.h"

namespace {

class GameRandomTest : public ::testing::Test {
protected:
    Platform::HeadlessPlatform platform_;
    Platform::HeadlessPlatform::Scope scope_{platform_};
};

TEST_F(GameRandomTest, FollowsTheMinimalStandardSequenceWithoutValuesAboveTheCap) {
    for (const uint32_t seed : {1u, 42u, 123456789u, 1999999999u, 2147483646u, 0xFFFFFFFFu}) {
        EXPECT_EQ(GameRandom(2, seed), int32_t(seed));
        std::minstd_rand0 oracle(seed);
        for (int i = 0; i < 5000; ++i) {
            uint32_t expected = 0;
            // The oracle skips each value above 2000000000 the same way, so the game's sequence
            // matches only if capped values are drawn again rather than clamped.
            do expected = uint32_t(oracle());
            while (expected > 2000000000u);
            ASSERT_EQ(GameRandom(0), int32_t(expected)) << "seed " << seed << " step " << i;
        }
    }
    GameRandom(2, 1);
    // From seed 1 the first steps are 16807 and 16807 squared, 282475249.
    EXPECT_EQ(GameRandom(0), 16807);
    EXPECT_EQ(GameRandom(0), 282475249);
    EXPECT_EQ(GameRandom(0), 1622650073);
    EXPECT_EQ(GameRandom(1), 1622650073) << "mode 1 reads the seed";
    EXPECT_EQ(GameRandom(7), 1622650073) << "any other mode reads it too";
}

TEST_F(GameRandomTest, NeverGivesZeroOrMoreThanTwoBillion) {
    GameRandom(2, 987654321);
    int capped = 0;
    for (int i = 0; i < 200000; ++i) {
        const int32_t before = GameRandom(1);
        const int32_t value = GameRandom(0);
        ASSERT_GE(value, 1);
        ASSERT_LE(value, 2000000000);
        // Recomputes the raw product from the seed read just before. This counts the steps the cap
        // had to redraw, so the bounds asserted above are shown to hold on steps where the cap was
        // needed.
        if (uint64_t(uint32_t(before)) * 16807u % 2147483647u > 2000000000u) ++capped;
    }
    EXPECT_GT(capped, 1000) << "the cap was exercised";
}

TEST_F(GameRandomTest, AZeroResultReseedsFromTheTickCount) {
    platform_.clock.SetUs(123456789000ull);
    // A clock of 123456789000 microseconds gives a tick count of 123456789 milliseconds, which
    // becomes the seed at once.
    EXPECT_EQ(GameRandom(2, 0), 123456789) << "setting 0 reseeds at once";
    EXPECT_EQ(GameRandom(1), 123456789);
    // The modulus itself steps to 0.
    GameRandom(2, 2147483647u);
    platform_.clock.SetUs(5000);
    // 2147483647 times 16807 is 0 modulo 2147483647, so this step reseeds from 5000 microseconds,
    // which is 5 ms. The next step is 5 times 16807.
    EXPECT_EQ(GameRandom(0), 5);
    EXPECT_EQ(GameRandom(0), 5 * 16807);
}

}  // namespace
