#pragma once
// Graphics on the software renderer with a shader model that lets movies make plane images,
// and a check of those images: luma in the blue channel of its graph's pixels, U in blue and V
// in green of the chroma graph's.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_fixture.h"
#include "mxlib/graphics/graphics_state.h"

namespace MovieTest {

class PlaneGraphics {
public:
    explicit PlaneGraphics(int shaderModel = 200, int screenBits = 32) {
        GfxTest::GraphicsTestStart(64, 48, screenBits);
        previous_ = MxLib::ShaderModelTestSet(shaderModel);
    }
    ~PlaneGraphics() {
        MxLib::ShaderModelTestSet(previous_);
        GfxTest::GraphicsTestEnd();
    }
    PlaneGraphics(const PlaneGraphics&) = delete;
    PlaneGraphics& operator=(const PlaneGraphics&) = delete;

private:
    int previous_ = -1;
};

inline uint32_t PlanePixel(MxLib::HANDLE_ID graph, int x, int y) {
    const MxLib::MEMIMG& m = MxLib::GraphRecordGet(graph, 0)->image;
    uint32_t v = 0;
    std::memcpy(&v, m.pixels + y * m.store->pitch + x * 4, 4);
    return v;
}

// The Y image shows luma(x, y) over width x height, the UV image u(x, y), v(x, y) over
// chromaWidth x chromaHeight pairs.
template <typename Luma, typename ChromaU, typename ChromaV>
::testing::AssertionResult PlaneImagesShow(MxLib::HANDLE_ID yGraph, MxLib::HANDLE_ID uvGraph, int width, int height,
                                           int chromaWidth, int chromaHeight, Luma luma, ChromaU u, ChromaV v) {
    if (!MxLib::GraphRecordGet(yGraph, 0) || !MxLib::GraphRecordGet(uvGraph, 0))
        return ::testing::AssertionFailure() << "no plane images " << yGraph << " " << uvGraph;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (int(PlanePixel(yGraph, x, y) & 0xFF) != int(luma(x, y)))
                return ::testing::AssertionFailure() << "Y differs at " << x << "," << y;
    for (int y = 0; y < chromaHeight; ++y)
        for (int x = 0; x < chromaWidth; ++x) {
            const uint32_t p = PlanePixel(uvGraph, x, y);
            if (int(p & 0xFF) != int(u(x, y)) || int((p >> 8) & 0xFF) != int(v(x, y)))
                return ::testing::AssertionFailure() << "U or V differs at " << x << "," << y;
        }
    return ::testing::AssertionSuccess();
}

}  // namespace MovieTest
