/*
 * Seeds the shared MT19937 state: each seed overwrites all 624 words, the first with the seed and
 * the rest by the standard recurrence.
 */
#include "mxlib/image/mt_random.h"

namespace MxLib {

namespace {
uint32_t g_mtState[kMtStateWords] = {};
}  // namespace

void MtRandomSeed(uint32_t seed) {
    g_mtState[0] = seed;
    for (int i = 1; i < kMtStateWords; ++i) {
        const uint32_t previous = g_mtState[i - 1];
        g_mtState[i] = 1812433253u * (previous ^ (previous >> 30)) + uint32_t(i);
    }
}

const uint32_t* MtRandomStateGet() {
    return g_mtState;
}

}  // namespace MxLib
