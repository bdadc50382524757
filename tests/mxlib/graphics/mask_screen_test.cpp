#include "mxlib/graphics/mask_screen.h"

#include <gtest/gtest.h>

#include <vector>

#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/mask_bracket_recorder.h"

namespace {

using GfxTest::RectValue;
using MxLib::MX_RECT;

class MaskBracketTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedArea_ = MxLib::DrawSettingsGet().drawArea;
        MxLib::DrawSettingsGet().drawArea = MX_RECT{0, 0, 320, 240};
    }
    void TearDown() override { MxLib::DrawSettingsGet().drawArea = savedArea_; }
    GfxTest::MaskBracketRecorder recorder_;
    MX_RECT savedArea_{};
};

TEST_F(MaskBracketTest, OnlyTheOutermostPairWorksAndEachHalfClipsToTheDrawArea) {
    EXPECT_EQ(MxLib::MaskScreenUseGet(), 0);
    EXPECT_EQ(MxLib::MaskScreenStateGet().inEffect, 0);
    EXPECT_EQ(MxLib::MaskDrawBegin(MX_RECT{-10, 5, 30, 300}), 0);
    EXPECT_EQ(MxLib::MaskDrawBegin(MX_RECT{1, 1, 2, 2}), 0);
    EXPECT_EQ(MxLib::MaskScreenStateGet().nesting, 2);
    EXPECT_EQ(MxLib::MaskDrawAfter(MX_RECT{1, 1, 2, 2}), 0);
    EXPECT_TRUE(recorder_.after.empty());
    EXPECT_EQ(MxLib::MaskDrawAfter(MX_RECT{-10, 5, 30, 300}), 0);
    EXPECT_EQ(MxLib::MaskScreenStateGet().nesting, 0);
    const std::vector<RectValue> expected{{0, 5, 30, 240}};
    EXPECT_EQ(recorder_.begin, expected);
    EXPECT_EQ(recorder_.after, expected);
}

// A rectangle outside the draw area still counts, but neither half hands it on: a back end
// never sees an opening half without its closing one.
TEST_F(MaskBracketTest, EmptyRectanglesAreSkippedByBothHalves) {
    const MX_RECT cases[] = {{400, 10, 500, 20}, {10, 10, 10, 20}, {-50, -50, -1, -1}, {30, 20, 10, 40}};
    for (const MX_RECT& r : cases) {
        MxLib::MaskDrawBegin(r);
        MxLib::MaskDrawAfter(r);
    }
    EXPECT_EQ(MxLib::MaskScreenStateGet().nesting, 0);
    EXPECT_TRUE(recorder_.begin.empty());
    EXPECT_TRUE(recorder_.after.empty());
}

}  // namespace

#include <cstring>
#include <string>

#include "filter_fixture.h"
#include "filter_oracle.inc"
#include "mxlib/core/math.h"
#include "mxlib/file/file_access.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "platform/services.h"
#include "support/refusing_pages.h"
#include "support/temp_folder.h"

namespace {

using namespace MxLib;

// Graphics started over the real file system, whose mask images are read from files.
class MaskScreenTest : public GfxTest::FilterFixture {
protected:
    void SetUp() override {
        previous_ = Platform::Installed();
        Platform::Install(Platform::NativeServices());
        FileAccessFuncsSet(nullptr);
        GfxTest::FilterFixture::SetUp();
    }
    void TearDown() override {
        if (!folder_.empty()) TestSupport::RemoveTree(folder_);
        GfxTest::FilterFixture::TearDown();
        FileAccessTerm();
        FileAccessFuncsSet(nullptr);
        Platform::Install(previous_);
    }
    Platform::Services previous_{};
    // A mask image file holding the bytes, loaded as a Mask handle.
    HANDLE_ID LoadMask(const unsigned char* bytes, size_t size) {
        if (folder_.empty()) folder_ = TestSupport::MakeTempFolder("mask_screen_");
        const std::string path = folder_ + "/mask" + std::to_string(count_++) + ".png";
        EXPECT_TRUE(TestSupport::WriteWholeFile(path, bytes, size));
        return MaskLoad(path.c_str());
    }
    static std::vector<uint8_t> MaskBytes(int x, int y, int w, int h) {
        const MASK_SCREEN_STATE& s = MaskScreenStateGet();
        std::vector<uint8_t> out;
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) out.push_back(s.buffer[j * s.pitch + i]);
        return out;
    }
    std::string folder_;
    int count_ = 0;
};

// ImageMagick's gradients, as grey, palette and alpha images: the mask bytes are the blue
// channel of each pixel, which for the grey image is its grey level.
TEST_F(MaskScreenTest, MaskImagesGiveTheBlueOfTheirPixels) {
    ASSERT_EQ(MaskScreenCreate(), 0);
    const struct {
        const char* name;
        const unsigned char* png;
        size_t size;
        const unsigned char* blue;
    } cases[] = {
        {"grey", kMaskOracleGreyPng, sizeof kMaskOracleGreyPng, kMaskOracleGreyBlue},
        {"palette", kMaskOraclePalettePng, sizeof kMaskOraclePalettePng, kMaskOraclePaletteBlue},
        {"alpha", kMaskOracleAlphaPng, sizeof kMaskOracleAlphaPng, kMaskOracleAlphaBlue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HANDLE_ID m = LoadMask(c.png, c.size);
        ASSERT_NE(m, -1);
        int w = 0, h = 0;
        ASSERT_EQ(MaskSizeGet(&w, &h, m), 0);
        EXPECT_EQ(w, kMaskOracleWidth);
        EXPECT_EQ(h, kMaskOracleHeight);
        ASSERT_EQ(MaskHandleDraw(3, 2, m, 2), 0);
        EXPECT_EQ(MaskBytes(3, 2, w, h), std::vector<uint8_t>(c.blue, c.blue + w * h));
    }
    EXPECT_EQ(MaskLoad((folder_ + "/missing.png").c_str()), -1);
    EXPECT_EQ(MaskSizeGet(nullptr, nullptr, 12345), -1);
    EXPECT_EQ(MaskDeleteAll(), 0);
}

// A narrow path too long for the stack buffer is converted in the layer's memory: without it
// the load fails with -1 and adds no handle; with it the same path loads.
TEST_F(MaskScreenTest, LongNarrowPathWithoutMemoryForItsConversionFailsTheLoad) {
    folder_ = TestSupport::MakeTempFolder("mask_screen_");
    ASSERT_TRUE(TestSupport::WriteWholeFile(folder_ + "/grey.png", kMaskOracleGreyPng, sizeof kMaskOracleGreyPng));
    std::string path = folder_;
    while (path.size() < 2200) path += "/.";
    path += "/grey.png";
    HANDLE_ID refused;
    {
        TestSupport::LayerHeapFilled full(4096);
        refused = MaskLoad(path.c_str());
    }
    EXPECT_EQ(refused, -1);
    const HANDLE_ID m = MaskLoad(path.c_str());
    ASSERT_NE(m, -1);
    int w = 0, h = 0;
    ASSERT_EQ(MaskSizeGet(&w, &h, m), 0);
    EXPECT_EQ(w, kMaskOracleWidth);
    EXPECT_EQ(MaskDeleteAll(), 0);
}

// A few bytes of RLE8 declaring 1537 x 8193 pixels (the fuzz corpus keeps the same file):
// two palette entries, a run of four pixels of entry 1 at the start of the bottom row, then
// the end of the image; every other pixel is entry 0. The mask holds the entries' blue.
std::vector<uint8_t> LargeRle8Bmp() {
    std::vector<uint8_t> f(66, 0);
    auto le32 = [&f](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    le32(2, uint32_t(f.size()));
    le32(10, 62);  // the codes follow the two palette entries
    le32(14, 40);
    le32(18, 1537);
    le32(22, 8193);
    f[26] = 1;
    f[28] = 8;
    le32(30, 1);  // RLE8
    le32(46, 2);  // palette entries
    const uint8_t tail[] = {0x5A, 0x10, 0x20, 0, 0xC3, 0x40, 0x50, 0, 4, 1, 0, 1};
    std::memcpy(f.data() + 54, tail, sizeof tail);
    return f;
}

TEST_F(MaskScreenTest, ALargeDeclaredRle8ImageLoadsWithItsPaletteBlue) {
    ASSERT_EQ(MaskScreenCreate(), 0);
    const std::vector<uint8_t> bmp = LargeRle8Bmp();
    const HANDLE_ID m = LoadMask(bmp.data(), bmp.size());
    ASSERT_NE(m, -1);
    int w = 0, h = 0;
    ASSERT_EQ(MaskSizeGet(&w, &h, m), 0);
    EXPECT_EQ(w, 1537);
    EXPECT_EQ(h, 8193);
    // The mask's bottom-left corner drawn at the screen's: the run, then entry 0.
    const MASK_SCREEN_STATE& s = MaskScreenStateGet();
    ASSERT_GE(s.bufferWidth, 8);
    ASSERT_GE(s.bufferHeight, 2);
    ASSERT_EQ(MaskHandleDraw(0, s.bufferHeight - h, m, 2), 0);
    const std::vector<uint8_t> bottom{0xC3, 0xC3, 0xC3, 0xC3, 0x5A, 0x5A, 0x5A, 0x5A};
    EXPECT_EQ(MaskBytes(0, s.bufferHeight - 1, 8, 1), bottom);
    EXPECT_EQ(MaskBytes(0, s.bufferHeight - 2, 8, 1), std::vector<uint8_t>(8, 0x5A));
    EXPECT_EQ(MaskDeleteAll(), 0);
}

TEST_F(MaskScreenTest, OnlyUnmaskedPixelsReceiveADraw) {
    ASSERT_EQ(MaskScreenCreate(), 0);
    EXPECT_EQ(MaskScreenStateGet().inEffect, 1);
    const HANDLE_ID m = LoadMask(kMaskOracleGreyPng, sizeof kMaskOracleGreyPng);
    ASSERT_EQ(MaskScreenFill(1), 0);
    ASSERT_EQ(FillBoxDraw(0, 0, 64, 64, ScreenColorFromRgb(255, 0, 0)), 0);
    EXPECT_EQ(ScreenPixel(5, 5) & 0xFFFFFF, 0u);
    // The gradient's first row is 0: only that row of the image lets the draw through.
    ASSERT_EQ(MaskHandleDraw(10, 20, m, 2), 0);
    ASSERT_EQ(FillBoxDraw(0, 0, 64, 64, ScreenColorFromRgb(255, 0, 0)), 0);
    EXPECT_EQ(ScreenPixel(10, 20) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(ScreenPixel(22, 20) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(ScreenPixel(23, 20) & 0xFFFFFF, 0u);
    EXPECT_EQ(ScreenPixel(10, 21) & 0xFFFFFF, 0u);
    EXPECT_EQ(ScreenPixel(9, 20) & 0xFFFFFF, 0u);
    // Switched off, draws land everywhere again; switched on with a clear mask too.
    ASSERT_EQ(MaskScreenUseSet(0), 0);
    ASSERT_EQ(FillBoxDraw(0, 0, 4, 4, ScreenColorFromRgb(0, 0, 255)), 0);
    EXPECT_EQ(ScreenPixel(1, 1) & 0xFFFFFF, 0xFFu);
    ASSERT_EQ(MaskScreenUseSet(1), 0);
    ASSERT_EQ(MaskScreenFill(0), 0);
    ASSERT_EQ(FillBoxDraw(30, 30, 34, 34, ScreenColorFromRgb(0, 255, 0)), 0);
    EXPECT_EQ(ScreenPixel(31, 31) & 0xFFFFFF, 0xFF00u);
    EXPECT_EQ(MaskScreenStateGet().nesting, 0);
}

// A masked draw goes through the mask only inside its bracket: a rotated draw through an open
// mask shows every pixel it shows without one, whatever the graph's size, zoom, angle and
// position (odd sizes turn about a centre half a texel off their middle).
TEST_F(MaskScreenTest, RotatedDrawsThroughAnOpenMaskShowEveryPixel) {
    SinTableInit();  // the fast draw's sine table, as the library's start fills it
    ASSERT_EQ(MaskScreenCreate(), 0);
    ASSERT_EQ(MaskScreenFill(0), 0);
    struct Case {
        int width, height;
        double zoom;
    };
    const Case cases[] = {{1, 1, 8}, {1, 2, 6}, {3, 3, 7},     {3, 4, 8},   {5, 5, 5},  {4, 5, 6},
                          {7, 7, 3}, {9, 8, 3}, {11, 11, 1.5}, {15, 14, 2}, {21, 21, 1}};
    auto snapshot = [&] {
        std::vector<uint32_t> out;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) out.push_back(ScreenPixel(x, y) & 0xFFFFFF);
        return out;
    };
    int draws = 0, differing = 0;
    for (const Case& c : cases) {
        const HANDLE_ID g = MakeFilled(c.width, c.height, Argb(255, 255, 255, 255));
        for (int degrees = 0; degrees < 360; degrees += 5)
            for (const float offset : {0.0f, 0.5f}) {
                const double angle = degrees * 3.14159265358979 / 180;
                for (const bool fast : {false, true}) {
                    std::vector<uint32_t> shown[2];
                    for (const int use : {0, 1}) {
                        ASSERT_EQ(MaskScreenUseSet(use), 0);
                        MemImgClear(&Screen(), nullptr, 0);
                        if (fast)
                            ASSERT_EQ(
                                GraphRotateFastDrawF(31 - offset, 32 + offset, float(c.zoom), float(angle), g, 0, 1, 0),
                                0);
                        else
                            ASSERT_EQ(GraphRotateDrawF(32 + offset, 31 - offset, c.zoom, angle, g, 0, 0, 0), 0);
                        shown[use] = snapshot();
                    }
                    ++draws;
                    if (shown[0] != shown[1]) ++differing;
                }
            }
    }
    EXPECT_EQ(differing, 0) << "of " << draws << " draws";
    EXPECT_EQ(MaskScreenStateGet().nesting, 0);
}

// A model draw leaves its masked draw open over the draw area for the model draws after it.
// The front end ends it, through the mask, before it changes the draw area, clears the screen,
// presents or switches the mask; then later draws are masked each for itself again.
TEST_F(MaskScreenTest, AMaskedDrawAModelDrawLeftOpenEndsBeforeTheAreaTheScreenOrTheMaskChanges) {
    struct Row {
        const char* name;
        void (*change)();
    } const rows[] = {
        {"draw area", [] { DrawAreaSet(0, 0, 40, 30); }},
        {"clear", [] { DrawScreenClear(nullptr); }},
        {"present", [] { FramePresent(); }},
        {"mask switched off", [] { MaskScreenUseSet(0); }},
    };
    static std::vector<RectValue> after;
    MASK_DRAW_OBSERVER observer;
    observer.after = [](const MX_RECT& r, void*) { after.push_back(RectValue{r.left, r.top, r.right, r.bottom}); };
    MaskDrawObserverSet(&observer);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(MaskScreenCreate(), 0);
        ASSERT_EQ(MaskScreenUseSet(1), 0);
        ASSERT_EQ(MaskScreenFill(0), 0);
        ASSERT_EQ(DrawAreaSet(0, 0, 64, 64), 0);
        // As the model part opens it.
        MaskScreenStateGet().modelDrawOpen = 1;
        ASSERT_EQ(MaskDrawBegin(DrawSettingsGet().drawArea), 0);
        // A draw inside the open bracket lands in the work image only.
        ASSERT_EQ(FillBoxDraw(2, 2, 6, 6, ScreenColorFromRgb(255, 0, 0)), 0);
        EXPECT_EQ(ScreenPixel(3, 3) & 0xFFFFFF, 0u);
        after.clear();
        row.change();
        EXPECT_EQ(after, (std::vector<RectValue>{{0, 0, 64, 64}}));
        EXPECT_EQ(MaskScreenStateGet().modelDrawOpen, 0);
        EXPECT_EQ(MaskScreenStateGet().nesting, 0);
        // Nothing left open: a second change ends nothing.
        after.clear();
        row.change();
        EXPECT_TRUE(after.empty());
        ASSERT_EQ(MaskScreenDelete(), 0);
        ASSERT_EQ(DrawScreenClear(nullptr), 0);
    }
    MaskDrawObserverSet(nullptr);
}

// The area's draw reached the screen when the bracket ended, through the mask.
TEST_F(MaskScreenTest, TheEndOfAModelsMaskedDrawPutsItsDrawsOnTheScreen) {
    ASSERT_EQ(MaskScreenCreate(), 0);
    ASSERT_EQ(MaskScreenFill(0), 0);
    MaskScreenStateGet().modelDrawOpen = 1;
    ASSERT_EQ(MaskDrawBegin(DrawSettingsGet().drawArea), 0);
    ASSERT_EQ(FillBoxDraw(2, 2, 6, 6, ScreenColorFromRgb(255, 0, 0)), 0);
    EXPECT_EQ(ScreenPixel(3, 3) & 0xFFFFFF, 0u);
    ASSERT_EQ(DrawAreaSet(0, 0, 64, 64), 0);
    EXPECT_EQ(ScreenPixel(3, 3) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(ScreenPixel(7, 7) & 0xFFFFFF, 0u);
}

TEST_F(MaskScreenTest, HandleDrawsCombineClipAndLeaveOtherModesAlone) {
    ASSERT_EQ(MaskScreenCreate(), 0);
    const HANDLE_ID m = LoadMask(kMaskOracleGreyPng, sizeof kMaskOracleGreyPng);
    const std::vector<uint8_t> grey(kMaskOracleGreyBlue, kMaskOracleGreyBlue + 13 * 7);
    auto row = [&](int r, int from) {
        return std::vector<uint8_t>(grey.begin() + r * 13 + from, grey.begin() + r * 13 + 13);
    };
    const struct {
        int fill, mode;
        uint8_t (*op)(uint8_t mask, uint8_t image);
    } cases[] = {
        {1, 0, [](uint8_t a, uint8_t b) { return uint8_t(a & b); }},
        {0, 1, [](uint8_t a, uint8_t b) { return uint8_t(a | b); }},
        {1, 2, [](uint8_t, uint8_t b) { return b; }},
        {1, 3, [](uint8_t a, uint8_t) { return a; }},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(MaskScreenFill(c.fill), 0);
        ASSERT_EQ(MaskHandleDraw(0, 0, m, c.mode), 0);
        std::vector<uint8_t> expected;
        for (uint8_t b : grey) expected.push_back(c.op(c.fill ? 0xFF : 0, b));
        EXPECT_EQ(MaskBytes(0, 0, 13, 7), expected) << c.mode;
    }
    // At x = -10 the handle's bytes from column 10 on land at column 0.
    ASSERT_EQ(MaskScreenFill(0), 0);
    ASSERT_EQ(MaskHandleDraw(-10, 0, m, 2), 0);
    EXPECT_EQ(MaskBytes(0, 6, 3, 1), row(6, 10));
    EXPECT_EQ(MaskBytes(3, 6, 1, 1), std::vector<uint8_t>{0});
    EXPECT_EQ(MaskHandleDraw(60, 60, m, 2), 0);  // clipped at the draw area
    EXPECT_EQ(MaskHandleDraw(0, 0, 12345, 2), -1);
}

TEST_F(MaskScreenTest, MaskImageBltReadsOnlyInsideItsImage) {
    ASSERT_EQ(MaskScreenCreate(), 0);
    const HANDLE_ID m = LoadMask(kMaskOracleGreyPng, sizeof kMaskOracleGreyPng);
    BASEIMAGE small{};
    ASSERT_EQ(BaseImageCreateRgb8(13, 7, &small), 0);
    std::memset(small.pixels, 0x55, size_t(small.pitch) * 7);
    EXPECT_EQ(MaskImageBlt(&small, 1, 0, m), -1);
    EXPECT_EQ(MaskImageBlt(&small, 0, -1, m), -1);
    EXPECT_EQ(MaskImageBlt(&small, 0, 0, m), 0);
    ASSERT_EQ(MaskHandleDraw(0, 0, m, 2), 0);
    EXPECT_EQ(MaskBytes(0, 0, 13, 7), std::vector<uint8_t>(13 * 7, 0x55));
    BaseImageRelease(&small);
}

TEST_F(MaskScreenTest, GrowingKeepsTheOldBytesAndRemakesTheWorkImage) {
    EXPECT_EQ(MaskScreenUseSet(1), -1);
    ASSERT_EQ(MaskScreenCreate(), 0);
    ASSERT_EQ(MaskScreenFill(1), 0);
    MASK_SCREEN_STATE& s = MaskScreenStateGet();
    ASSERT_EQ(MaskScreenCreateSized(1, 80, 70), 0);
    EXPECT_EQ(s.bufferWidth, 80);
    EXPECT_EQ(s.bufferHeight, 70);
    EXPECT_EQ(MaskBytes(63, 63, 1, 1), std::vector<uint8_t>{0xFF});
    EXPECT_EQ(MaskBytes(64, 0, 1, 1), std::vector<uint8_t>{0});
    EXPECT_EQ(MaskBytes(0, 64, 1, 1), std::vector<uint8_t>{0});
    // The work image was made again at the new size, and drawing goes into it.
    ASSERT_EQ(s.workValid, 1);
    EXPECT_EQ(s.work.width, 80);
    EXPECT_EQ(GraphicsStateGet().drawTarget, &s.work);
    ASSERT_EQ(MaskScreenCreateSized(1, 32, 24), 0);
    EXPECT_EQ(s.bufferWidth, 80);
    ASSERT_EQ(MaskScreenFill(0), 0);
    ASSERT_EQ(FillBoxDraw(0, 0, 8, 8, ScreenColorFromRgb(0, 0, 255)), 0);
    EXPECT_EQ(ScreenPixel(7, 7) & 0xFFFFFF, 0xFFu);
    ASSERT_EQ(MaskScreenDelete(), 0);
    EXPECT_EQ(MaskScreenUseGet(), 0);
    EXPECT_EQ(GraphicsStateGet().drawTarget, &GraphicsStateGet().mainScreen);
}

// A mask screen that cannot be made (here of a negative size) leaves masking off.
TEST_F(MaskScreenTest, AFailedCreationLeavesMaskingOff) {
    GRAPHICS_STATE& g = GraphicsStateGet();
    const int width = g.queryWidth;
    g.queryWidth = -1;
    EXPECT_EQ(MaskScreenCreate(), -1);
    g.queryWidth = width;
    const MASK_SCREEN_STATE& s = MaskScreenStateGet();
    EXPECT_EQ(s.created, 0);
    EXPECT_EQ(s.inEffect, 0);
    EXPECT_EQ(s.buffer, nullptr);
    EXPECT_EQ(g.drawTarget, &g.mainScreen);
    ASSERT_EQ(FillBoxDraw(0, 0, 4, 4, ScreenColorFromRgb(0, 0, 255)), 0);
    EXPECT_EQ(ScreenPixel(1, 1) & 0xFFFFFF, 0xFFu);
}

// A mask image whose conversion image cannot be had (a few bytes of RLE8 declaring 1537 x
// 8193 pixels: 12 MB of palette indices and of mask, 48 MB converted) fails the load and
// leaves no handle; with the memory the same file loads.
TEST_F(MaskScreenTest, AMaskImageThatCannotBeConvertedFailsItsLoad) {
    const std::vector<uint8_t> bmp = LargeRle8Bmp();
    const int before = g_HandleManageArray[kHandleTypeMask].count;
    HANDLE_ID refused;
    {
        const Platform::Services was = Platform::Installed();
        TestSupport::PagesRefusingLarge pages(*was.pages, size_t(32) << 20);
        Platform::Services refusing = was;
        refusing.pages = &pages;
        Platform::Install(refusing);
        refused = LoadMask(bmp.data(), bmp.size());
        Platform::Install(was);
    }
    EXPECT_EQ(refused, -1);
    EXPECT_EQ(g_HandleManageArray[kHandleTypeMask].count, before);
    const HANDLE_ID loaded = LoadMask(bmp.data(), bmp.size());
    ASSERT_NE(loaded, -1);
    int w = 0, h = 0;
    ASSERT_EQ(MaskSizeGet(&w, &h, loaded), 0);
    EXPECT_EQ(w, 1537);
    EXPECT_EQ(g_HandleManageArray[kHandleTypeMask].count, before + 1);
    EXPECT_EQ(MaskDeleteAll(), 0);
}

int g_maskScreensAsked = 0;
int g_maskScreensRefused = 0;

// A mask screen whose back-end screen is refused still exists with masking on: its bytes can
// be filled and drawn into, and the back end's screen is asked for again at the next
// draw-screen change or device restore, until one is made.
TEST_F(MaskScreenTest, AMaskScreenWhoseBackEndScreenFailedStaysAndIsMadeLater) {
    MASK_SCREEN_STATE& s = MaskScreenStateGet();
    GRAPHICS_STATE& g = GraphicsStateGet();
    const struct {
        const char* what;
        void (*retry)();
    } cases[] = {
        {"draw-screen change", [] { EXPECT_EQ(DrawScreenSet(-2), 0); }},
        {"device restore", [] { EXPECT_EQ(MaskScreenRestore(), 0); }},
    };
    const int api = GraphicsApiType, hardware = g.hardwareActive;
    GFX_MASK_BACKEND backend;
    backend.ScreenCreate = [](int, int) {
        ++g_maskScreensAsked;
        return g_maskScreensRefused-- > 0 ? -1 : 0;
    };
    GfxMaskBackendSet(kGraphicsApiD3D11, &backend);
    GraphicsApiType = kGraphicsApiD3D11;
    g.hardwareActive = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_maskScreensAsked = 0;
        g_maskScreensRefused = 2;
        EXPECT_EQ(MaskScreenCreate(), 0);
        EXPECT_EQ(s.created, 1);
        EXPECT_NE(s.buffer, nullptr);
        EXPECT_EQ(MaskScreenUseGet(), 1);
        EXPECT_EQ(s.inEffect, 1);
        EXPECT_EQ(MaskScreenFill(1), 0);
        c.retry();
        EXPECT_EQ(g_maskScreensAsked, 2) << "refused again";
        c.retry();
        EXPECT_EQ(g_maskScreensAsked, 3) << "made";
        EXPECT_EQ(s.created, 1);
        EXPECT_EQ(MaskScreenUseGet(), 1);
        EXPECT_EQ(MaskScreenDelete(), 0);
    }
    g.hardwareActive = hardware;
    GraphicsApiType = api;
    GfxMaskBackendSet(kGraphicsApiD3D11, nullptr);
}

}  // namespace

#include "graphics_platform_fixture.h"
#include "support/refusing_pages.h"

namespace {

// A work image that cannot be had: the log line stays open, so the next text follows it on
// the same line.
class MaskScreenLogTest : public GraphicsPlatformTest::GraphicsPlatformFixture {};

TEST_F(MaskScreenLogTest, AFailedWorkImageLogsItsLineWithoutAnEnd) {
    StartLibrary();
    constexpr size_t kLimit = size_t(32) << 20;
    const Platform::Services was = Platform::Installed();
    TestSupport::PagesRefusingLarge pages(was.pages ? *was.pages : *Platform::NativeServices().pages, kLimit);
    Platform::Services services = was;
    services.pages = &pages;
    Platform::Install(services);
    // A 16 MB mask and a 64 MB work image.
    const int result = MaskScreenCreateSized(1, 4096, 4096);
    Platform::Install(was);
    EXPECT_EQ(result, -1);
    MxLib::LogPutUtf16(u"next");
    const std::string log = ReadLog();
    EXPECT_NE(log.find("マスク用 MEMIMG の作成に失敗しましたnext"), std::string::npos) << log;
    MaskScreenDelete();
}

int g_backEndMaskScreens = 0;

// A mask screen whose back-end screen or software work image could not be made is made at the
// next call, also of the same size, which reports success only then; the buffer stays.
TEST_F(MaskScreenTest, AMaskScreenThatFailedIsMadeAtTheNextCall) {
    MASK_SCREEN_STATE& s = MaskScreenStateGet();
    GRAPHICS_STATE& g = GraphicsStateGet();
    {
        GFX_MASK_BACKEND backend;
        backend.ScreenCreate = [](int, int) { return ++g_backEndMaskScreens == 1 ? -1 : 0; };
        g_backEndMaskScreens = 0;
        const int api = GraphicsApiType, hardware = g.hardwareActive;
        GfxMaskBackendSet(kGraphicsApiD3D11, &backend);
        GraphicsApiType = kGraphicsApiD3D11;
        g.hardwareActive = 1;
        EXPECT_EQ(MaskScreenCreateSized(1, 64, 64), -1);
        EXPECT_NE(s.buffer, nullptr);
        EXPECT_EQ(MaskScreenCreateSized(1, 64, 64), 0);
        EXPECT_EQ(MaskScreenCreateSized(1, 32, 32), 0);
        EXPECT_EQ(g_backEndMaskScreens, 3) << "asked at every call";
        EXPECT_EQ(s.bufferWidth, 64);
        MaskScreenDelete();
        g.hardwareActive = hardware;
        GraphicsApiType = api;
        GfxMaskBackendSet(kGraphicsApiD3D11, nullptr);
    }
    const Platform::Services was = Platform::Installed();
    TestSupport::PagesRefusingLarge pages(*was.pages, size_t(32) << 20);
    Platform::Services refusing = was;
    refusing.pages = &pages;
    Platform::Install(refusing);
    // A 16 MB mask and a 64 MB work image.
    const int failed = MaskScreenCreateSized(1, 4096, 4096);
    Platform::Install(was);
    EXPECT_EQ(failed, -1);
    EXPECT_EQ(s.workValid, 0);
    EXPECT_EQ(MaskScreenCreateSized(1, 4096, 4096), 0);
    EXPECT_EQ(s.workValid, 1);
    EXPECT_EQ(s.work.width, 4096);
    MaskScreenDelete();
}

}  // namespace
