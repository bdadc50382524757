#pragma once
// MP3 files made by lame at build time, each with the mpg123 tool's 16-bit decode.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace Mp3Oracle {

struct Mp3OracleCase {
    const char* name;
    const unsigned char* file;
    size_t fileSize;
    const unsigned char* pcm;
    size_t pcmSize;
    int channels;
    int rate;
};

#include "mp3_oracle.inc"

inline const Mp3OracleCase& Mp3Case(const char* name) {
    for (const Mp3OracleCase& c : kMp3OracleCases) {
        if (std::string_view(c.name) == name) return c;
    }
    return kMp3OracleCases[0];
}

inline std::vector<uint8_t> Mp3Bytes(const Mp3OracleCase& c) {
    return std::vector<uint8_t>(c.file, c.file + c.fileSize);
}

}  // namespace Mp3Oracle
