#pragma once
// The layer's Mersenne Twister (MT19937): 624 words of state, seeded at window start-up.
#include <cstdint>

namespace MxLib {

inline constexpr int kMtStateWords = 624;

// Fills the state from a 32-bit seed as MT19937 initialises it.
void MtRandomSeed(uint32_t seed);
// The state as seeded last (all zero before the first seed).
const uint32_t* MtRandomStateGet();

}  // namespace MxLib
