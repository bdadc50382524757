#pragma once
// A DXT1 cube map of 9 x 9 pixels as a DDS file, of one level or of three (9, 4, 2): with three,
// each face holds 9 + 1 + 1 blocks, 88 bytes, the faces one after the other, 528 bytes in all.
// Its sides are no multiple of 4: a texture of it is 12 x 12 (levels 12, 6, 3 of 3 x 3, 2 x 2 and
// 1 x 1 blocks), while the file keeps each level in its own blocks. Every block's bytes differ
// from the others'.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"

namespace GfxTest {

inline constexpr int kDxtCubeSide = 9, kDxtCubeLevels = 3;

// Blocks of a side of `pixels`.
inline int DxtCubeBlocksOf(int pixels) {
    return (pixels + 3) / 4;
}

inline size_t DxtCubeFaceBytes(int levels) {
    size_t bytes = 0;
    for (int level = 0; level < levels; ++level) {
        const int side = DxtCubeBlocksOf(std::max(1, kDxtCubeSide >> level));
        bytes += size_t(side) * size_t(side) * 8;
    }
    return bytes;
}

inline std::vector<uint8_t> DxtCubeBlocks(int levels = kDxtCubeLevels) {
    std::vector<uint8_t> blocks(6 * DxtCubeFaceBytes(levels));
    // The one-level file's blocks are none of the three-level file's.
    uint32_t seed = levels == kDxtCubeLevels ? 12345u : 67890u;
    for (uint8_t& b : blocks) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    return blocks;
}

inline std::string DxtCubeDds(int levels = kDxtCubeLevels) {
    std::string s(128, '\0');
    auto put32 = [&s](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
    };
    std::memcpy(s.data(), "DDS ", 4);
    put32(4, 124);
    put32(8, levels > 1 ? 0xA1007 : 0x81007);  // caps, height, width, pixel format, (level count,) linear size
    put32(12, kDxtCubeSide);
    put32(16, kDxtCubeSide);
    put32(20, 9 * 8);
    if (levels > 1) put32(28, uint32_t(levels));
    put32(76, 32);
    put32(80, 0x4);  // FourCC
    std::memcpy(s.data() + 84, "DXT1", 4);
    put32(108, levels > 1 ? 0x401008 : 0x1008);  // complex, texture, (levels)
    put32(112, 0xFE00);                          // a cube map with all six faces
    const std::vector<uint8_t> blocks = DxtCubeBlocks(levels);
    s.append(reinterpret_cast<const char*>(blocks.data()), blocks.size());
    return s;
}

// How a graph comes to hold the three-level file, as a game's load puts it there: made from it,
// or made from the one-level file (a graph of one level) and given the three-level one after.
struct DxtCubeLoad {
    const char* name;
    int graphLevels;
};
inline constexpr DxtCubeLoad kDxtCubeLoads[] = {{"made from the file", kDxtCubeLevels},
                                                {"of one level, given the file", 1}};

// The graph of `load`, or -1.
inline MxLib::HANDLE_ID DxtCubeGraphLoad(const DxtCubeLoad& load) {
    const std::string first = DxtCubeDds(load.graphLevels);
    const MxLib::HANDLE_ID graph = MxLib::GraphCreateFromFileImage(first.data(), int(first.size()), nullptr, 0, 1, 0);
    if (graph <= 0 || load.graphLevels == kDxtCubeLevels) return graph;
    const std::string file = DxtCubeDds();
    if (MxLib::GraphRecreateFromFileImage(file.data(), int(file.size()), graph, nullptr, 0, 1, 0) == 0) return graph;
    MxLib::GraphDelete(graph);
    return -1;
}

// The blocks of `level` of cube face `face` as a texture of `textureSide` pixels holds them,
// block rows of the texture's level one after the other without padding; empty when they
// cannot be read.
using DxtCubeLevelRead = std::function<std::vector<uint8_t>(int face, int level)>;

// Empty when the first `levels` levels of every face hold that face's levels' blocks as the
// three-level file keeps them (blocks the texture has beyond the image's level are not looked
// at), else what differs.
inline std::string DxtCubeLevelsCheck(const DxtCubeLevelRead& read, int textureSide, int levels) {
    const std::vector<uint8_t> file = DxtCubeBlocks();
    std::string out;
    for (int face = 0; face < 6; ++face) {
        size_t at = size_t(face) * DxtCubeFaceBytes(kDxtCubeLevels);
        for (int level = 0; level < levels; ++level) {
            const int own = DxtCubeBlocksOf(std::max(1, kDxtCubeSide >> level));
            const int texture = DxtCubeBlocksOf(std::max(1, textureSide >> level));
            const std::vector<uint8_t> got = read(face, level);
            const std::string where = "face " + std::to_string(face) + ", level " + std::to_string(level);
            if (got.size() != size_t(texture * texture * 8)) {
                out += where + ": " + std::to_string(got.size()) + " bytes read; ";
            } else {
                int wrong = 0;
                for (int by = 0; by < own; ++by)
                    for (int bx = 0; bx < own; ++bx)
                        wrong += std::memcmp(got.data() + (size_t(by) * size_t(texture) + size_t(bx)) * 8,
                                             file.data() + at + (size_t(by) * size_t(own) + size_t(bx)) * 8, 8) != 0;
                if (wrong)
                    out += where + ": " + std::to_string(wrong) + " of " + std::to_string(own * own) +
                           " blocks not the file's; ";
            }
            at += size_t(own) * size_t(own) * 8;
        }
    }
    return out;
}

}  // namespace GfxTest
