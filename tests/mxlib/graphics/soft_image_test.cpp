/*
 * Tests software image handles: creating one, copying a rectangle of the draw screen into it,
 * turning it into a graph, deleting it, refusing bad rectangles and foreign handles, and deferring
 * deletion while loads are asynchronous. Each test runs on the filter fixture, with the soft image
 * system started in SetUp and stopped in TearDown. ImageAt reads a pixel's RGB through the
 * handle's base image.
 */
#include "mxlib/graphics/soft_image.h"

#include <gtest/gtest.h>

#include "filter_fixture.h"
#include "mxlib/core/clock.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/graph_derive.h"

namespace {

using namespace MxLib;

class SoftImageTest : public GfxTest::FilterFixture {
protected:
    void SetUp() override {
        GfxTest::FilterFixture::SetUp();
        // ASSERT inside SetUp stops the test when start-up fails, so no test runs on a system that
        // is not up.
        ASSERT_EQ(SoftImageSystemInit(), 0);
    }
    void TearDown() override {
        // Stopped before the fixture's own tear-down, the reverse of the order in SetUp.
        SoftImageSystemTerm();
        GfxTest::FilterFixture::TearDown();
    }
    static uint32_t ImageAt(HANDLE_ID h, int x, int y) { return BaseImagePixelRgbGet(SoftImageGet(h), x, y); }
};

TEST_F(SoftImageTest, ASnapshotOfTheDrawScreenBecomesAGraph) {
    // SetUp has already started the system, so a second start returns -1.
    EXPECT_EQ(SoftImageSystemInit(), -1);
    ASSERT_EQ(FillBoxDraw(10, 10, 20, 20, ScreenColorFromRgb(40, 50, 60)), 0);
    const HANDLE_ID h = SoftImageCreate(64, 64);
    ASSERT_NE(h, -1);
    ASSERT_EQ(SoftImageDrawScreenGet(0, 0, 64, 64, h), 0);
    // Pixel (12, 12) lies inside the box filled from (10, 10), and 0x28, 0x32 and 0x3C are 40, 50
    // and 60. The mask drops the top byte.
    EXPECT_EQ(ImageAt(h, 12, 12) & 0xFFFFFF, 0x28323Cu);
    const HANDLE_ID g = GraphCreateFromSoftImage(h);
    ASSERT_NE(g, -1);
    // The graph is read row-major, 64 pixels wide, so index 12 * 64 + 12 is pixel (12, 12). It
    // comes back fully opaque.
    EXPECT_EQ(ReadGraph(g)[12 * 64 + 12], GfxTest::Argb(255, 40, 50, 60));
    EXPECT_EQ(SoftImageDelete(h), 0);
    // A second delete returns -1. The dead handle is then refused by both the snapshot and graph
    // creation.
    EXPECT_EQ(SoftImageDelete(h), -1);
    EXPECT_EQ(SoftImageDrawScreenGet(0, 0, 4, 4, h), -1);
    EXPECT_EQ(GraphCreateFromSoftImage(h), -1);
}

TEST_F(SoftImageTest, BadRectanglesAndHandlesLeaveTheImageAlone) {
    const HANDLE_ID h = SoftImageCreate(8, 8);
    // A new image's pixels are whatever the allocator gave: mark one to see it left alone.
    ASSERT_EQ(SoftImageDrawScreenGet(0, 0, 8, 8, h), 0);
    const uint32_t before = ImageAt(h, 0, 0) & 0xFFFFFF;
    ASSERT_EQ(FillBoxDraw(0, 0, 64, 64, ScreenColorFromRgb(1, 2, 3)), 0);
    // The screen now holds 1, 2, 3, and the marked pixel differs from it, so any copy a bad
    // rectangle wrongly made would show.
    ASSERT_NE(before, 0x010203u);
    const struct {
        int left, top, right, bottom;
    } cases[] = {{0, 0, 9, 8}, {0, 0, 8, 9}, {3, 0, 3, 8}, {-1, 0, 7, 8}, {5, 5, 2, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(SoftImageDrawScreenGet(c.left, c.top, c.right, c.bottom, h), -1) << c.left << " " << c.right;
        EXPECT_EQ(ImageAt(h, 0, 0) & 0xFFFFFF, before);
    }
    const HANDLE_ID g = MakeFilled(2, 2, 0);
    EXPECT_EQ(SoftImageDelete(g), -1);
    EXPECT_EQ(SoftImageDrawScreenGet(0, 0, 2, 2, g), -1);
    EXPECT_EQ(SoftImageCreate(0, 5), -1);
    // Only h is counted, since the zero-width create added no record.
    EXPECT_EQ(g_HandleManageArray[kHandleTypeSoftImage].count, 1);
}

TEST_F(SoftImageTest, DeletingWhileLoadsAreAsynchronousIsDeferred) {
    const HANDLE_ID h = SoftImageCreate(4, 4);
    AsyncLoadFlagSet(1);
    // With asynchronous loading on, delete still returns 0 but only queues the record.
    EXPECT_EQ(SoftImageDelete(h), 0);
    AsyncLoadFlagSet(0);
    // Queued: the record is still there until the deferred deletions run (here: the type's end).
    EXPECT_EQ(g_HandleManageArray[kHandleTypeSoftImage].deferredCount, 1);
    EXPECT_EQ(g_HandleManageArray[kHandleTypeSoftImage].count, 1);
}

}  // namespace
