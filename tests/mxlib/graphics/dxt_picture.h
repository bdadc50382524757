#pragma once
// A small DXT1 picture as a DDS file, 10 x 6 pixels (so its blocks reach past its edges), and
// the colours any decoder gives it: each block uses only its two end colours, which expand
// from 5-6-5 without rounding, so no decoder's interpolation enters.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "mxlib/file/data_stream.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_transfer.h"
#include "mxlib/image/base_image.h"
#include "mxlib/image/image_load.h"
#include "mxlib/image/image_loaders.h"

namespace GfxTest {

inline constexpr int kDxtPictureWidth = 10, kDxtPictureHeight = 6;

// The two end colours of each block (5-6-5), blocks in rows of three.
inline constexpr uint16_t kDxtPictureEnds[6][2] = {{0xF800, 0x001F}, {0x07E0, 0xFFFF}, {0xFFE0, 0x0000},
                                                   {0x001F, 0xF81F}, {0xFFFF, 0x07FF}, {0x0000, 0xF800}};

inline int DxtPictureIndex(int x, int y) {
    return (x * 3 + y) % 5 == 0 || x == y ? 1 : 0;
}

// 0x00RRGGBB of the pixel.
inline uint32_t DxtPictureRgb(int x, int y) {
    const uint16_t c = kDxtPictureEnds[(y / 4) * 3 + x / 4][DxtPictureIndex(x, y)];
    const uint32_t r = (c >> 11) * 255 / 31, g = ((c >> 5) & 63) * 255 / 63, b = (c & 31) * 255 / 31;
    return r << 16 | g << 8 | b;
}

inline std::string DxtPictureDds() {
    std::string s(128, '\0');
    auto put32 = [&s](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
    };
    std::memcpy(s.data(), "DDS ", 4);
    put32(4, 124);
    put32(8, 0x81007);  // caps, height, width, pixel format, linear size
    put32(12, kDxtPictureHeight);
    put32(16, kDxtPictureWidth);
    put32(20, 6 * 8);
    put32(76, 32);
    put32(80, 0x4);  // FourCC
    std::memcpy(s.data() + 84, "DXT1", 4);
    put32(108, 0x1000);
    for (int by = 0; by < 2; ++by) {
        for (int bx = 0; bx < 3; ++bx) {
            const uint16_t* ends = kDxtPictureEnds[by * 3 + bx];
            // Four-colour blocks need the first end above the second; swap them and the indices.
            const bool swap = ends[0] <= ends[1];
            const uint16_t c0 = swap ? ends[1] : ends[0], c1 = swap ? ends[0] : ends[1];
            s += char(c0 & 0xFF), s += char(c0 >> 8), s += char(c1 & 0xFF), s += char(c1 >> 8);
            for (int row = 0; row < 4; ++row) {
                uint8_t bits = 0;
                for (int col = 0; col < 4; ++col) {
                    const int index = DxtPictureIndex(bx * 4 + col, by * 4 + row) ^ (swap ? 1 : 0);
                    bits = uint8_t(bits | index << (2 * col));
                }
                s += char(bits);
            }
        }
    }
    return s;
}

// How the first copy of the picture is made.
enum class DxtPictureSource { File, Image, None };

// The picture drawn twice on a black screen: made from its file (or from the image the file
// loads to, or not at all) at (3, 5), and put into a blank graph of the screen's own format at
// (20, 5); `rgb` reads the screen as 0x00RRGGBB. Empty when every pixel of the copies and the
// black around them is right, else what differs.
inline std::string DxtPictureDrawsCheck(const std::function<uint32_t(int, int)>& rgb,
                                        DxtPictureSource source = DxtPictureSource::File) {
    using namespace MxLib;
    const std::string dds = DxtPictureDds();
    BASEIMAGE image{};
    MEM_STREAM* stream = MemStreamOpen(dds.data(), uint32_t(dds.size()));
    DATA_STREAM data = MemDataStream(stream);
    const int loaded = DdsImageLoad(&data, &image, 0);
    MemStreamClose(DATA_STREAM_HANDLE(stream));
    if (loaded != 0) return "the file did not load";
    const HANDLE_ID file = source == DxtPictureSource::File
                               ? GraphCreateFromFileImage(dds.data(), int(dds.size()), nullptr, 0, 1, 0)
                           : source == DxtPictureSource::Image ? GraphCreateFromBaseImage(&image)
                                                               : -1;
    if (file <= 0 && source != DxtPictureSource::None) {
        BaseImageRelease(&image);
        return "the picture made no graph";
    }
    std::string out;
    if (image.colorFormat.formatType != 1) out += "the loaded image is not DXT1; ";
    const HANDLE_ID blank = GraphCreateBlank(kDxtPictureWidth, kDxtPictureHeight, 0);
    if (blank <= 0) out += "no blank graph; ";
    if (BitmapOrImageToGraphBlt(&image, nullptr, 0, 0, blank) != 0) out += "the blank graph took no image; ";
    BaseImageRelease(&image);
    // The picture's graph has alpha: drawn with transparency, so that the software renderer copies
    // its opaque texels (without it, alpha 255 too is a weight there, and 255 draws as 254).
    if ((file > 0 && GraphDraw(3, 5, file, 1) != 0) || GraphDraw(20, 5, blank, 0) != 0) out += "a draw failed; ";
    int wrong = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 36; ++x) {
            uint32_t want = 0;
            for (const int left : {3, 20})
                if ((left == 20 || file > 0) && x >= left && x < left + kDxtPictureWidth && y >= 5 &&
                    y < 5 + kDxtPictureHeight)
                    want = DxtPictureRgb(x - left, y - 5);
            const uint32_t got = rgb(x, y) & 0xFFFFFFu;
            if (got != want && ++wrong <= 4)
                out += "(" + std::to_string(x) + ", " + std::to_string(y) + ") " + std::to_string(got) + " not " +
                       std::to_string(want) + "; ";
        }
    if (wrong) out += std::to_string(wrong) + " pixels wrong";
    if (file > 0) GraphDelete(file);
    GraphDelete(blank);
    return out;
}

}  // namespace GfxTest
