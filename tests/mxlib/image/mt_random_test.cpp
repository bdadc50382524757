#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

#include "mxlib/image/mt_random.h"

namespace {

using namespace MxLib;

// The standard library's MT19937 writes its 624 state words first, oldest first; just after
// seeding they are the seeded state.
std::vector<uint32_t> StandardState(uint32_t seed) {
    std::stringstream text;
    text << std::mt19937(seed);
    std::vector<uint32_t> words(kMtStateWords);
    for (uint32_t& word : words) text >> word;
    return words;
}

TEST(MtRandom, SeedingFillsTheStateAsTheStandardGenerator) {
    for (uint32_t seed : {0u, 1u, 5489u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 123456789u}) {
        MtRandomSeed(seed);
        EXPECT_EQ(std::vector<uint32_t>(MtRandomStateGet(), MtRandomStateGet() + kMtStateWords), StandardState(seed))
            << seed;
    }
}

}  // namespace
