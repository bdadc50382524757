#include "mxlib/image/yuv_frame_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "filter_oracle.inc"

namespace {

using namespace MxLib;

using XrgbConverter = int (*)(const void*, int, int, BASEIMAGE*);
using PlanesConverter = int (*)(const void*, int, int, void*, void*);

struct Frame {
    BASEIMAGE image{};
    Frame(int w, int h, uint32_t fill = 0x00ABCDEFu) {
        EXPECT_EQ(BaseImageCreateXrgb8(w, h, &image), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) Put(x, y, fill);
    }
    ~Frame() { BaseImageRelease(&image); }
    uint32_t At(int x, int y) const {
        uint32_t v;
        std::memcpy(&v, static_cast<const uint8_t*>(image.pixels) + y * image.pitch + x * 4, 4);
        return v;
    }
    void Put(int x, int y, uint32_t v) {
        std::memcpy(static_cast<uint8_t*>(image.pixels) + y * image.pitch + x * 4, &v, 4);
    }
};

// The oracle picture's full-range 4:2:0 planes in each layout: chroma of pixel (x, y) is the
// 4:2:0 sample (x / 2, y / 2), so every layout shows the same picture.
std::vector<uint8_t> OracleIn(const char* layout) {
    const int w = kYuvOracleEvenWidth, h = kYuvOracleEvenHeight, cw = w / 2;
    const auto Y = [&](int x, int y) { return kYuvOracleEvenY[y * w + x]; };
    const auto U = [&](int x, int y) { return kYuvOracleEvenU[(y / 2) * cw + x / 2]; };
    const auto V = [&](int x, int y) { return kYuvOracleEvenV[(y / 2) * cw + x / 2]; };
    std::vector<uint8_t> out(kYuvOracleEvenY, kYuvOracleEvenY + w * h);
    const std::string l = layout;
    if (l == "NV12") {
        for (int y = 0; y < h; y += 2)
            for (int x = 0; x < w; x += 2) out.insert(out.end(), {U(x, y), V(x, y)});
    } else if (l == "YV12") {
        for (int y = 0; y < h; y += 2)
            for (int x = 0; x < w; x += 2) out.push_back(V(x, y));
        for (int y = 0; y < h; y += 2)
            for (int x = 0; x < w; x += 2) out.push_back(U(x, y));
    } else {
        out.clear();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; x += 2) {
                const uint8_t y0 = Y(x, y), y1 = Y(x + 1, y), u = U(x, y), v = V(x, y);
                if (l == "YUY2") out.insert(out.end(), {y0, u, y1, v});
                if (l == "UYVY") out.insert(out.end(), {u, y0, v, y1});
                if (l == "YVYU") out.insert(out.end(), {y0, v, y1, u});
            }
    }
    return out;
}

struct XrgbCase {
    const char* layout;
    XrgbConverter convert;
};

// ffmpeg's own conversion of its full-range planes back to RGB, within 2 levels.
TEST(YuvFrameConvertTest, XrgbFamilyMatchesFfmpegFullRange) {
    const XrgbCase cases[] = {{"NV12", Nv12FrameToXrgb},
                              {"YV12", Yv12FrameToXrgb},
                              {"YUY2", Yuy2FrameToXrgb},
                              {"UYVY", UyvyFrameToXrgb},
                              {"YVYU", YvyuFrameToXrgb}};
    const int w = kYuvOracleEvenWidth, h = kYuvOracleEvenHeight;
    for (const XrgbCase& c : cases) {
        const std::vector<uint8_t> in = OracleIn(c.layout);
        Frame out(w, h);
        ASSERT_EQ(c.convert(in.data(), w, h, &out.image), 0);
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t p = out.At(x, y);
                ASSERT_EQ(p >> 24, 255u) << c.layout;
                for (int k = 0; k < 3; ++k)
                    worst = std::max(
                        worst, std::abs(int(p >> (16 - 8 * k) & 0xFF) - int(kYuvOracleEvenRgb[(y * w + x) * 3 + k])));
            }
        EXPECT_LE(worst, 2) << c.layout;
    }
}

// NV11 shares one pair among four pixels of a row: the same picture as NV12 whose pairs
// repeat that way.
TEST(YuvFrameConvertTest, Nv11SharesAPairAmongFourPixelsOfARow) {
    const int w = 8, h = 2;
    std::vector<uint8_t> nv11(w * h), nv12(w * h);
    for (int i = 0; i < w * h; ++i) nv11[size_t(i)] = nv12[size_t(i)] = uint8_t(i * 13 + 20);
    // NV11 pairs: (row, group) -> U, V; NV12 needs one row of pairs per two rows, so both rows
    // are checked against NV12 frames built from each row's pairs.
    const uint8_t pairs[2][2][2] = {{{30, 220}, {128, 128}}, {{250, 10}, {90, 170}}};
    for (auto& row : pairs)
        for (auto& pair : row) nv11.insert(nv11.end(), {pair[0], pair[1]});
    Frame out11(w, h);
    ASSERT_EQ(Nv11FrameToXrgb(nv11.data(), w, h, &out11.image), 0);
    for (int row = 0; row < 2; ++row) {
        std::vector<uint8_t> src = nv12;
        for (int i = 0; i < w / 2; ++i) src.insert(src.end(), {pairs[row][i / 2][0], pairs[row][i / 2][1]});
        Frame out12(w, h);
        ASSERT_EQ(Nv12FrameToXrgb(src.data(), w, h, &out12.image), 0);
        for (int x = 0; x < w; ++x) EXPECT_EQ(out11.At(x, row), out12.At(x, row)) << x << "," << row;
    }
}

struct ColourCase {
    uint8_t y, u, v;
    uint32_t xrgb;
};

TEST(YuvFrameConvertTest, ColourValuesAndClamps) {
    const ColourCase cases[] = {
        {128, 128, 128, 0xFF808080u},
        {255, 128, 255, 0xFFFFA4FFu},  // red clamped, green 164, blue 255
        {0, 0, 0, 0xFF008700u},        // blue below 0, green 135, red below 0
        {16, 128, 128, 0xFF101010u},   // full range: no offset on Y
    };
    for (const ColourCase& c : cases) {
        const uint8_t nv12[] = {c.y, c.y, c.y, c.y, c.u, c.v};
        Frame out(2, 2);
        ASSERT_EQ(Nv12FrameToXrgb(nv12, 2, 2, &out.image), 0);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out.At(i % 2, i / 2), c.xrgb) << int(c.y) << "," << int(c.u);
    }
}

// Columns and rows go in whole chroma groups: an odd last column or row stays as it was.
TEST(YuvFrameConvertTest, OddSizesLeaveTheLastColumnAndRowUnwritten) {
    const uint32_t fill = 0x00123456u;
    const std::vector<uint8_t> grey(64, 128);
    const struct {
        const char* name;
        XrgbConverter convert;
        int w, h, firstUnwrittenX, firstUnwrittenY;
    } cases[] = {{"NV12", Nv12FrameToXrgb, 5, 3, 4, 2},
                 {"YV12", Yv12FrameToXrgb, 5, 3, 4, 2},
                 {"NV11", Nv11FrameToXrgb, 7, 2, 4, 2},
                 {"YUY2", Yuy2FrameToXrgb, 5, 3, 4, 3}};
    for (const auto& c : cases) {
        Frame out(c.w, c.h, fill);
        ASSERT_EQ(c.convert(grey.data(), c.w, c.h, &out.image), 0);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const bool written = x < c.firstUnwrittenX && y < c.firstUnwrittenY;
                EXPECT_EQ(out.At(x, y), written ? 0xFF808080u : fill) << c.name << " " << x << "," << y;
            }
    }
}

struct PlanesCase {
    const char* name;
    PlanesConverter convert;
    int w, h;
    std::vector<uint8_t> in, y, uv;
};

TEST(YuvFrameConvertTest, PlanesFamilySplitsYAndInterleavesUv) {
    const PlanesCase cases[] = {
        {"YUY2", Yuy2FrameToPlanes, 2, 1, {10, 20, 30, 40}, {10, 30}, {20, 40}},
        {"UYVY", UyvyFrameToPlanes, 2, 1, {10, 20, 30, 40}, {20, 40}, {10, 30}},
        {"YVYU", YvyuFrameToPlanes, 2, 1, {10, 20, 30, 40}, {10, 30}, {40, 20}},
        {"NV12",
         Nv12FrameToPlanes,
         4,
         2,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         {1, 2, 3, 4, 5, 6, 7, 8},
         {9, 10, 11, 12}},
        {"NV11",
         Nv11FrameToPlanes,
         4,
         2,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         {1, 2, 3, 4, 5, 6, 7, 8},
         {9, 10, 11, 12}},
        // V plane first in memory; U first in the pairs.
        {"YV12",
         Yv12FrameToPlanes,
         4,
         2,
         {1, 2, 3, 4, 5, 6, 7, 8, 90, 91, 50, 51},
         {1, 2, 3, 4, 5, 6, 7, 8},
         {50, 90, 51, 91}},
    };
    for (const PlanesCase& c : cases) {
        std::vector<uint8_t> y(c.y.size() + 4, 0xEE), uv(c.uv.size() + 4, 0xEE);
        ASSERT_EQ(c.convert(c.in.data(), c.w, c.h, y.data(), uv.data()), 0);
        EXPECT_EQ(std::vector<uint8_t>(y.begin(), y.begin() + c.y.size()), c.y) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(uv.begin(), uv.begin() + c.uv.size()), c.uv) << c.name;
        EXPECT_EQ(y[c.y.size()], 0xEE) << c.name;
        EXPECT_EQ(uv[c.uv.size()], 0xEE) << c.name;
    }
}

// Decoded movie pictures are studio range: 16 is black, 235 near white, 236 and above white;
// a chroma plane that is not half size goes through the per-pixel path with the chroma
// sample covering each pixel.
TEST(YuvFrameConvertTest, StudioRangePictures) {
    const struct {
        uint8_t y;
        uint32_t xrgb;
    } grey[] = {{235, 0xFFFEFEFEu}, {236, 0xFFFFFFFFu}, {255, 0xFFFFFFFFu}, {16, 0xFF000000u}, {0, 0xFF000000u}};
    for (const auto& c : grey) {
        const uint8_t y[4] = {c.y, c.y, c.y, c.y}, uv[2] = {128, 128};
        Frame out(2, 2);
        YuvPictureToXrgb({y, 2, 2, 2, uv, 1, 1, 2}, &out.image);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out.At(i % 2, i / 2), c.xrgb) << int(c.y);
    }
    // 4:2:2 (chroma full height): each row takes its own chroma row.
    const uint8_t y[4] = {100, 100, 100, 100};
    const uint8_t uv[4] = {128, 200, 128, 100};  // row 0: V 200, row 1: V 100
    Frame out(2, 2);
    YuvPictureToXrgb({y, 2, 2, 2, uv, 1, 2, 2}, &out.image);
    const auto red = [&](int x, int row) { return int(out.At(x, row) >> 16 & 0xFF); };
    EXPECT_EQ(red(0, 0), int((100 - 16) * 1.164 + 1.596 * 72));
    EXPECT_EQ(red(1, 1), int((100 - 16) * 1.164 + 1.596 * -28));
    // The fixed-point and floating-point paths agree within a level on a grey ramp.
    for (int v = 16; v < 240; v += 37) {
        const uint8_t ys[4] = {uint8_t(v), uint8_t(v), uint8_t(v), uint8_t(v)}, half[2] = {90, 170};
        const uint8_t full[8] = {90, 170, 90, 170, 90, 170, 90, 170};
        Frame a(2, 2), b(2, 2);
        YuvPictureToXrgb({ys, 2, 2, 2, half, 1, 1, 2}, &a.image);
        YuvPictureToXrgb({ys, 2, 2, 2, full, 2, 2, 4}, &b.image);
        for (int k = 0; k < 3; ++k)
            EXPECT_LE(std::abs(int(a.At(1, 1) >> (8 * k) & 0xFF) - int(b.At(1, 1) >> (8 * k) & 0xFF)), 1) << v;
    }
}

// Half-size chroma: every U, V pair with varied luma, in blocks of four pairs and a remainder
// of three, rows padded, each pixel against the tables' sum in 1/16384 clamped to 0..255
// (blue 33062 U, green -6406 U - 13320 V, red 26148 V, luma 19070 (Y - 16); U, V less 128).
TEST(YuvFrameConvertTest, StudioRangeHalfChromaMatchesTheTablesForEveryPair) {
    const int cw = 259, ch = 256, w = cw * 2, h = ch * 2, yPitch = w + 5, uvPitch = cw * 2 + 3;
    std::vector<uint8_t> y(size_t(yPitch) * h, 0x5A), uv(size_t(uvPitch) * ch, 0xA5);
    for (int j = 0; j < h; ++j)
        for (int x = 0; x < w; ++x) y[size_t(j) * yPitch + x] = uint8_t(x * 7 + j * 5 + (x >> 8) * 3);
    for (int j = 0; j < ch; ++j)
        for (int i = 0; i < cw; ++i) {
            uv[size_t(j) * uvPitch + i * 2] = uint8_t(i);
            uv[size_t(j) * uvPitch + i * 2 + 1] = uint8_t(j);
        }
    Frame out(w, h);
    YuvPictureToXrgb({y.data(), w, h, yPitch, uv.data(), cw, ch, uvPitch}, &out.image);
    const auto level = [](int sum) { return uint32_t(std::clamp(sum >> 14, 0, 255)); };
    int wrong = 0;
    for (int j = 0; j < h && wrong < 5; ++j)
        for (int x = 0; x < w && wrong < 5; ++x) {
            const int u = uv[size_t(j / 2) * uvPitch + (x / 2) * 2] - 128;
            const int v = uv[size_t(j / 2) * uvPitch + (x / 2) * 2 + 1] - 128;
            const int luma = 19070 * (y[size_t(j) * yPitch + x] - 16);
            const uint32_t expected = 0xFF000000u | level(luma + 26148 * v) << 16 |
                                      level(luma - 6406 * u - 13320 * v) << 8 | level(luma + 33062 * u);
            if (out.At(x, j) != expected) {
                ++wrong;
                ADD_FAILURE() << "pixel (" << x << ", " << j << "): " << std::hex << out.At(x, j) << " not "
                              << expected;
            }
        }
}

}  // namespace
