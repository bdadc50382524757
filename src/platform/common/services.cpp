#include "platform/services.h"

namespace Platform {

namespace {
Services g_installed;
}

void Install(const Services& services) {
    g_installed = services;
}

const Services& Installed() {
    return g_installed;
}

uint64_t ClockService::NowUs() {
    const uint64_t counter = Counter();
    const uint64_t frequency = CounterFrequency();
    // Split to keep counter * 1,000,000 from overflowing 64 bits.
    return counter / frequency * 1000000u + counter % frequency * 1000000u / frequency;
}

}  // namespace Platform
