#pragma once
// A DXT4 picture of 16 x 16 pixels with all five levels, as a DDS file. A texture that cannot
// hold DXT4 blocks takes the picture expanded, which holds its first level alone: the levels
// below are made from that one. Level 0 is opaque green all over, every level the file keeps
// below it opaque red, so a level made from the first reads green and one read from anywhere
// else does not.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace GfxTest {

inline constexpr int kDxtLevelsSide = 16, kDxtLevelsCount = 5;
inline constexpr uint32_t kDxtLevelsFirst = 0xFF00FF00u;  // 0xAARRGGBB, alike in RGBA texels

inline std::string DxtLevelsDds() {
    std::string s(128, '\0');
    auto put32 = [&s](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
    };
    std::memcpy(s.data(), "DDS ", 4);
    put32(4, 124);
    put32(8, 0xA1007);  // caps, height, width, pixel format, level count, linear size
    put32(12, kDxtLevelsSide);
    put32(16, kDxtLevelsSide);
    put32(20, 16 * 16);
    put32(28, kDxtLevelsCount);
    put32(76, 32);
    put32(80, 0x4);  // FourCC
    std::memcpy(s.data() + 84, "DXT4", 4);
    put32(108, 0x401008);  // complex, texture, levels
    for (int level = 0; level < kDxtLevelsCount; ++level) {
        const int blocks = (std::max(1, kDxtLevelsSide >> level) + 3) / 4;
        const uint16_t colour = level == 0 ? 0x07E0 : 0xF800;
        for (int i = 0; i < blocks * blocks; ++i) {
            // Both alphas 255, every alpha index 0; both end colours the same, every index 0.
            const uint8_t block[16] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, uint8_t(colour), uint8_t(colour >> 8),
                                       uint8_t(colour), uint8_t(colour >> 8), 0, 0, 0, 0};
            s.append(reinterpret_cast<const char*>(block), sizeof block);
        }
    }
    return s;
}

// The texels of `level` as 0xAARRGGBB (or RGBA words: the colour reads the same), or empty when
// it cannot be read.
using DxtLevelRead = std::function<std::vector<uint32_t>(int level)>;

// Empty when every level of a texture of `levels` levels reads the first level's colour in every
// texel, else what differs.
inline std::string DxtLevelsCheck(const DxtLevelRead& read, int levels) {
    std::string out;
    for (int level = 0; level < levels; ++level) {
        const int side = std::max(1, kDxtLevelsSide >> level);
        const std::vector<uint32_t> got = read(level);
        const std::string where = "level " + std::to_string(level);
        if (got.size() != size_t(side * side)) {
            out += where + ": " + std::to_string(got.size()) + " texels read; ";
            continue;
        }
        int wrong = 0;
        uint32_t first = 0;
        for (const uint32_t texel : got)
            if (texel != kDxtLevelsFirst && wrong++ == 0) first = texel;
        if (wrong)
            out += where + ": " + std::to_string(wrong) + " texels not the first level's, one " + std::to_string(first) +
                   "; ";
    }
    return out;
}

}  // namespace GfxTest
