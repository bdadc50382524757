/*
 * Builds a 16-bit PCM WAVE file in memory: a RIFF header, a 16-byte fmt chunk, and a data chunk
 * holding the samples in order.
 */
#include "support/sound_writer.h"

namespace TestSupport {

DataBytes EncodeWave16(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples) {
    DataWriter w;
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    // The RIFF size counts the 36 header bytes after it plus the data.
    w.Raw(std::string("RIFF")).I32(36 + int64_t(dataBytes)).Raw(std::string("WAVEfmt ")).I32(16);
    // Format 1 is PCM; the byte rate is rate * channels * 2 (44100 stereo gives 176400), and the
    // block align is channels * 2.
    w.I16(1).I16(channels).I32(rate).I32(int64_t(rate) * channels * 2).I16(channels * 2).I16(16);
    w.Raw(std::string("data")).I32(dataBytes);
    for (int16_t s : samples) w.I16(s);
    return w.Bytes();
}

}  // namespace TestSupport
