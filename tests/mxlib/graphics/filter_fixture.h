/*
 * Builds graphs from ARGB8 pixel vectors and reads them back, so that filter and blend tests can
 * give inputs and expected results as plain 0xAARRGGBB words. Each test clears the filter caches
 * and then calls the GraphicsFixture's Start(64, 64, 32). MakeGraph fills a BASEIMAGE pixel by
 * pixel and makes a graph of it; ReadGraph copies a graph back into a BASEIMAGE and packs each
 * pixel again.
 */
#pragma once
// Graphs made from and read back as ARGB8 pixels (0xAARRGGBB), for the filter and blend tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics_fixture.h"
#include "mxlib/graphics/graph_filter.h"
#include "mxlib/graphics/graph_load.h"

namespace GfxTest {

constexpr uint32_t Argb(int a, int r, int g, int b) {
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}
constexpr uint32_t Grey(int v, int a = 255) {
    return Argb(a, v, v, v);
}

class FilterFixture : public GraphicsFixture {
protected:
    void SetUp() override {
        // Cleared before Start, so that no filter cache carries over from one test into the next.
        MxLib::GraphFilterCachesReset();
        Start(64, 64, 32);
    }
    // A w x h graph with alpha holding the pixels row after row.
    static MxLib::HANDLE_ID MakeGraph(int w, int h, const std::vector<uint32_t>& pixels) {
        MxLib::BASEIMAGE image{};
        EXPECT_EQ(MxLib::BaseImageCreateArgb8(w, h, &image), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // `pixels` must hold at least w * h words, row-major: with w = 3, pixel (1, 2) is
                // pixels[7]. The alpha in the top byte goes to the last argument of
                // BaseImagePixelSet.
                const uint32_t p = pixels[size_t(y * w + x)];
                MxLib::BaseImagePixelSet(&image, x, y, int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF),
                                         int(p >> 24));
            }
        const MxLib::HANDLE_ID handle = MxLib::GraphCreateFromBaseImage(&image);
        MxLib::BaseImageRelease(&image);
        // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that
        // returns a value; a failure is recorded and -1 is returned.
        EXPECT_NE(handle, -1);
        return handle;
    }
    static MxLib::HANDLE_ID MakeFilled(int w, int h, uint32_t pixel) {
        return MakeGraph(w, h, std::vector<uint32_t>(size_t(w * h), pixel));
    }
    // The graph's (or, for -2, the screen's) pixels row after row.
    static std::vector<uint32_t> ReadGraph(MxLib::HANDLE_ID handle) {
        MxLib::BASEIMAGE image{};
        std::vector<uint32_t> out;
        // When the read fails the vector stays empty, so ReadPixel's at(0) throws rather than
        // reading a missing pixel.
        if (MxLib::GraphRectToBaseImage(handle, &image, nullptr) != 0) return out;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                int r, g, b, a;
                MxLib::BaseImagePixelGet(&image, x, y, &r, &g, &b, &a);
                out.push_back(uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b));
            }
        MxLib::BaseImageRelease(&image);
        return out;
    }
    // Only the first pixel, which is the whole graph for the 1 x 1 graphs of the tests.
    static uint32_t ReadPixel(MxLib::HANDLE_ID handle) { return ReadGraph(handle).at(0); }
};

}  // namespace GfxTest
