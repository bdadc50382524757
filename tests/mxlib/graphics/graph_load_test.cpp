#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "dxt_picture.h"
#include "graphics_fixture.h"
#include "mxlib/file/file_access.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_transfer.h"
#include "platform/services.h"
#include "support/refusing_pages.h"
#include "support/temp_folder.h"

namespace {

using namespace MxLib;
using GfxTest::GraphicsFixture;

// An 8-bit RGBA PNG built with zlib; pixel (x, y) is the colour of the pattern below.
uint32_t LoadPattern(int x, int y) {
    return (uint32_t(x * 9 & 255) << 16) | (uint32_t(y * 21 & 255) << 8) | uint32_t((x + y) * 5 & 255);
}

std::string PngChunk(const char* type, const std::string& data) {
    std::string out;
    const uint32_t n = uint32_t(data.size());
    out += char(n >> 24), out += char(n >> 16), out += char(n >> 8), out += char(n);
    const std::string body = std::string(type, 4) + data;
    out += body;
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
    out += char(crc >> 24), out += char(crc >> 16), out += char(crc >> 8), out += char(crc);
    return out;
}

std::string PngMake(int w, int h) {
    std::string raw;
    for (int y = 0; y < h; ++y) {
        raw += '\0';
        for (int x = 0; x < w; ++x) {
            const uint32_t c = LoadPattern(x, y);
            raw += char(c >> 16), raw += char(c >> 8), raw += char(c), raw += char(255);
        }
    }
    std::vector<Bytef> packed(compressBound(uLong(raw.size())));
    uLongf packedSize = uLongf(packed.size());
    compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    std::string ihdr;
    for (int v : {w, h}) ihdr += char(v >> 24), ihdr += char(v >> 16), ihdr += char(v >> 8), ihdr += char(v);
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) +
           PngChunk("IDAT", std::string(reinterpret_cast<char*>(packed.data()), packedSize)) + PngChunk("IEND", "");
}

// Graphics started over the real file system.
class GraphLoadTest : public GraphicsFixture {
protected:
    void SetUp() override {
        previous_ = Platform::Installed();
        Platform::Install(Platform::NativeServices());
        FileAccessFuncsSet(nullptr);
        Start(64, 64, 32);
    }
    void TearDown() override {
        GraphicsFixture::TearDown();
        FileAccessTerm();
        FileAccessFuncsSet(nullptr);
        Platform::Install(previous_);
    }
    Platform::Services previous_{};
};

TEST_F(GraphLoadTest, FileImageInMemoryBecomesAGraphWithItsColours) {
    const std::string png = PngMake(13, 7);
    const HANDLE_ID h = GraphCreateFromFileImage(png.data(), int(png.size()), nullptr, 0, 1, 0);
    ASSERT_GT(h, 0);
    const GRAPH_RECORD* r = GraphRecordGet(h, 0);
    EXPECT_EQ(r->width, 13);
    EXPECT_EQ(r->height, 7);
    EXPECT_EQ(r->orig->desc[kDescAlpha], 1);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x) ASSERT_EQ(Pixel(r->image, x, y) & 0xFFFFFF, LoadPattern(x, y)) << x << "," << y;
    ASSERT_NE(r->source, nullptr);
    EXPECT_NE(r->source->fileImage, nullptr);
    // Mirrored load: column x shows column 12 - x.
    const HANDLE_ID m = GraphCreateFromFileImage(png.data(), int(png.size()), nullptr, 0, 1, 1);
    ASSERT_GT(m, 0);
    EXPECT_EQ(Pixel(GraphRecordGet(m, 0)->image, 0, 3) & 0xFFFFFF, LoadPattern(12, 3));
}

// A DXT picture loads in software mode, and goes into a graph made without it: its blocks are
// expanded on the way into the graph, and it draws with the colours of its blocks, the padding
// of its edge blocks left out.
TEST_F(GraphLoadTest, ADxtPictureDrawsInSoftwareMode) {
    EXPECT_EQ(GfxTest::DxtPictureDrawsCheck([](int x, int y) { return ScreenPixel(x, y); }), "");
}

// A DDS picture of plain levels whose smallest lie below 8 bytes (4 x 4, 2 x 2 and 1 x 1 pixels of
// 4 bytes: 84 bytes) is held in a block its image's size counts: the copy a graph keeps of it
// stays inside, and the graph made again from it has the first level's pixels.
TEST_F(GraphLoadTest, AGraphFromPlainDdsLevelsIsMadeAgainFromItsCopy) {
    std::string dds(128, '\0');
    auto put32 = [&dds](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) dds[at + size_t(i)] = char(v >> (8 * i));
    };
    std::memcpy(dds.data(), "DDS ", 4);
    put32(4, 124);
    put32(8, 0x2100F);  // caps, height, width, pitch, pixel format, level count
    put32(12, 4);
    put32(16, 4);
    put32(20, 16);
    put32(28, 3);
    put32(76, 32);
    put32(80, 0x41);  // RGB with alpha
    put32(88, 32);
    put32(92, 0xFF0000), put32(96, 0xFF00), put32(100, 0xFF), put32(104, 0xFF000000u);
    put32(108, 0x401008);  // complex, texture, levels
    for (int level = 0, side = 4; level < 3; ++level, side /= 2)
        for (int i = 0; i < side * side; ++i) {
            const uint32_t pixel = level == 0 ? 0xFF000000u | uint32_t(i * 0x0F0B07) : 0xFF808080u;
            for (int b = 0; b < 4; ++b) dds += char(pixel >> (8 * b));
        }
    BASEIMAGE image{};
    MEM_STREAM* stream = MemStreamOpen(dds.data(), uint32_t(dds.size()));
    DATA_STREAM data = MemDataStream(stream);
    const int loaded = DdsImageLoad(&data, &image, 0);
    MemStreamClose(DATA_STREAM_HANDLE(stream));
    ASSERT_EQ(loaded, 0);
    ASSERT_EQ(image.mipMapCount, 3);
    const HANDLE_ID graph = GraphCreateFromBaseImage(&image);
    BaseImageRelease(&image);
    ASSERT_GT(graph, 0);
    GraphFill(graph, 9, 9, 9, 255, nullptr);
    EXPECT_EQ(GraphsRestore(), 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(Pixel(GraphRecordGet(graph, 0)->image, i % 4, i / 4) & 0xFFFFFF, uint32_t(i * 0x0F0B07) & 0xFFFFFF)
            << i;
    GraphDelete(graph);
}

// A graph made from a DXT image keeps a copy of it to be made again from: the copy holds every
// block, the edge blocks that reach past the picture's 10 x 6 pixels too, and the graph made
// again from it has the picture's colours.
TEST_F(GraphLoadTest, AGraphFromADxtImageIsMadeAgainFromAllItsBlocks) {
    const std::string dds = GfxTest::DxtPictureDds();
    BASEIMAGE image{};
    MEM_STREAM* stream = MemStreamOpen(dds.data(), uint32_t(dds.size()));
    DATA_STREAM data = MemDataStream(stream);
    const int loaded = DdsImageLoad(&data, &image, 0);
    MemStreamClose(DATA_STREAM_HANDLE(stream));
    ASSERT_EQ(loaded, 0);
    const HANDLE_ID graph = GraphCreateFromBaseImage(&image);
    BaseImageRelease(&image);
    ASSERT_GT(graph, 0);
    const GRAPH_SOURCE* source = GraphRecordGet(graph, 0)->source;
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source->image, nullptr);
    EXPECT_EQ(BaseImageDataSize(source->image), 3 * 2 * 8) << "three blocks by two, 8 bytes each";
    GraphFill(graph, 9, 9, 9, 255, nullptr);
    EXPECT_EQ(GraphsRestore(), 0);
    int wrong = 0;
    for (int y = 0; y < GfxTest::kDxtPictureHeight; ++y)
        for (int x = 0; x < GfxTest::kDxtPictureWidth; ++x)
            wrong += (Pixel(GraphRecordGet(graph, 0)->image, x, y) & 0xFFFFFF) != GfxTest::DxtPictureRgb(x, y);
    EXPECT_EQ(wrong, 0);
    GraphDelete(graph);
}

TEST_F(GraphLoadTest, DamagedOrMissingFilesLeaveNoHandle) {
    const std::string png = PngMake(8, 8);
    const int before = GraphCount();
    for (size_t cut : {size_t(0), size_t(8), size_t(30), png.size() / 2}) {
        std::string damaged = png.substr(0, cut);
        damaged.resize(std::max<size_t>(damaged.size(), 1));
        EXPECT_EQ(GraphCreateFromFileImage(damaged.data(), int(damaged.size()), nullptr, 0, 1, 0), -1) << cut;
    }
    EXPECT_EQ(GraphLoadWide(u"no_such_picture_here.png", 1, 0, 0), -1);
    EXPECT_EQ(GraphLoad("no_such_picture_here.png", 1), -1);
    EXPECT_EQ(GraphCount(), before);
}

// A picture whose file image cannot be kept for a later restore (no memory for the copy) is
// still loaded, whole or divided, only without a restore source.
TEST_F(GraphLoadTest, LoadWhoseRestoreSourceCannotBeKeptStillGivesTheGraph) {
    // A small picture in a file image far larger than any other memory the load takes.
    constexpr size_t kPadding = 40u << 20;
    std::string file = PngMake(16, 8);
    file.append(kPadding, '\0');
    TestSupport::PagesRefusingLarge pages(*Platform::NativeServices().pages, kPadding);
    Platform::Services services = Platform::NativeServices();
    services.pages = &pages;
    Platform::Install(services);
    const HANDLE_ID h = GraphCreateFromFileImage(file.data(), int(file.size()), nullptr, 0, 1, 0);
    std::vector<HANDLE_ID> cells(2, 0);
    const int divided =
        DivGraphCreateFromFileImage(file.data(), int(file.size()), 2, 2, 1, 8, 8, cells.data(), nullptr, 0, 1, 0);
    Platform::Install(Platform::NativeServices());
    ASSERT_GT(h, 0);
    const GRAPH_RECORD* r = GraphRecordGet(h, 0);
    EXPECT_EQ(r->source, nullptr);
    EXPECT_EQ(Pixel(r->image, 15, 7) & 0xFFFFFF, LoadPattern(15, 7));
    ASSERT_EQ(divided, 0);
    for (int i = 0; i < 2; ++i) {
        const GRAPH_RECORD* cell = GraphRecordGet(cells[size_t(i)], 0);
        ASSERT_NE(cell, nullptr) << i;
        EXPECT_EQ(cell->source, nullptr) << i;
        EXPECT_EQ(Pixel(cell->image, 3, 5) & 0xFFFFFF, LoadPattern(8 * i + 3, 5)) << i;
    }
}

TEST_F(GraphLoadTest, LoadFromAFileAndReloadOfAnotherSizeIsRefused) {
    const std::string folder = TestSupport::MakeTempFolder("graph_load_");
    ASSERT_FALSE(folder.empty());
    const std::string path = folder + "/pic.png", other = folder + "/other.png";
    ASSERT_TRUE(TestSupport::WriteWholeFile(path, PngMake(10, 6)));
    ASSERT_TRUE(TestSupport::WriteWholeFile(other, PngMake(11, 6)));
    const HANDLE_ID h = GraphLoad(path.c_str(), 1);
    ASSERT_GT(h, 0);
    EXPECT_EQ(GraphRecordGet(h, 0)->width, 10);
    ASSERT_NE(GraphRecordGet(h, 0)->source->path, nullptr);
    GraphFill(h, 1, 2, 3, 255, nullptr);
    EXPECT_EQ(GraphReload(other.c_str(), h, 0), -1);
    EXPECT_EQ(Pixel(GraphRecordGet(h, 0)->image, 4, 4) & 0xFFFFFF, 0x010203u);
    EXPECT_EQ(GraphReload(path.c_str(), h, 0), 0);
    EXPECT_EQ(Pixel(GraphRecordGet(h, 0)->image, 4, 4) & 0xFFFFFF, LoadPattern(4, 4));
    // The restore pass refills from the file the graph came from.
    GraphFill(h, 9, 9, 9, 255, nullptr);
    EXPECT_EQ(GraphsRestore(), 0);
    EXPECT_EQ(Pixel(GraphRecordGet(h, 0)->image, 9, 5) & 0xFFFFFF, LoadPattern(9, 5));
    TestSupport::RemoveTree(folder);
}

// A narrow path too long for the stack buffer is converted in the layer's memory; without that
// memory the load, the blend load and the reload fail with -1, adding no handle and leaving the
// reloaded graph as it was. With memory the same path loads.
TEST_F(GraphLoadTest, LongNarrowPathWithoutMemoryForItsConversionFailsTheStep) {
    const std::string folder = TestSupport::MakeTempFolder("graph_load_long_");
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(TestSupport::WriteWholeFile(folder + "/pic.png", PngMake(6, 5)));
    std::string path = folder;
    while (path.size() < 2200) path += "/.";
    path += "/pic.png";
    const HANDLE_ID kept = GraphLoad((folder + "/pic.png").c_str(), 1);
    ASSERT_GT(kept, 0);
    GraphFill(kept, 1, 2, 3, 255, nullptr);
    const int before = GraphCount();
    HANDLE_ID loaded, blend;
    int reloaded;
    {
        TestSupport::LayerHeapFilled full(4096);
        loaded = GraphLoad(path.c_str(), 1);
        blend = BlendGraphLoad(path.c_str());
        reloaded = GraphReload(path.c_str(), kept, 0);
    }
    EXPECT_EQ(loaded, -1);
    EXPECT_EQ(blend, -1);
    EXPECT_EQ(reloaded, -1);
    EXPECT_EQ(GraphCount(), before);
    EXPECT_EQ(Pixel(GraphRecordGet(kept, 0)->image, 2, 2) & 0xFFFFFF, 0x010203u);
    const HANDLE_ID h = GraphLoad(path.c_str(), 1);
    ASSERT_GT(h, 0);
    EXPECT_EQ(Pixel(GraphRecordGet(h, 0)->image, 5, 4) & 0xFFFFFF, LoadPattern(5, 4));
    EXPECT_EQ(GraphReload(path.c_str(), kept, 0), 0);
    EXPECT_EQ(Pixel(GraphRecordGet(kept, 0)->image, 2, 2) & 0xFFFFFF, LoadPattern(2, 2));
    TestSupport::RemoveTree(folder);
}

TEST_F(GraphLoadTest, DividedImageCellsInOrderAndMirrored) {
    const std::string png = PngMake(128, 64);
    std::vector<HANDLE_ID> cells(128, 0);
    ASSERT_EQ(DivGraphCreateFromFileImage(png.data(), int(png.size()), 128, 16, 8, 8, 8, cells.data(), nullptr, 0, 1, 0),
              0);
    for (int i : {0, 1, 17, 127}) {
        const GRAPH_RECORD* r = GraphRecordGet(cells[size_t(i)], 0);
        ASSERT_NE(r, nullptr) << i;
        EXPECT_EQ(r->useX, 8 * (i % 16));
        EXPECT_EQ(r->useY, 8 * (i / 16));
        EXPECT_EQ(Pixel(r->image, 1, 2) & 0xFFFFFF, LoadPattern(8 * (i % 16) + 1, 8 * (i / 16) + 2));
    }
    // Only the cells remain; the last one frees the shared image.
    EXPECT_EQ(GraphCount(), 128);
    GRAPH_ORIG* orig = GraphRecordGet(cells[0], 0)->orig;
    EXPECT_EQ(orig->refCount, 128);
    for (int i = 0; i < 127; ++i) GraphDelete(cells[size_t(i)]);
    EXPECT_EQ(orig->refCount, 1);
    GraphDelete(cells[127]);
    EXPECT_EQ(GraphCount(), 0);
    std::vector<HANDLE_ID> mirrored(16, 0);
    ASSERT_EQ(DivGraphCreateFromFileImage(png.data(), int(png.size()), 16, 16, 1, 8, 8, mirrored.data(), nullptr, 0, 1, 1),
              0);
    EXPECT_EQ(GraphRecordGet(mirrored[0], 0)->useX, 120);
}

TEST_F(GraphLoadTest, DivisionErrorsDeleteEveryCell) {
    const std::string png = PngMake(32, 16);
    std::vector<HANDLE_ID> cells(9, 0);
    EXPECT_EQ(DivGraphCreateFromFileImage(png.data(), int(png.size()), 9, 4, 2, 8, 8, cells.data(), nullptr, 0, 1, 0), -1);
    cells.resize(8);
    EXPECT_EQ(DivGraphCreateFromFileImage(png.data(), int(png.size()), 8, 4, 2, 16, 16, cells.data(), nullptr, 0, 1, 0),
              -1);
    for (HANDLE_ID h : cells) EXPECT_EQ(h, -1);
    EXPECT_EQ(GraphCount(), 0);
    EXPECT_EQ(DivGraphCreateFromFileImage(png.data(), int(png.size()), 0, 4, 2, 8, 8, cells.data(), nullptr, 0, 1, 0), -1);
}

TEST_F(GraphLoadTest, DrawScreenCopyAndLockAgree) {
    const std::string png = PngMake(16, 16);
    const HANDLE_ID pic = GraphCreateFromFileImage(png.data(), int(png.size()), nullptr, 0, 1, 0);
    ASSERT_EQ(GraphDraw(4, 4, pic, 0), 0);
    const HANDLE_ID copy = GraphCreateBlank(6, 5, 1);
    EXPECT_EQ(DrawScreenToGraphCopy(10, 10, 16, 15, copy), 0);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{5, 4}, std::pair{2, 3}})
        EXPECT_EQ(Pixel(GraphRecordGet(copy, 0)->image, x, y) & 0xFFFFFF, ScreenPixel(10 + x, 10 + y) & 0xFFFFFF);
    EXPECT_NE(ScreenPixel(10, 10), ScreenPixel(12, 13));
    EXPECT_EQ(DrawScreenToGraphCopy(10, 10, 17, 15, copy), -1);
}

}  // namespace

namespace {

// A glyph sheet built in memory may leave the fourth byte of its XRGB8 pixels 0: magenta still
// counts as the transparent colour once it is in a graph.
TEST_F(GraphLoadTest, MagentaOfAnImageWithAZeroFourthByteIsTransparent) {
    Start(16, 16, 32);
    int r = 0, g = 0, b = 0;
    ASSERT_EQ(TransparentColorGet(&r, &g, &b), 0);
    TransparentColorSet(255, 0, 255);
    BASEIMAGE image{};
    ASSERT_EQ(BaseImageCreateXrgb8(2, 1, &image), 0);
    auto* p = static_cast<uint32_t*>(image.pixels);
    p[0] = 0x00FF00FF;
    p[1] = 0x00123456;
    const HANDLE_ID graph = GraphCreateFromBaseImage(&image);
    BaseImageRelease(&image);
    TransparentColorSet(r, g, b);
    MemImgClear(&Screen(), nullptr, 0x00010203);
    ASSERT_EQ(GraphDraw(0, 0, graph, 1), 0);
    EXPECT_EQ(ScreenPixel(0, 0) & 0xFFFFFF, 0x010203u);
    EXPECT_EQ(ScreenPixel(1, 0) & 0xFFFFFF, 0x123456u);
    // Without transparency the magenta pixel is drawn.
    ASSERT_EQ(GraphDraw(0, 0, graph, 0), 0);
    EXPECT_EQ(ScreenPixel(0, 0) & 0xFFFFFF, 0xFF00FFu);
}

// An image kept as palette indices is keyed by index: the first palette entry of the
// transparent colour is left out of a transparent draw (a later entry of the same colour is
// drawn), and without such an entry, entry 0 is.
TEST_F(GraphLoadTest, APaletteImageIsKeyedByItsFirstEntryOfTheTransparentColour) {
    struct Case {
        int bits;
        uint32_t palette[4];
        int keyed;  // the pixel left out (pixel i has index i)
    };
    const Case cases[] = {
        {32, {0xFF0000, 0x123456, 0x000000, 0x000000}, 2},
        {32, {0xFF0000, 0x123456, 0x00FF00, 0x0000FF}, 0},
        {16, {0xFF0000, 0x000000, 0x00FF00, 0x000000}, 1},
        {16, {0x0000FF, 0xFF0000, 0x00FF00, 0xFFFFFF}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        SCOPED_TRACE(c.keyed);
        Start(8, 8, c.bits);
        BASEIMAGE image{};
        ASSERT_EQ(BaseImageCreatePal8(4, 1, &image, 0), 0);
        // The entries after the four used are white.
        for (int i = 0; i < 256; ++i) {
            const uint32_t rgb = i < 4 ? c.palette[i] : 0xFFFFFFu;
            COLOR_PALETTE_ENTRY& e = image.colorFormat.palette[i];
            e.red = uint8_t(rgb >> 16), e.green = uint8_t(rgb >> 8), e.blue = uint8_t(rgb);
        }
        for (int i = 0; i < 4; ++i) static_cast<uint8_t*>(image.pixels)[i] = uint8_t(i);
        const HANDLE_ID graph = GraphCreateFromBaseImage(&image);
        BaseImageRelease(&image);
        ASSERT_GT(graph, 0);
        ASSERT_EQ(GraphRecordGet(graph, 0)->orig->image.store->paletteFlag, 1);
        const uint32_t ground = c.bits == 32 ? 0x010203u : 0x0861u;
        MemImgClear(&Screen(), nullptr, ground);
        ASSERT_EQ(GraphDraw(0, 0, graph, 1), 0);
        for (int x = 0; x < 4; ++x) EXPECT_EQ(ScreenPixel(x, 0) == ground, x == c.keyed) << x;
    }
}

}  // namespace
