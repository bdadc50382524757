#pragma once
// The 18-byte wave format record that sound data, files and buffers describe themselves by.
#include <cstdint>

namespace MxLib {

#pragma pack(push, 2)
struct SOUND_WAVE_FORMAT {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(SOUND_WAVE_FORMAT) == 18);

inline constexpr uint16_t kWaveFormatPcm = 1;
inline constexpr uint16_t kWaveFormatFloat = 3;
inline constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

}  // namespace MxLib
