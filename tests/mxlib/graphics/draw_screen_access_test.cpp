#include <gtest/gtest.h>

#include "graphics_fixture.h"
#include "mxlib/graphics/draw_screen_access.h"
#include "mxlib/image/base_image_draw.h"

namespace {

using namespace MxLib;
using GfxTest::GraphicsFixture;

class DrawScreenAccessTest : public GraphicsFixture {};

TEST_F(DrawScreenAccessTest, LockBounds) {
    Start(640, 480, 32);
    struct Row {
        MX_RECT rect;
        int result;
    };
    const Row rows[] = {{{0, 0, 0, 10}, -1},   {{0, 0, 640, 480}, 0}, {{0, 0, 641, 480}, -1},
                        {{-1, 0, 10, 10}, -1}, {{5, 5, 5, 6}, -1},    {{0, 479, 1, 480}, 0}};
    for (const Row& row : rows) {
        BASEIMAGE image{};
        EXPECT_EQ(DrawScreenLock(&row.rect, &image, -1, -1, -1, 1, 0), row.result)
            << row.rect.left << "," << row.rect.top << "," << row.rect.right << "," << row.rect.bottom;
        DrawScreenUnlock();
    }
    const MX_RECT part{10, 20, 30, 40};
    BASEIMAGE image{};
    ASSERT_EQ(DrawScreenLock(&part, &image, -1, -1, -1, 1, 0), 0);
    EXPECT_EQ(GraphicsStateGet().drawScreenLocked, 1);
    EXPECT_EQ(image.width, 20);
    EXPECT_EQ(image.height, 20);
    EXPECT_EQ(static_cast<uint8_t*>(image.pixels), Screen().pixels + 20 * Screen().store->pitch + 40);
    EXPECT_EQ(DrawScreenUnlock(), 0);
    EXPECT_EQ(GraphicsStateGet().drawScreenLocked, 0);
    EXPECT_EQ(DrawScreenUnlock(), 0);
}

TEST_F(DrawScreenAccessTest, PixelReadsAndCopyOut) {
    Start(64, 32, 16);
    const MX_RECT dot{3, 4, 4, 5};
    GraphicsStateGet().backgroundR = 255;
    DrawScreenClear(&dot);
    EXPECT_EQ(DrawScreenPixelGet(3, 4), 0xF800);
    EXPECT_EQ(DrawScreenPixelGet(2, 4), 0);
    EXPECT_EQ(DrawScreenPixelGet(64, 0), -1);
    EXPECT_EQ(DrawScreenPixelGet(0, -1), -1);
    BASEIMAGE out{};
    ASSERT_EQ(BaseImageCreateArgb8(8, 8, &out), 0);
    EXPECT_EQ(DrawScreenToBaseImage(0, 0, 9, 8, &out), -1);
    EXPECT_EQ(DrawScreenToBaseImageAt(2, 3, 6, 7, &out, 1, 1), 0);
    int r = 0, g = 0, b = 0, a = 0;
    BaseImagePixelGet(&out, 2, 2, &r, &g, &b, &a);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    BaseImageRelease(&out);
}

}  // namespace
