/*
 * Keeps one process-wide seed and either advances it by the Park-Miller step, replaces it, or
 * returns it as it is. The first call, and any seed that ends up 0, takes the platform clock's
 * tick count; with no clock installed that count is 0.
 */
#include "runtime/shell/game_random.h"

#include "platform/services.h"

namespace {

uint32_t g_gameRandomSeed = 0;
bool g_gameRandomSeeded = false;

uint32_t GameRandomTickCount() {
    auto* clock = Platform::Installed().clock;
    return clock ? clock->TickMs() : 0;
}

}  // namespace

int32_t GameRandom(int32_t mode, uint32_t value) {
    if (!g_gameRandomSeeded) {
        g_gameRandomSeeded = true;
        g_gameRandomSeed = GameRandomTickCount();
    }
    constexpr uint64_t kModulus = 2147483647u;
    constexpr uint32_t kCap = 2000000000u;
    if (mode == int32_t(GameRandomMode::Next)) {
        uint32_t seed = g_gameRandomSeed;
        do {
            // The product fits in 64 bits, since any 32-bit seed times 16807 stays below 2^47.
            seed = uint32_t(uint64_t(seed) * 16807u % kModulus);
        } while (seed > kCap);
        g_gameRandomSeed = seed;
    } else if (mode == int32_t(GameRandomMode::Set)) {
        g_gameRandomSeed = value;
    }
    if (g_gameRandomSeed == 0) g_gameRandomSeed = GameRandomTickCount();
    return int32_t(g_gameRandomSeed);
}
