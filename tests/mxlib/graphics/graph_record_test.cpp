/*
 * Tests graph records and the tables behind them. The pure functions come first: splitting a size
 * into texture pieces, mapping a format descriptor to a texture format index, the texture format
 * table and its finder, and intersecting a piece with a destination rectangle. Fixture tests then
 * create, derive, delete and mass-delete graphs on a started software screen and check the
 * records, the reference counts and the global state that refers to graphs. The last test runs
 * over the native platform services so that failed allocations can be read back from the log file.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics_fixture.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graph_transfer.h"
#include "mxlib/image/base_image.h"
#include "platform/services.h"
#include "support/layer_folder.h"
#include "support/log_lines.h"
#include "support/refusing_pages.h"

namespace {

using namespace MxLib;
using GfxTest::GraphicsFixture;

TEST(GraphTextureSizes, CutsAndRoundsAsTheDeviceNeeds) {
    // The fields are given positionally; the two caps differ only in the second one, which the
    // rows show switches between power-of-two rounding and exact sizes.
    const TEXTURE_SIZE_CAPS pow2{4096, 1, 0, 640};
    const TEXTURE_SIZE_CAPS free{4096, 0, 0, 640};
    struct Row {
        int size;
        const TEXTURE_SIZE_CAPS* caps;
        int blockCompressed;
        std::vector<int> sizes;
    };
    // Each row gives a size, the caps, the block compression flag and the expected list of piece
    // sizes. Under pow2, 5000 is one 4096 piece plus a remainder of 904 that rounds up to 1024,
    // while 4200 leaves 104 that is listed as 64, 32 and 8. With free caps and block compression,
    // 301 rounds up to 304, the next multiple of 4.
    const Row rows[] = {
        {300, &pow2, 0, {512}},
        {4096, &pow2, 0, {4096}},
        {8192, &pow2, 0, {4096, 4096}},
        {5000, &pow2, 0, {4096, 1024}},
        {4200, &pow2, 0, {4096, 64, 32, 8}},
        {300, &free, 0, {300}},
        {301, &free, 1, {304}},
        {1, &pow2, 0, {1}},
        {3, &pow2, 1, {4}},
        {640, &pow2, 0, {1024}},
        {480, &pow2, 0, {512}},
    };
    for (const Row& row : rows) {
        // Sized well beyond the longest expected list, which has four entries.
        int16_t sizes[32] = {};
        const int count = TextureSizeListUp(row.size, sizes, 1, 0, 0, row.blockCompressed, *row.caps);
        ASSERT_EQ(count, int(row.sizes.size())) << row.size;
        for (int i = 0; i < count; ++i) EXPECT_EQ(sizes[i], row.sizes[size_t(i)]) << row.size << " #" << i;
        // A null output array still returns the same count, so callers can size their array first.
        EXPECT_EQ(TextureSizeListUp(row.size, nullptr, 1, 0, 0, row.blockCompressed, *row.caps), count);
    }
}

TEST(GraphTextureFormats, IndexFromTheDescriptor) {
    struct Row {
        int compression, channels, colorBits, channelBits, drawable, isFloat, alpha, keyAlpha, index;
    };
    // Each row fills only the descriptor bytes it names; the other bytes stay zero, so each case
    // isolates the fields that pick the index.
    const Row rows[] = {
        {1, 0, 32, 0, 0, 0, 0, 0, 12},  {11, 0, 32, 0, 0, 0, 0, 0, 22}, {0, 1, 0, 8, 0, 0, 0, 0, 27},
        {0, 1, 0, 16, 0, 0, 0, 0, 28},  {0, 1, 0, 16, 0, 1, 0, 0, 29},  {0, 1, 0, 32, 0, 1, 0, 0, 30},
        {0, 1, 0, 8, 1, 0, 0, 0, 41},   {0, 2, 0, 8, 0, 0, 0, 0, 31},   {0, 2, 0, 32, 1, 1, 0, 0, 48},
        {0, 0, 4, 0, 0, 0, 1, 0, 2},    {0, 0, 8, 0, 0, 0, 0, 1, 5},    {0, 0, 8, 0, 0, 0, 0, 0, 1},
        {0, 0, 16, 0, 0, 0, 0, 0, 6},   {0, 0, 32, 0, 0, 0, 0, 0, 7},   {0, 0, 16, 0, 0, 0, 1, 0, 8},
        {0, 0, 32, 0, 0, 0, 1, 0, 9},   {0, 0, 16, 0, 0, 0, 0, 1, 10},  {0, 0, 32, 0, 0, 0, 0, 1, 11},
        {0, 0, 64, 16, 0, 0, 0, 0, 24}, {0, 0, 128, 0, 0, 1, 0, 0, 26}, {0, 0, 16, 0, 1, 0, 0, 0, 35},
        {0, 0, 32, 0, 1, 0, 0, 0, 36},  {0, 0, 32, 0, 1, 0, 1, 0, 37},  {0, 0, 64, 16, 1, 0, 0, 0, 38},
        {0, 0, 64, 0, 1, 1, 0, 0, 39},
    };
    for (const Row& row : rows) {
        uint8_t desc[kGraphFormatDescSize] = {};
        desc[kDescCompression] = uint8_t(row.compression);
        desc[kDescChannels] = uint8_t(row.channels);
        desc[kDescColorBits] = uint8_t(row.colorBits);
        desc[kDescChannelBits] = uint8_t(row.channelBits);
        desc[kDescDrawable] = uint8_t(row.drawable);
        desc[kDescFloat] = uint8_t(row.isFloat);
        desc[kDescAlpha] = uint8_t(row.alpha);
        desc[kDescKeyAlpha] = uint8_t(row.keyAlpha);
        EXPECT_EQ(TextureFormatIndexCalc(desc), row.index) << "expected " << row.index;
    }
}

// The texture format table, row by row: plain formats by their masks, block formats as ARGB8
// with their type, channel formats by count, bits and float flag; palette rows and 23 empty.
TEST(GraphTextureFormats, TheTableHoldsEachIndexsFormat) {
    struct Row {
        int first, last;
        int bits;
        uint32_t r, g, b, a;
        int channels, channelBits, isFloat;
    };
    // Rows cover index ranges: indexes 0 to 5 and 23 are all zero, and indexes 13 to 22 share one
    // entry apart from their format type.
    const Row rows[] = {
        {0, 5, 0, 0, 0, 0, 0, 0, 0, 0},
        {6, 6, 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0},
        {7, 7, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
        {8, 8, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0, 0, 0},
        {9, 9, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 0, 0, 0},
        {10, 10, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0, 0, 0},
        {11, 11, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 0, 0, 0},
        {12, 12, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 0, 0, 0},
        {13, 22, 8, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 0, 0, 0},
        {23, 23, 0, 0, 0, 0, 0, 0, 0, 0},
        {24, 24, 0, 0, 0, 0, 0, 4, 16, 0},
        {25, 25, 0, 0, 0, 0, 0, 4, 16, 1},
        {26, 26, 0, 0, 0, 0, 0, 4, 32, 1},
        {27, 27, 0, 0, 0, 0, 0, 1, 8, 0},
        {28, 28, 0, 0, 0, 0, 0, 1, 16, 0},
        {29, 29, 0, 0, 0, 0, 0, 1, 16, 1},
        {30, 30, 0, 0, 0, 0, 0, 1, 32, 1},
        {31, 31, 0, 0, 0, 0, 0, 2, 8, 0},
        {32, 32, 0, 0, 0, 0, 0, 2, 16, 0},
        {33, 33, 0, 0, 0, 0, 0, 2, 16, 1},
        {34, 34, 0, 0, 0, 0, 0, 2, 32, 1},
        {35, 35, 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0},
        {36, 36, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
        {37, 37, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 0, 0, 0},
        {38, 38, 0, 0, 0, 0, 0, 4, 16, 0},
        {39, 39, 0, 0, 0, 0, 0, 4, 16, 1},
        {40, 40, 0, 0, 0, 0, 0, 4, 32, 1},
        {41, 41, 0, 0, 0, 0, 0, 1, 8, 0},
        {42, 42, 0, 0, 0, 0, 0, 1, 16, 0},
        {43, 43, 0, 0, 0, 0, 0, 1, 16, 1},
        {44, 44, 0, 0, 0, 0, 0, 1, 32, 1},
        {45, 45, 0, 0, 0, 0, 0, 2, 8, 0},
        {46, 46, 0, 0, 0, 0, 0, 2, 16, 0},
        {47, 47, 0, 0, 0, 0, 0, 2, 16, 1},
        {48, 48, 0, 0, 0, 0, 0, 2, 32, 1},
    };
    int covered = 0;
    for (const Row& row : rows)
        for (int i = row.first; i <= row.last; ++i, ++covered) {
            const COLOR_FORMAT* f = TextureColorFormatGet(i);
            ASSERT_NE(f, nullptr) << i;
            EXPECT_EQ(f->colorBits, row.bits) << i;
            EXPECT_EQ(f->redMask, row.r) << i;
            EXPECT_EQ(f->greenMask, row.g) << i;
            EXPECT_EQ(f->blueMask, row.b) << i;
            EXPECT_EQ(f->alphaMask, row.a) << i;
            // Block formats at 12 to 22 carry the format types 1 to 11; every other index has type
            // 0.
            EXPECT_EQ(f->formatType, i >= 12 && i <= 22 ? i - 11 : 0) << i;
            EXPECT_EQ(f->channelCount, row.channels) << i;
            EXPECT_EQ(f->channelBits, row.channelBits) << i;
            EXPECT_EQ(f->floatFlag, row.isFloat) << i;
            if (row.channels) {
                // For channel formats the pixel size follows from the channels and bits; for
                // example, 4 channels of 16 bits give 8 bytes.
                EXPECT_EQ(f->bytesPerPixel, row.channels * row.channelBits / 8) << i;
            }
        }
    // The rows must cover indexes 0 to 48 with no gap, so the table holds 49 entries and 49 is out
    // of range.
    EXPECT_EQ(covered, 49);
    EXPECT_EQ(TextureColorFormatGet(49), nullptr);
    EXPECT_EQ(TextureColorFormatGet(-1), nullptr);
    // Two calls return the same pointer, so the entries come from one shared table.
    EXPECT_EQ(TextureColorFormatGet(12), TextureColorFormatGet(12)) << "one table";

    const struct {
        int alpha, keyAlpha, bits32, drawable, index;
    } finds[] = {
        {0, 0, 0, 0, 6}, {0, 0, 1, 0, 7},  {1, 0, 0, 0, 8},  {1, 0, 1, 0, 9},  {0, 1, 0, 0, 10}, {0, 1, 1, 0, 11},
        {1, 1, 1, 0, 9}, {0, 0, 0, 1, 35}, {0, 0, 1, 1, 36}, {1, 0, 1, 1, 37}, {0, 1, 0, 1, 37},
    };
    for (const auto& c : finds)
        EXPECT_EQ(TextureColorFormatFind(c.alpha, c.keyAlpha, c.bits32, c.drawable), TextureColorFormatGet(c.index))
            << c.alpha << c.keyAlpha << c.bits32 << c.drawable << " -> " << c.index;
}

TEST(GraphPieceIntersection, PieceAndDestinationRectangles) {
    MX_RECT piece{}, dest{};
    // The piece begins at 256 and is 256 wide, and the requested run begins at 200 and is 100
    // wide; they overlap over 44 columns, which start 56 columns into the destination, so piece is
    // 0..44 and dest is 56..100.
    ASSERT_EQ(PieceRectIntersect(256, 0, 256, 64, 0, 0, 0, 0, 100, 64, 200, 0, &piece, &dest, 0), 0);
    EXPECT_EQ(piece.left, 0);
    EXPECT_EQ(piece.right, 44);
    EXPECT_EQ(dest.left, 56);
    EXPECT_EQ(dest.right, 100);
    // A run 56 wide ends exactly where the piece begins, so nothing overlaps and the call fails.
    EXPECT_EQ(PieceRectIntersect(256, 0, 256, 64, 0, 0, 0, 0, 56, 64, 200, 0, &piece, &dest, 0), -1);
    // With the last argument set to 1, the expected piece rectangle is 4..12.
    ASSERT_EQ(PieceRectIntersect(0, 0, 64, 64, 0, 0, 0, 0, 10, 10, 1, 1, &piece, &dest, 1), 0);
    EXPECT_EQ(piece.left, 4);
    EXPECT_EQ(piece.right, 12);
}

class GraphRecordTest : public GraphicsFixture {};

TEST_F(GraphRecordTest, SoftwareFormatsFollowTheScreenDepthAndAlpha) {
    struct Row {
        int bits, alpha, format;
    };
    // Each row pairs a screen depth and an alpha request with the software format the record must
    // get.
    for (const Row& row : {Row{16, 0, kGraphSoftFormat16}, Row{32, 0, kGraphSoftFormat32},
                           Row{32, 1, kGraphSoftFormat32Alpha}, Row{16, 1, kGraphSoftFormat16Alpha}}) {
        Start(64, 64, row.bits);
        GRAPH_CREATE_PARAMS params;
        GraphCreateParamsCapture(&params);
        params.words[kCreateAlpha] = row.alpha;
        // Sizes are checked against 0 because a valid graph handle is expected to be positive.
        const HANDLE_ID h = GraphCreateBlankWithParams(&params, 20, 10, 1, 0, 0, 0, nullptr);
        ASSERT_GT(h, 0);
        const GRAPH_RECORD* r = GraphRecordGet(h, 0);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->orig->formatIndex, row.format) << row.bits << "/" << row.alpha;
        EXPECT_EQ(r->orig->desc[kDescSoftware], 1);
        EXPECT_EQ(r->image.width, 20);
        EXPECT_EQ(r->image.height, 10);
        EXPECT_EQ(r->image.store->alphaFlag, row.alpha);
        // Clearing the state lets the next row call Start again with a different depth.
        GfxTest::GraphicsStateClear();
    }
}

TEST_F(GraphRecordTest, BadSizesAndHandlesAreRefused) {
    Start(64, 64, 32);
    EXPECT_EQ(GraphCreateBlank(0, 10, 1), -1);
    EXPECT_EQ(GraphCreateBlank(10, -1, 1), -1);
    // Refused sizes create no record, so the count stays at zero.
    EXPECT_EQ(GraphCount(), 0);
    EXPECT_EQ(GraphRecordGet(-1, 0), nullptr);
    EXPECT_EQ(GraphRecordGet(0x12345, 0), nullptr);
    // A handle of another type is no graph.
    EXPECT_EQ(GraphRecordGet(HandleMake(kHandleTypeShader, 1, 0), 0), nullptr);
    EXPECT_EQ(GraphHandleIsValid(12345), 0);
    EXPECT_EQ(ScreenGraphCreate(16, 16, 1), -1);  // alpha draw targets need a hardware back end
}

TEST_F(GraphRecordTest, TransparentColourSetting) {
    Start(64, 64, 32);
    EXPECT_EQ(TransparentColorSet(0x12, 0x34, 0x56), 0);
    int r = 0, g = 0, b = 0;
    EXPECT_EQ(TransparentColorGet(&r, &g, &b), 0);
    EXPECT_EQ(r, 0x12);
    EXPECT_EQ(g, 0x34);
    EXPECT_EQ(b, 0x56);
    GRAPH_CREATE_PARAMS params;
    GraphCreateParamsCapture(&params);
    // The three components are packed into one word as 0x123456, and the keying and managed create
    // words are set along with it.
    EXPECT_EQ(params.words[kCreateTransColor], 0x123456);
    EXPECT_EQ(params.words[kCreateKeying], 1);
    EXPECT_EQ(params.words[kCreateManaged], 1);
    GraphicsStateGet().colorBits = 8;
    EXPECT_EQ(TransparentColorSet(1, 2, 3), 0);
    // At 8 colour bits the getter fails, and the set just before it did not replace the stored
    // colour: back at 32 bits it still reads 0x12.
    EXPECT_EQ(TransparentColorGet(&r, &g, &b), -1);
    GraphicsStateGet().colorBits = 32;
    EXPECT_EQ(TransparentColorGet(&r, &g, &b), 0);
    EXPECT_EQ(r, 0x12);
}

TEST_F(GraphRecordTest, DeriveClipsToTheSourceAndSharesItsImage) {
    Start(64, 64, 32);
    const HANDLE_ID base = GraphCreateBlank(64, 64, 1);
    ASSERT_GT(base, 0);
    // The request of 100x100 at 10,10 is clipped to the 64x64 source, leaving 54x54.
    const HANDLE_ID cell = GraphDerive(10, 10, 100, 100, base);
    ASSERT_GT(cell, 0);
    const GRAPH_RECORD* r = GraphRecordGet(cell, 0);
    EXPECT_EQ(r->width, 54);
    EXPECT_EQ(r->height, 54);
    EXPECT_EQ(r->useX, 10);
    EXPECT_EQ(r->useY, 10);
    EXPECT_EQ(r->orig, GraphRecordGet(base, 0)->orig);
    EXPECT_EQ(r->orig->refCount, 2);
    // The derived image points into the source's pixels: 10 rows of pitch plus 10 pixels of 4
    // bytes at 32 bits.
    EXPECT_EQ(r->image.pixels, GraphRecordGet(base, 0)->image.pixels + 10 * r->image.store->pitch + 10 * 4);
    const int count = GraphCount();
    for (auto [x, y] : {std::pair{64, 0}, std::pair{0, 64}, std::pair{-1, 0}, std::pair{0, -1}})
        EXPECT_EQ(GraphDerive(x, y, 4, 4, base), -1) << x << "," << y;
    // Origins outside the source, including 64, one past the last column, create nothing and leave
    // the count unchanged.
    EXPECT_EQ(GraphCount(), count);
    // A cell of no pixels is a graph; a negative size is refused. Drawing it draws nothing.
    for (auto [w, h] : {std::pair{0, 4}, std::pair{4, 0}, std::pair{0, 0}}) {
        const HANDLE_ID empty = GraphDerive(2, 3, w, h, base);
        ASSERT_GT(empty, 0) << w << "x" << h;
        int width = -1, height = -1;
        EXPECT_EQ(GraphSizeGet(empty, &width, &height), 0);
        EXPECT_EQ(width * 100 + height, w * 100 + h);
        // The base is filled each time, and drawing the empty cell must leave the screen pixel as
        // it was.
        GraphFill(base, 255, 255, 255, 255, nullptr);
        const uint32_t before = ScreenPixel(5, 5);
        EXPECT_EQ(GraphDraw(5, 5, empty, 0), 0);
        EXPECT_EQ(ScreenPixel(5, 5), before);
        EXPECT_EQ(GraphDelete(empty), 0);
    }
    for (auto [w, h] : {std::pair{-1, 4}, std::pair{4, -1}}) EXPECT_EQ(GraphDerive(0, 0, w, h, base), -1);
    EXPECT_EQ(GraphCount(), count);
    // A derived graph keeps the image alive after its source goes.
    GRAPH_ORIG* orig = r->orig;
    EXPECT_EQ(GraphDelete(base), 0);
    // Deleting the source drops the shared reference count from 2 to 1, and the cell can still be
    // filled and read back.
    EXPECT_EQ(orig->refCount, 1);
    GraphFill(cell, 255, 0, 0, 255, nullptr);
    EXPECT_EQ(Pixel(GraphRecordGet(cell, 0)->image, 53, 53) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(GraphRecordTest, DeleteAllKeepsWhatWasMadeToStayUntilShutDown) {
    Start(64, 64, 32);
    const HANDLE_ID plain = GraphCreateBlank(8, 8, 1);
    // Graphs created while the target flag is 0 survive GraphDeleteAll; plain was made before the
    // flag was changed, so it is deleted.
    GraphDeleteAllTargetSet(0);
    EXPECT_EQ(GraphDeleteAllTargetGet(), 0);
    const HANDLE_ID kept = GraphCreateBlank(8, 8, 1);
    GraphDeleteAllTargetSet(1);
    int lost = -1;
    // The lost flag is written through the pointer only when the graph goes; GraphDeleteAll leaves
    // it at 0, and GraphicsTerminate sets it to 1.
    EXPECT_EQ(GraphLostFlagSet(kept, &lost), 0);
    EXPECT_EQ(lost, 0);
    GraphDeleteAll();
    EXPECT_FALSE(GraphHandleIsValid(plain));
    EXPECT_TRUE(GraphHandleIsValid(kept));
    EXPECT_EQ(lost, 0);
    GraphicsTerminate();
    EXPECT_EQ(lost, 1);
}

TEST_F(GraphRecordTest, DeletingTheDrawScreenGraphFallsBackToTheFrontScreen) {
    Start(64, 64, 32);
    const HANDLE_ID target = ScreenGraphCreate(32, 16, 0);
    ASSERT_GT(target, 0);
    ASSERT_EQ(DrawScreenSet(target), 0);
    EXPECT_EQ(GraphicsStateGet().drawTarget, &GraphRecordGet(target, 0)->image);
    EXPECT_EQ(GraphDelete(target), 0);
    // Deleting the current draw target resets both the draw screen code and the draw target
    // pointer to the front screen.
    EXPECT_EQ(DrawScreenGet(), kScreenFront);
    EXPECT_EQ(GraphicsStateGet().drawTarget, &Screen());
}

// The depth target graph is forgotten with it, so the device does not look the handle up later;
// deleting another graph leaves it.
TEST_F(GraphRecordTest, DeletingTheDepthGraphForgetsIt) {
    Start(64, 64, 32);
    const HANDLE_ID depth = ScreenGraphCreate(16, 16, 0);
    const HANDLE_ID other = ScreenGraphCreate(16, 16, 0);
    GraphicsStateGet().userDepthGraph = depth;
    EXPECT_EQ(GraphDelete(other), 0);
    EXPECT_EQ(GraphicsStateGet().userDepthGraph, depth);
    EXPECT_EQ(GraphDelete(depth), 0);
    EXPECT_EQ(GraphicsStateGet().userDepthGraph, 0);
}

TEST_F(GraphRecordTest, DeviceLostMarkedGraphsGoAndWhiteGraphComesBack) {
    Start(64, 64, 32);
    // The white graph is made once and reused, so a second call returns the same handle.
    const HANDLE_ID white = WhiteGraphGet();
    ASSERT_GT(white, 0);
    EXPECT_EQ(WhiteGraphGet(), white);
    const GRAPH_RECORD* r = GraphRecordGet(white, 0);
    EXPECT_EQ(r->width, 8);
    EXPECT_EQ(Pixel(r->image, 7, 7) & 0xFFFFFF, 0xFFFFFFu);
    const HANDLE_ID other = GraphCreateBlank(8, 8, 1);
    // The white graph is removed by the device lost run while a plain graph stays, and a new white
    // graph with a different handle is made on the next request.
    EXPECT_EQ(GraphDeviceLostDeleteRun(), 0);
    EXPECT_FALSE(GraphHandleIsValid(white));
    EXPECT_TRUE(GraphHandleIsValid(other));
    const HANDLE_ID again = WhiteGraphGet();
    EXPECT_GT(again, 0);
    EXPECT_NE(again, white);
    // A handle that names no graph cannot be marked.
    EXPECT_EQ(GraphDeviceLostDeleteSet(-5, 1), -1);
}

TEST_F(GraphRecordTest, DumpNamesNoFileForAnImageGraph) {
    Start(64, 64, 32);
    const HANDLE_ID h = GraphCreateBlank(8, 4, 1);
    GRAPH_RECORD* r = GraphRecordGet(h, 0);
    EXPECT_EQ(r->source, nullptr);
    // A graph with no source is dumped without a file name and the callback returns 0.
    EXPECT_EQ(GraphHandleDumpCallback(&r->header), 0);
}

class GraphDeriveTest : public GfxTest::GraphicsFixture {
protected:
    // Over the real file system, where the log is written.
    void SetUp() override {
        previous_ = Platform::Installed();
        // The native services are installed before Start, and TearDown restores the previous
        // services only after the fixture and the folder are done.
        Platform::Install(Platform::NativeServices());
        ASSERT_TRUE(folder_.Enter("graph_derive_"));
    }
    void TearDown() override {
        // The graphics fixture is shut down first, so nothing is left writing into the folder when
        // it is left.
        GfxTest::GraphicsFixture::TearDown();
        folder_.Leave();
        Platform::Install(previous_);
    }
    Platform::Services previous_{};
    TestSupport::LayerFolder folder_;
};

// A restore source that cannot be kept logs the line of its own kind (a path, a file image or
// an image), also when the source's header is what cannot be had.
TEST_F(GraphDeriveTest, SourceWithoutMemoryLogsTheLineOfItsKind) {
    Start(64, 64, 32);
    const HANDLE_ID graph = GraphCreateBlank(8, 8, 1);
    ASSERT_GT(graph, 0);
    const std::string kPath = "転送する画像ファイルのファイル名を保存するメモリ領域の確保に失敗しました";
    const std::string kFile = "転送する画像データを保存するメモリ領域の確保に失敗しました";
    const std::string kImage = "転送する基本イメージを保存するメモリ領域の確保に失敗しました";
    // Only the first three bytes are set; the size passed is the whole 16-byte array.
    const uint8_t bytes[16] = {1, 2, 3};
    BASEIMAGE image{};
    const struct {
        const char16_t* path;
        const void* fileImage;
        const BASEIMAGE* image;
        const std::string& line;
    } cases[3] = {{u"Data/picture.png", nullptr, nullptr, kPath},
                  {nullptr, bytes, nullptr, kFile},
                  {nullptr, nullptr, &image, kImage}};
    const std::string* lines[] = {&kPath, &kFile, &kImage};
    for (size_t k = 0; k < 3; ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.line);
        {
            // The filled heap makes the allocations inside GraphSourceSet fail; the inner braces
            // end it before the log is read.
            TestSupport::LayerHeapFilled full;
            EXPECT_EQ(GraphSourceSet(nullptr, graph, c.path, c.fileImage, int(sizeof bytes), nullptr, 0, c.image,
                                     nullptr, 0, 0, 0, -1, nullptr),
                      -1);
        }
        // The lines of the cases so far, once each.
        const std::string log = folder_.ReadLog();
        // The log accumulates across cases, so after case k each line up to k appears exactly once
        // and the later ones not yet.
        for (size_t j = 0; j < 3; ++j)
            EXPECT_EQ(TestSupport::LogLineCount(log, *lines[j]), j <= k ? 1 : 0) << *lines[j];
    }
}

}  // namespace
