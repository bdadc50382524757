#pragma once
// Sound files for fixtures and the demo game: 16-bit PCM WAVE.
#include <cstdint>
#include <vector>

#include "support/data_file_writer.h"

namespace TestSupport {

// Interleaved samples for `channels` channels at `rate` samples a second.
DataBytes EncodeWave16(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples);

}  // namespace TestSupport
