/*
 * Tests the Direct3D 11 texture back end on a real device: colour conversion to full brightness,
 * reading one locked pixel of any format, the full-brightness volume and its failure logging,
 * failing conversion buffers, and uploads into piece textures (plain, mip levels, cube faces,
 * block-compressed levels, converted levels, and from a loader thread). D3D11TextureTest opens a
 * 64 x 48 window and starts the back end before each test, and its Level helper reads one level
 * back through the back end's own read-back map. HardwareOrig builds the graph descriptions the
 * uploads take. The create hook, call hook and heap growth callback are process-wide, so each test
 * that sets one puts it back before it checks its results.
 */
#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mxlib/core/async_load.h"
#include "mxlib/core/heap.h"
#include "mxlib/core/memory.h"
#include "mxlib/core/thread.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/image/base_image.h"
#include "mxlib/image/convert_blit.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_fixture.h"
// The back end's own headers follow the fixture's.
#include "mxlib/graphics/d3d11/d3d11_texture.h"
#include "support/log_lines.h"

namespace d3d11_texture_test {

using namespace MxLib;

// Each case is traced by input: black and greys become white; {100, 50, 0} keeps its hue with red
// raised to 255 and green to 127; {400, 0, 0}, above the byte range, still gives pure red.
TEST(D3D11MaxBrightnessTest, HueAndSaturationAtFullBrightness) {
    struct Case {
        int r, g, b;
        int outR, outG, outB;
    };
    const Case cases[] = {
        {0, 0, 0, 255, 255, 255},     {100, 100, 100, 255, 255, 255}, {255, 0, 0, 255, 0, 0},
        {100, 50, 0, 255, 127, 0},    {0, 50, 100, 0, 127, 255},      {400, 0, 0, 255, 0, 0},
        {50, 100, 50, 128, 255, 128}, {200, 100, 100, 255, 128, 128},
    };
    for (const Case& c : cases) {
        // Started at 1 rather than 0, so a channel the conversion never writes cannot pass a case
        // that expects 0.
        unsigned char r = 1, g = 1, b = 1;
        RgbToMaxBrightnessRgb(c.r, c.g, c.b, &r, &g, &b);
        EXPECT_EQ(int(r), c.outR) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(int(g), c.outG) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(int(b), c.outB) << c.r << "," << c.g << "," << c.b;
    }
}

// The colour of a locked pixel, whatever the screen's format; an 8-bit one reads its value.
TEST(D3D11PixelReadTest, EveryFormatGivesItsColour) {
    struct Case {
        DXGI_FORMAT format;
        std::vector<uint8_t> bytes;
        uint32_t expect;
    };
    // IEEE half-precision bit patterns of 1.0 and 0.5; 0xBC00 below is -1.0.
    const uint16_t halfOne = 0x3C00, halfHalf = 0x3800;
    // Splits a half into its two bytes, low byte first, as a little-endian texel keeps it.
    auto half = [](uint16_t h) { return std::vector<uint8_t>{uint8_t(h), uint8_t(h >> 8)}; };
    std::vector<uint8_t> fourHalves;
    // Red 0.5, green 1, blue -1, alpha 1: the expected 0xFF7FFF00 shows 0.5 read as 0x7F and -1
    // clamped to 0.
    for (uint16_t h : {halfHalf, halfOne, uint16_t(0xBC00), halfOne})
        fourHalves.push_back(uint8_t(h)), fourHalves.push_back(uint8_t(h >> 8));
    // Every expected colour has alpha 0xFF. One- and two-channel formats fill their missing
    // channels with 0xFF. The B5G6R5 bytes form the word 0xF800, a full red field.
    const Case cases[] = {
        {DXGI_FORMAT_R8G8B8A8_UNORM, {0x11, 0x22, 0x33, 0x44}, 0xFF112233u},
        {DXGI_FORMAT_B8G8R8X8_UNORM, {0x11, 0x22, 0x33, 0x44}, 0xFF332211u},
        {DXGI_FORMAT_B5G6R5_UNORM, {0x00, 0xF8}, 0xFFFF0000u},
        {DXGI_FORMAT_R8_UNORM, {0x40}, 0xFF40FFFFu},
        {DXGI_FORMAT_R8G8_UNORM, {0x40, 0x80}, 0xFF4080FFu},
        {DXGI_FORMAT_R16_FLOAT, half(halfHalf), 0xFF7FFFFFu},
        {DXGI_FORMAT_R16G16B16A16_FLOAT, fourHalves, 0xFF7FFF00u},
    };
    for (const Case& c : cases) {
        BASEIMAGE image{};
        // Dereferenced at once: each listed format must have an entry in the back end's format
        // table.
        image.colorFormat = *D3D11Gfx_FormatToColorData(c.format);
        image.width = image.height = 1;
        std::vector<uint8_t> pixel = c.bytes;
        // Zero-padded to 16 bytes, more than the eight of the widest pixel here, so the reader
        // never runs off the vector.
        pixel.resize(16);
        image.pixels = pixel.data();
        EXPECT_EQ(D3D11Gfx_PixelColorRead(image), c.expect) << int(c.format);
    }
}

// Sets only the format index and the hardware, level-count and drawable bytes; every other field
// stays zero. The level count is cut to one byte.
GRAPH_ORIG HardwareOrig(int formatIndex, int mips, int target) {
    GRAPH_ORIG orig{};
    orig.formatIndex = formatIndex;
    orig.desc[kDescHardware] = 1;
    orig.desc[kDescMipLevels] = uint8_t(mips);
    orig.desc[kDescDrawable] = uint8_t(target);
    return orig;
}

class D3D11TextureTest : public TestSupport::D3D11NativeTest {
protected:
    void SetUp() override {
        Open(64, 48);
        // Start runs only when Open neither failed fatally nor skipped the test, as on a machine
        // without a usable device.
        if (!HasFatalFailure() && !IsSkipped()) Start();
    }
    // The texels of one level of a texture, through the back end's read-back.
    static std::vector<uint32_t> Level(ID3D11Texture2D* texture, int mip, int* width = nullptr) {
        BASEIMAGE image{};
        ID3D11Texture2D* staging = nullptr;
        std::vector<uint32_t> out;
        // Slice 0 only. On a failed map the result is empty, which the callers' size and width
        // checks then catch.
        if (D3D11Gfx_TextureReadbackMap(texture, 0, mip, nullptr, &image, &staging) != 0) return out;
        for (int y = 0; y < image.height; ++y) {
            // Rows lie pitch bytes apart; only width words of each are copied, so any padding at a
            // row's end is left out.
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(image.pixels) +
                                                                size_t(y) * size_t(image.pitch));
            out.insert(out.end(), row, row + image.width);
        }
        if (width) *width = image.width;
        // The staging copy is released only after its rows have been copied out.
        D3D11Gfx_TextureReadbackUnmap(staging);
        return out;
    }
};

TEST_F(D3D11TextureTest, TheVolumeIsMadeAtStartUp) {
    // Start must already have built both the volume and its view.
    EXPECT_NE(D3D11GfxStateGet().maxBrightnessVolume, nullptr);
    EXPECT_NE(D3D11GfxStateGet().maxBrightnessVolumeView, nullptr);
}

// Fails shader resource view creation alone with E_OUTOFMEMORY; any other creation goes ahead.
HRESULT FailViews(const char* method) {
    return std::strcmp(method, "CreateShaderResourceView") == 0 ? E_OUTOFMEMORY : S_OK;
}

// The volume's view that cannot be made leaves its line open, as its text has no line end; the
// volume and the view are gone.
TEST_F(D3D11TextureTest, AVolumeWithoutItsViewIsLoggedAndDropped) {
    D3D11GfxState& g = D3D11GfxStateGet();
    // The volume and view made at start-up are dropped first, so the create below has to make both
    // anew.
    D3D11Api_Drop(g.maxBrightnessVolumeView, &D3D11Api_ShaderResourceViewRelease);
    D3D11Api_Drop(g.maxBrightnessVolume, &D3D11Api_Texture3DRelease);
    D3D11ApiCreateHookSet(&FailViews);
    EXPECT_EQ(D3D11Gfx_MaxBrightnessVolumeCreate(), -1);
    // Hook cleared before any check, so a failed expectation cannot leave later creations failing.
    D3D11ApiCreateHookSet(nullptr);
    EXPECT_EQ(g.maxBrightnessVolume, nullptr);
    EXPECT_EQ(g.maxBrightnessVolumeView, nullptr);
    // Only the last log line is compared: the expected message must be the newest line written.
    const std::vector<std::string> lines = TestSupport::LogLines(folder_.ReadLog());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "RGBカラーを輝度を最大にしたRGB値に変換する為のボリュームテクスチャ用シェーダーリソースビューの作成に失敗"
              "しました<no line end>");
    // With the hook gone the create succeeds again, which also leaves the volume in place for the
    // rest of the run.
    EXPECT_EQ(D3D11Gfx_MaxBrightnessVolumeCreate(), 0);
}

// Heap growth callback that always refuses, so only blocks the heap already holds can serve an
// allocation.
int RefuseGrowth(void*, void*, uint32_t) {
    return -1;
}

// A conversion buffer that cannot be had writes one line: the shared buffer's own on the main
// thread, the upload's on a loader thread (which never touches the shared buffer).
TEST_F(D3D11TextureTest, AFailedConversionBufferWritesOneLine) {
    // Expected log lines: the shared buffer's failure, the plain upload's own, and the level
    // upload's own.
    const std::string common =
        "テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_Texture_SetupCommonBuffer]";
    const std::string plain =
        "テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_BltBmpOrBaseImageToGraph3_"
        "NoMipMapBlt]";
    const std::string levels = "テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました";
    // async is passed as the uploads' last argument: 0 for the main thread, 1 for a loader.
    struct Case {
        const char* name;
        bool mips;
        int async;
        const std::string* line;  // the one line written
    };
    const Case cases[] = {
        {"plain, main thread", false, 0, &common},
        {"plain, loader", false, 1, &plain},
        {"levels, main thread", true, 0, &common},
        {"levels, loader", true, 1, &levels},
    };
    // Never uploaded: the buffer is asked for before the image or the texture is read. 2 GB
    // comes from no heap block already there, and the heap may not grow.
    BASEIMAGE image{};
    image.colorFormat = *D3D11Gfx_FormatToColorData(DXGI_FORMAT_R8G8B8A8_UNORM);
    // 16384 x 32767 texels of four bytes is 2,147,418,112 bytes, 65,536 short of 2^31. The level
    // case uses 16384 x 16384.
    image.width = 16384, image.height = 32767;
    const IMAGE_RECT plainRect{0, 0, 16384, 32767}, levelRect{0, 0, 16384, 16384};
    const COLOR_FORMAT* rgba = D3D11Gfx_FormatToColorData(DXGI_FORMAT_R8G8B8A8_UNORM);
    // Format index 9 with RGBA data throughout; the level description asks for two levels, the
    // plain one for one.
    const GRAPH_ORIG plainOrig = HardwareOrig(9, 1, 0), levelOrig = HardwareOrig(9, 2, 0);
    TAGGED_HEAP* heap = MemLargeHeap();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The common buffer is freed first, so each case has to allocate it instead of reusing one
        // kept from an earlier case.
        D3D11Gfx_TextureCommonBufferFree();
        // The log is read before and after, and only the difference is counted, so lines from
        // earlier cases do not count.
        const std::string before = folder_.ReadLog();
        // The callback is swapped only around the call and put back at once, so later cases and
        // tests can grow the heap.
        const HeapAllocCallback grow = heap->AllocCallback;
        heap->AllocCallback = &RefuseGrowth;
        const int result =
            c.mips ? D3D11Gfx_ImageToTextureMipBlt(&levelOrig, &levelRect, &levelRect, nullptr, 16384, 16384, &image,
                                                   nullptr, rgba, 0, 0, c.async)
                   : Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(&plainOrig, &plainRect, &plainRect, nullptr,
                                                                          16384, 32767, 16384, 32767, &image, nullptr,
                                                                          rgba, 0, 0, c.async);
        heap->AllocCallback = grow;
        EXPECT_EQ(result, -1);
        const std::string after = folder_.ReadLog();
        // Exactly one new copy of the case's expected line, and none of the other two.
        for (const std::string* line : {&common, &plain, &levels})
            EXPECT_EQ(TestSupport::LogLineCount(after, *line) - TestSupport::LogLineCount(before, *line),
                      line == c.line ? 1 : 0)
                << *line << "\n" << after.substr(before.size());
    }
}

TEST_F(D3D11TextureTest, AnUploadedPieceReadsBackWithItsEdgeRepeated) {
    // An ARGB image of 100 x 100 into a 128 x 128 piece texture of the alpha 32-bit kind.
    const GRAPH_ORIG orig = HardwareOrig(9, 1, 0);
    D3D11GraphTexture piece{};
    // 128 x 128 piece for a 100 x 100 image, leaving room for the repeated edge.
    ASSERT_EQ(D3D11Gfx_PieceTextureCreate(&orig, &piece, 128, 128), 0);
    BASEIMAGE image{};
    ASSERT_GE(BaseImageCreateArgb8(100, 100, &image), 0);
    // ARGB texel: alpha 2x + 1, red x, green y, blue (x + y) & 0xFF, so every read texel shows
    // where it came from.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            static_cast<uint32_t*>(image.pixels)[y * image.pitch / 4 + x] =
                uint32_t(x * 2 + 1) << 24 | uint32_t(x) << 16 | uint32_t(y) << 8 | uint32_t((x + y) & 0xFF);
    const IMAGE_RECT rect{0, 0, 100, 100};
    const COLOR_FORMAT* rgba = D3D11Gfx_FormatToColorData(DXGI_FORMAT_R8G8B8A8_UNORM);
    // The texture is 128 x 128 and the image 100 x 100; the last arguments are the RGBA layout and
    // async 0.
    ASSERT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(&orig, &rect, &rect, piece.texture, 128, 128, 100,
                                                                   100, &image, nullptr, rgba, 0, 0, 0),
              0);
    int width = 0;
    const std::vector<uint32_t> got = Level(piece.texture, 0, &width);
    ASSERT_EQ(width, 128);
    // RGBA bytes as a word: alpha, blue, green, red from the top.
    auto rgbaOf = [](int x, int y) {
        // At x = 51, y = 37: alpha 103, blue 88, green 37, red 51.
        return uint32_t(x * 2 + 1) << 24 | uint32_t((x + y) & 0xFF) << 16 | uint32_t(y) << 8 | uint32_t(x);
    };
    for (int y : {0, 37, 99})
        for (int x : {0, 51, 99}) EXPECT_EQ(got[size_t(y * 128 + x)], rgbaOf(x, y)) << x << ", " << y;
    // Column 100 repeats column 99, row 100 repeats row 99, and the corner repeats texel (99, 99).
    for (int y : {0, 64, 99}) EXPECT_EQ(got[size_t(y * 128 + 100)], rgbaOf(99, y)) << "column 100, row " << y;
    for (int x : {0, 64, 99}) EXPECT_EQ(got[size_t(100 * 128 + x)], rgbaOf(x, 99)) << "row 100, column " << x;
    EXPECT_EQ(got[size_t(100 * 128 + 100)], rgbaOf(99, 99));
    // Texel (101, 101) is still zero: the repeat covers only one texel beyond the image.
    EXPECT_EQ(got[size_t(101 * 128 + 101)], 0u);  // nothing beyond the repeated edge

    // A part of the image into the middle: only that rectangle changes.
    const IMAGE_RECT part{10, 20, 14, 22}, at{50, 60, 54, 62};
    ASSERT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(&orig, &part, &at, piece.texture, 128, 128, 100, 100,
                                                                   &image, nullptr, rgba, 0, 0, 0),
              0);
    const std::vector<uint32_t> again = Level(piece.texture, 0);
    // (50, 60) receives image texel (10, 20), and (53, 61) receives (13, 21).
    EXPECT_EQ(again[size_t(60 * 128 + 50)], rgbaOf(10, 20));
    EXPECT_EQ(again[size_t(61 * 128 + 53)], rgbaOf(13, 21));
    // Row 62 lies outside the 60-62 destination, so it keeps the first upload's texel (50, 62).
    EXPECT_EQ(again[size_t(62 * 128 + 50)], rgbaOf(50, 62));
    BaseImageRelease(&image);
    EXPECT_EQ(D3D11Gfx_PieceTextureRelease(&orig, &piece), 0);
    // Release must also clear the piece's texture pointer.
    EXPECT_EQ(piece.texture, nullptr);
}

TEST_F(D3D11TextureTest, MipLevelsAreHalvedFromTheLevelAbove) {
    // Three levels with the drawable flag, so the piece gets one render target per level, as the
    // checks on targets[2] require.
    const GRAPH_ORIG orig = HardwareOrig(9, 3, 1);
    D3D11GraphTexture piece{};
    ASSERT_EQ(D3D11Gfx_PieceTextureCreate(&orig, &piece, 8, 8), 0);
    ASSERT_NE(piece.targets, nullptr);
    ASSERT_NE(piece.targets[2], nullptr);
    // A checker of black and 0x80 grey averages to 0x40 on every smaller level.
    BASEIMAGE image{};
    ASSERT_GE(BaseImageCreateArgb8(8, 8, &image), 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            static_cast<uint32_t*>(image.pixels)[y * image.pitch / 4 + x] = (x + y) & 1 ? 0xFF808080u : 0xFF000000u;
    const IMAGE_RECT rect{0, 0, 8, 8};
    ASSERT_EQ(D3D11Gfx_ImageToTextureMipBlt(&orig, &rect, &rect, piece.texture, 8, 8, &image, nullptr,
                                            D3D11Gfx_FormatToColorData(DXGI_FORMAT_R8G8B8A8_UNORM), 0, 0, 0),
              0);
    struct Case {
        int mip, width;
        uint32_t texel;
    };
    // Level 1 is 4 x 4 and level 2 is 2 x 2. Level 2 averages level 1's uniform 0x40, so it stays
    // 0x40.
    for (const Case& c : {Case{1, 4, 0xFF404040u}, Case{2, 2, 0xFF404040u}}) {
        int width = 0;
        const std::vector<uint32_t> got = Level(piece.texture, c.mip, &width);
        EXPECT_EQ(width, c.width);
        ASSERT_EQ(got.size(), size_t(c.width * c.width));
        for (uint32_t t : got) EXPECT_EQ(t, c.texel) << "level " << c.mip;
    }
    BaseImageRelease(&image);
    D3D11Gfx_PieceTextureRelease(&orig, &piece);
}

TEST_F(D3D11TextureTest, CompressedImagesNeedConversionUnlessTheFormatMatches) {
    // Makes format index 12 a BC1 texture for the cases below.
    D3D11GfxStateGet().textureFormats[12] = DXGI_FORMAT_BC1_UNORM;
    struct Case {
        int formatIndex, hardware, image, alpha;
        int need, alphaNeed;
    };
    const Case cases[] = {
        {12, 1, 1, -1, 0, 0},  // DXT1 into BC1
        {12, 1, 2, 0, 1, 0},   // DXT2 always
        {9, 1, 1, 3, 1, 1},    // into an uncompressed texture
        {12, 0, 1, 1, 1, 1},   // a software graph
    };
    for (const Case& c : cases) {
        GRAPH_ORIG orig = HardwareOrig(c.formatIndex, 1, 0);
        // The case's hardware flag overrides the 1 that HardwareOrig sets.
        orig.desc[kDescHardware] = uint8_t(c.hardware);
        // Both outputs start at -1, so one the check leaves unwritten fails its expectation.
        int need = -1, alphaNeed = -1;
        EXPECT_EQ(D3D11Gfx_ImageConvertNeedCheck(&orig, c.image, &need, c.alpha, &alphaNeed), 0);
        EXPECT_EQ(need, c.need) << c.formatIndex << "/" << c.image;
        EXPECT_EQ(alphaNeed, c.alphaNeed) << c.formatIndex << "/" << c.alpha;
    }
}

// A cube map keeps its six faces as the slices of one texture, each with its own levels: face f's
// level k is subresource f x levels + k, whether the levels are made here or the piece has one.
TEST_F(D3D11TextureTest, CubeFacesGoIntoTheirOwnSlices) {
    constexpr int kEdge = 8;
    // Six faces of one colour each, stacked as the image keeps them.
    BASEIMAGE image{};
    // Six 8 x 8 faces stacked top to bottom in one 8 x 48 image.
    ASSERT_GE(BaseImageCreateArgb8(kEdge, kEdge * 6, &image), 0);
    // Face 2, for example, is 0xFF300002: red 0x30, blue 2.
    auto faceColour = [](int face) { return 0xFF000000u | uint32_t(0x10 * (face + 1)) << 16 | uint32_t(face); };
    for (int y = 0; y < kEdge * 6; ++y)
        for (int x = 0; x < kEdge; ++x)
            static_cast<uint32_t*>(image.pixels)[y * image.pitch / 4 + x] = faceColour(y / kEdge);
    const IMAGE_RECT rect{0, 0, kEdge, kEdge};
    const COLOR_FORMAT* rgba = D3D11Gfx_FormatToColorData(DXGI_FORMAT_R8G8B8A8_UNORM);
    // The read-back word of an ARGB colour stored as RGBA bytes.
    auto texelOf = [](uint32_t argb) { return (argb & 0xFF00FF00u) | (argb >> 16 & 0xFF) | (argb & 0xFF) << 16; };
    struct Case {
        int mips, target;
    };
    // Three levels without and with render targets, both through the level upload, then a single
    // level through the plain upload.
    for (const Case& c : {Case{3, 0}, Case{3, 1}, Case{1, 0}}) {
        GRAPH_ORIG orig = HardwareOrig(9, c.mips, c.target);
        orig.desc[kDescCube] = 1;
        D3D11GraphTexture piece{};
        ASSERT_EQ(D3D11Gfx_PieceTextureCreate(&orig, &piece, kEdge, kEdge), 0) << c.mips << "/" << c.target;
        D3D11_TEXTURE2D_DESC desc{};
        piece.texture->GetDesc(&desc);
        EXPECT_EQ(desc.ArraySize, 6u);
        EXPECT_EQ(desc.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE, UINT(D3D11_RESOURCE_MISC_TEXTURECUBE));
        // Only the level upload makes levels, so the one-level case takes the plain upload.
        const int result = c.mips > 1 ? D3D11Gfx_ImageToTextureMipBlt(&orig, &rect, &rect, piece.texture, kEdge, kEdge,
                                                                      &image, nullptr, rgba, 0, 0, 0)
                                      : Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(
                                            &orig, &rect, &rect, piece.texture, kEdge, kEdge, kEdge, kEdge, &image,
                                            nullptr, rgba, 0, 0, 0);
        ASSERT_EQ(result, 0);
        for (int face = 0; face < 6; ++face)
            for (int mip = 0; mip < c.mips; ++mip) {
                BASEIMAGE level{};
                ID3D11Texture2D* staging = nullptr;
                // Slice face, level mip. Each face has one colour, so each averaged level must
                // keep it.
                ASSERT_EQ(D3D11Gfx_TextureReadbackMap(piece.texture, face, mip, nullptr, &level, &staging), 0);
                // 8, 4 and 2 for levels 0 to 2.
                EXPECT_EQ(level.width, kEdge >> mip);
                for (int y = 0; y < level.height; ++y)
                    for (int x = 0; x < level.width; ++x)
                        EXPECT_EQ(reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(level.pixels) +
                                                                    size_t(y) * size_t(level.pitch))[x],
                                  texelOf(faceColour(face)))
                            << "mips " << c.mips << ", face " << face << ", level " << mip << " at " << x << ", " << y;
                D3D11Gfx_TextureReadbackUnmap(staging);
            }
        EXPECT_EQ(D3D11Gfx_PieceTextureRelease(&orig, &piece), 0);
    }
    BaseImageRelease(&image);
}

// An image that carries its levels goes into the texture level by level as it is. A block-
// compressed image keeps its own level sizes while its texture is rounded up to whole blocks, so a
// level of the texture can hold more blocks than the image's: each level gets the image's own
// blocks of that level, and nothing after the image's last byte is read.
TEST_F(D3D11TextureTest, ImageLevelsGoInAsTheImageKeepsThem) {
    D3D11GfxStateGet().textureFormats[12] = DXGI_FORMAT_BC1_UNORM;
    // Bytes after the image: a read past its end shows as units of this byte.
    constexpr uint8_t kGuard = 0xA5;
    // 512 bytes of 0xA5 follow the image's data.
    constexpr size_t kGuardBytes = 512;
    struct Case {
        bool compressed;  // DXT1 blocks, else 32-bit texels
        int width, height, levels;
        bool cube;
        int textureLevels;  // the image may carry more
    };
    // An 18 x 18 DXT1 image has levels 18, 9, 4, 2 and 1, so 5, 3, 1, 1 and 1 blocks a side. Its
    // 20 x 20 texture has levels 20, 10, 5, 2 and 1, so level 2 has 2 x 2 blocks against the
    // image's 1. Cases with fewer texture levels than image levels make each face's upload skip
    // the face's unused levels.
    const Case cases[] = {
        {true, 18, 18, 5, false, 5}, {true, 102, 102, 7, false, 7}, {true, 18, 10, 5, false, 5},
        {true, 18, 18, 5, true, 5},  {true, 18, 18, 5, true, 3},    {false, 6, 5, 3, false, 3},
        {false, 4, 4, 3, true, 2},
    };
    // Every unit (a block, or a texel) of the image tells its face, level and place.
    auto unitOf = [](int face, int level, int x, int y) {
        // Eight bytes naming the level, face and position; a 32-bit unit keeps only the first
        // four.
        std::array<uint8_t, 8> u{};
        u[0] = uint8_t(0x10 + level), u[1] = uint8_t(0x20 + face), u[2] = uint8_t(x), u[3] = uint8_t(y);
        u[4] = uint8_t(level * 16 + face), u[5] = uint8_t(x * 7 + y), u[6] = 0x3C, u[7] = uint8_t(0xC3 ^ level);
        return u;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.compressed ? "DXT1 " : "plain ") + std::to_string(c.width) + "x" +
                     std::to_string(c.height) + ", " + std::to_string(c.levels) + " levels into " +
                     std::to_string(c.textureLevels) + (c.cube ? ", cube" : ""));
        const int unitBytes = c.compressed ? 8 : 4, unitSide = c.compressed ? 4 : 1;
        // Rounds up to whole units: 18 texels are 5 blocks.
        auto units = [&](int pixels) { return (pixels + unitSide - 1) / unitSide; };
        const int faces = c.cube ? 6 : 1;
        std::vector<uint8_t> data;
        // Each face carries all of the image's levels, sizes halved with integer division and
        // never below 1.
        for (int face = 0; face < faces; ++face)
            for (int level = 0, w = c.width, h = c.height; level < c.levels;
                 ++level, w = std::max(1, w / 2), h = std::max(1, h / 2))
                for (int y = 0; y < units(h); ++y)
                    for (int x = 0; x < units(w); ++x) {
                        const auto u = unitOf(face, level, x, y);
                        data.insert(data.end(), u.begin(), u.begin() + unitBytes);
                    }
        if (c.compressed) {
            // The built data must be exactly as many bytes as the library counts for the same DXT1
            // image.
            ASSERT_EQ(int64_t(data.size()), BaseImageBlockFaceBytes(c.width, c.height, c.levels, 8) * faces);
        }
        data.resize(data.size() + kGuardBytes, kGuard);
        BASEIMAGE image{};
        if (c.compressed) {
            image.colorFormat.formatType = 1;
            image.colorFormat.colorBits = 4;
        } else {
            image.colorFormat = *D3D11Gfx_FormatToColorData(DXGI_FORMAT_R8G8B8A8_UNORM);
            // The plain image's rows are packed with no padding; the compressed image leaves its
            // pitch at zero.
            image.pitch = c.width * 4;
        }
        image.width = c.width, image.height = c.height;
        image.mipMapCount = c.levels;
        // 0 marks an image that is not a cube.
        image.cubeFaces = c.cube ? 6 : 0;
        image.pixels = data.data();

        GRAPH_ORIG orig = HardwareOrig(c.compressed ? 12 : 9, c.textureLevels, 0);
        orig.desc[kDescCube] = uint8_t(c.cube ? 1 : 0);
        // 18 x 10 becomes 20 x 12: the texture covers whole units.
        const int textureWidth = units(c.width) * unitSide, textureHeight = units(c.height) * unitSide;
        D3D11GraphTexture piece{};
        ASSERT_EQ(D3D11Gfx_PieceTextureCreate(&orig, &piece, textureWidth, textureHeight), 0);
        const IMAGE_RECT rect{0, 0, textureWidth, textureHeight};
        ASSERT_EQ(
            D3D11Gfx_ImageToTextureMipBlt(&orig, &rect, &rect, piece.texture, textureWidth, textureHeight, &image,
                                          nullptr, D3D11Gfx_FormatToColorData(DXGI_FORMAT_R8G8B8A8_UNORM), 0, 0, 0),
            0);

        // A staging copy keeps the piece's sizes, levels and slices, but is readable by the CPU
        // and bound to nothing.
        D3D11_TEXTURE2D_DESC desc;
        D3D11Api_Texture2DGetDesc(piece.texture, &desc);
        desc.Usage = D3D11_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        desc.MiscFlags = 0;
        ID3D11Texture2D* staging = nullptr;
        ASSERT_EQ(D3D11Api_CreateTexture2D(&desc, nullptr, &staging), S_OK);
        for (int face = 0; face < faces; ++face)
            for (int level = 0, w = c.width, h = c.height; level < c.textureLevels;
                 ++level, w = std::max(1, w / 2), h = std::max(1, h / 2)) {
                // With 3 levels, face 2 level 1 is subresource 7.
                const UINT sub = UINT(face * c.textureLevels + level);
                D3D11Api_CopySubresourceRegion(staging, sub, piece.texture, sub);
                D3D11_MAPPED_SUBRESOURCE mapped{};
                ASSERT_EQ(D3D11Api_Map(staging, sub, D3D11_MAP_READ, 0, &mapped), S_OK);
                // Unit counts of the texture's level, halved from the rounded size, so they can
                // exceed those of the image's own level.
                const int textureUnitsX = units(std::max(1, textureWidth >> level));
                const int textureUnitsY = units(std::max(1, textureHeight >> level));
                int wrong = 0, guards = 0;
                for (int y = 0; y < textureUnitsY; ++y)
                    for (int x = 0; x < textureUnitsX; ++x) {
                        const uint8_t* got = static_cast<const uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch +
                                             size_t(x) * size_t(unitBytes);
                        // Counted over every unit, including those beyond the image's level: a
                        // unit made only of 0xA5 bytes was read from past the image's end.
                        guards += std::all_of(got, got + unitBytes, [](uint8_t v) { return v == kGuard; }) ? 1 : 0;
                        // Units beyond the image's own level hold nothing it gave.
                        if (x >= units(w) || y >= units(h)) continue;
                        // Only the first four wrong units are reported, so a bad level does not
                        // flood the output.
                        if (std::memcmp(got, unitOf(face, level, x, y).data(), size_t(unitBytes)) != 0 && wrong++ < 4)
                            ADD_FAILURE()
                                << "face " << face << ", level " << level << ": unit " << x << ", " << y << " starts "
                                << int(got[0]) << " " << int(got[1]) << " " << int(got[2]) << " " << int(got[3]);
                    }
                EXPECT_EQ(wrong, 0) << "face " << face << ", level " << level;
                EXPECT_EQ(guards, 0) << "read past the image: face " << face << ", level " << level;
                D3D11Api_Unmap(staging, sub);
            }
        D3D11Api_Texture2DRelease(staging);
        EXPECT_EQ(D3D11Gfx_PieceTextureRelease(&orig, &piece), 0);
    }
}

// Plain levels an image brings along are converted into the texture's layout level by level, as
// the first is: an ARGB or XRGB picture's channels land where the texture keeps them (the spare
// byte becomes an opaque alpha), and a 16-bit picture's levels widen to 32 bits (by shifting, as
// the converter's loop for the pair does), read no further than the picture's own bytes. An image with fewer levels than the texture has its missing
// levels made by halving its first.
TEST_F(D3D11TextureTest, PlainImageLevelsAreConvertedIntoTheTexturesLayout) {
    constexpr int kSize = 8, kLevels = 4;
    constexpr uint8_t kGuard = 0xA5;
    struct Case {
        const char* name;
        // Sets the image's colour format, which fixes the bytes per pixel used below.
        int (*layout)(COLOR_FORMAT*);
        int imageLevels;
        uint32_t colours[kLevels];  // as the image keeps them (16-bit ones in the low half)
        uint32_t texels[kLevels];   // RGBA words read back
    };
    // 0xFFC01020 becomes 0xFF2010C0; XRGB's spare 0x12 becomes alpha 0xFF. 565's 0x07E0 gives
    // green 0xFC, and 0xFFFF gives F8, FC, F8, showing the bits shifted, not repeated. The XRGB
    // case brings a fifth level beyond the texture's four.
    const Case cases[] = {
        {"argb levels",
         &ColorFormatSetArgb8,
         4,
         {0xFFC01020u, 0x80308040u, 0xFF2040F0u, 0x40F0F010u},
         {0xFF2010C0u, 0x80408030u, 0xFFF04020u, 0x4010F0F0u}},
        {"xrgb levels",
         &ColorFormatSetXrgb8,
         5,
         {0x12C01020u, 0x12308040u, 0x122040F0u, 0x12F0F010u},
         {0xFF2010C0u, 0xFF408030u, 0xFFF04020u, 0xFF10F0F0u}},
        {"16-bit levels",
         &ColorFormatSetRgb565,
         4,
         {0xF800u, 0x07E0u, 0x001Fu, 0xFFFFu},
         {0xFF0000F8u, 0xFF00FC00u, 0xFFF80000u, 0xFFF8FCF8u}},
        {"fewer levels",
         &ColorFormatSetArgb8,
         2,
         {0xFFC01020u, 0x80308040u, 0, 0},
         {0xFF2010C0u, 0xFF2010C0u, 0xFF2010C0u, 0xFF2010C0u}},
    };
    const COLOR_FORMAT* rgba = D3D11Gfx_FormatToColorData(DXGI_FORMAT_R8G8B8A8_UNORM);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BASEIMAGE image{};
        c.layout(&image.colorFormat);
        const int bytes = image.colorFormat.bytesPerPixel;
        std::vector<uint8_t> data;
        for (int k = 0; k < c.imageLevels; ++k) {
            const int side = std::max(1, kSize >> k);
            const uint32_t colour = c.colours[k % kLevels];
            // Copies the colour word's first bytes in memory order, one pixel at a time, side x
            // side times per level.
            for (int i = 0; i < side * side; ++i)
                data.insert(data.end(), reinterpret_cast<const uint8_t*>(&colour),
                            reinterpret_cast<const uint8_t*>(&colour) + bytes);
        }
        // Bytes after the image: a read past its end shows as them.
        data.resize(data.size() + 256, kGuard);
        // Packed rows, one level after another, each level square and halved from the one before.
        image.width = image.height = kSize, image.pitch = kSize * bytes;
        image.pixels = data.data();
        image.mipMapCount = c.imageLevels;
        const GRAPH_ORIG orig = HardwareOrig(9, kLevels, 0);
        D3D11GraphTexture piece{};
        ASSERT_EQ(D3D11Gfx_PieceTextureCreate(&orig, &piece, kSize, kSize), 0);
        const IMAGE_RECT rect{0, 0, kSize, kSize};
        ASSERT_EQ(D3D11Gfx_ImageToTextureMipBlt(&orig, &rect, &rect, piece.texture, kSize, kSize, &image, nullptr, rgba,
                                                0, 0, 0),
                  0);
        for (int k = 0; k < kLevels; ++k) {
            const std::vector<uint32_t> got = Level(piece.texture, k);
            // Levels of 8, 4, 2 and 1 texels a side.
            ASSERT_EQ(got.size(), size_t(std::max(1, kSize >> k) * std::max(1, kSize >> k)));
            const int wrong = int(std::count_if(got.begin(), got.end(), [&](uint32_t t) { return t != c.texels[k]; }));
            EXPECT_EQ(wrong, 0) << "level " << k << ", first texel " << std::hex << got[0];
        }
        EXPECT_EQ(D3D11Gfx_PieceTextureRelease(&orig, &piece), 0);
    }
}

// A piece made and filled by a loader thread: every device call runs on the main thread (the
// device is single-threaded), and the texels arrive as from the main thread.
struct LoaderRun {
    // done is the only field the main thread polls; the loader writes the results before it sets
    // done.
    std::atomic<int> done{0};
    int created = -1, uploaded = -1, mipsUploaded = -1;
    GRAPH_ORIG target{}, levels{};
    D3D11GraphTexture targetPiece{}, levelsPiece{};
    BASEIMAGE image{};
    // Guards calls, which the call hook appends to from whichever thread makes a device call.
    std::mutex lock;
    std::vector<std::pair<std::string, uint32_t>> calls;
};
// Lets the hook and the loader's work function, which take no test argument, reach the test's
// state.
LoaderRun* g_loader = nullptr;

void NoteCall(const char* method) {
    std::lock_guard<std::mutex> hold(g_loader->lock);
    // Records each device call with the thread that made it.
    g_loader->calls.emplace_back(method, OsThreadCurrentId());
}

int LoaderWork(ASYNC_LOAD_ITEM*) {
    LoaderRun& r = *g_loader;
    const IMAGE_RECT rect{0, 0, 8, 8};
    const COLOR_FORMAT* rgba = D3D11Gfx_FormatToColorData(DXGI_FORMAT_R8G8B8A8_UNORM);
    // The last argument 1 marks a call from a loader thread. The bitwise or makes both creates run
    // even when the first fails; created is 0 only when both return 0.
    r.created = D3D11Gfx_PieceTextureCreate(&r.target, &r.targetPiece, 8, 8, 1) |
                D3D11Gfx_PieceTextureCreate(&r.levels, &r.levelsPiece, 8, 8, 1);
    if (r.created == 0) {
        r.uploaded = Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(
            &r.target, &rect, &rect, r.targetPiece.texture, 8, 8, 8, 8, &r.image, nullptr, rgba, 0, 0, 1);
        r.mipsUploaded = D3D11Gfx_ImageToTextureMipBlt(&r.levels, &rect, &rect, r.levelsPiece.texture, 8, 8, &r.image,
                                                       nullptr, rgba, 0, 0, 1);
    }
    // Set last, after every result is stored.
    r.done = 1;
    return 0;
}

TEST_F(D3D11TextureTest, ALoaderThreadsPieceIsMadeOnTheMainThread) {
    LoaderRun run;
    // One level with a render target, then three levels without.
    run.target = HardwareOrig(9, 1, 1);
    run.levels = HardwareOrig(9, 3, 0);
    ASSERT_GE(BaseImageCreateArgb8(8, 8, &run.image), 0);
    // 0xFF336699 reads back as 0xFF996633.
    for (int i = 0; i < 64; ++i) static_cast<uint32_t*>(run.image.pixels)[i] = 0xFF336699u;
    g_loader = &run;
    const uint32_t main = OsThreadCurrentId();
    ASSERT_EQ(AsyncLoadInit(main), 0);
    ASSERT_EQ(AsyncLoadSetup(2), 0);
    // Set after the loader's setup, so the calls recorded are those of the work below.
    D3D11ApiCallHookSet(&NoteCall);
    ASYNC_LOAD_ITEM* item = AsyncLoadItemAlloc(0);
    item->function = LoaderWork;
    ASSERT_EQ(AsyncLoadAdd(item), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Requests from the loader are carried out here on the main thread, so the loop keeps pumping
    // them until the work reports done or 20 seconds pass.
    while (!run.done && std::chrono::steady_clock::now() < deadline) {
        AsyncProcessMainThreadRequests();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Hooks and loader are torn down before the asserts below, since a failed ASSERT would return
    // and leave the hook and g_loader pointing at this frame's run.
    D3D11ApiCallHookSet(nullptr);
    AsyncWorkersClose();
    AsyncLoadTerm();
    g_loader = nullptr;
    ASSERT_EQ(run.done, 1);
    EXPECT_EQ(run.created, 0);
    EXPECT_EQ(run.uploaded, 0);
    EXPECT_EQ(run.mipsUploaded, 0);
    // Each listed call must have happened at least once.
    for (const char* method : {"CreateTexture2D", "CreateRenderTargetView", "CreateShaderResourceView",
                               "ClearRenderTargetView", "UpdateSubresource"})
        EXPECT_NE(std::find_if(run.calls.begin(), run.calls.end(), [&](const auto& c) { return c.first == method; }),
                  run.calls.end())
            << method;
    // Every recorded call must have come from the main thread.
    for (const auto& [method, thread] : run.calls) EXPECT_EQ(thread, main) << method;
    struct Case {
        ID3D11Texture2D* texture;
        int mip;
    };
    for (const Case& c :
         {Case{run.targetPiece.texture, 0}, Case{run.levelsPiece.texture, 0}, Case{run.levelsPiece.texture, 2}}) {
        const std::vector<uint32_t> got = Level(c.texture, c.mip);
        ASSERT_EQ(got.size(), size_t((8 >> c.mip) * (8 >> c.mip))) << "level " << c.mip;
        for (uint32_t texel : got) EXPECT_EQ(texel, 0xFF996633u) << "level " << c.mip;
    }
    D3D11Gfx_PieceTextureRelease(&run.target, &run.targetPiece);
    D3D11Gfx_PieceTextureRelease(&run.levels, &run.levelsPiece);
    BaseImageRelease(&run.image);
}

}  // namespace d3d11_texture_test
#endif
