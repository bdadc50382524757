// The mask screen on Direct3D 11: masked draws of every kind through the layer against the
// software renderer's picture of the same frame, the bracket's steps, growth, and the mask's
// objects over a mode change and shut-down.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "mxlib/file/file_access.h"
#include "mxlib/font/font_fixture.h"
#include "mxlib/font/font_handle.h"
#include "mxlib/font/string_draw.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graph_transfer.h"
#include "mxlib/graphics/mask_screen.h"
#include "support/image_writer.h"
#include "support/temp_folder.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_layer_fixture.h"
// The back end's own headers follow the fixture's.
#include "mxlib/graphics/d3d11/d3d11_mask.h"
#include "mxlib/graphics/d3d11/d3d11_output.h"
#include "mxlib/graphics/d3d11/d3d11_state.h"

namespace d3d11_mask_test {

using namespace MxLib;
using namespace d3d11_layer_test;

// A mask image of the screen's size: blocks that let through (0) and hold back (0xFF), single
// held columns of value 1, and a hole in the top-left block. Its blue channel is the mask.
TestSupport::RgbaImage MaskPicture() {
    TestSupport::RgbaImage image(kSize, kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            uint32_t value = (x / 6 + y / 5) % 3 == 0 ? 0xFF : 0;
            if (x % 7 == 3) value = 1;
            if (x >= 2 && x < 4 && y >= 2 && y < 4) value = 0;
            image.Set(x, y, 0xFF000000u | value * 0x010101u);
        }
    return image;
}

// A graph of two colours with a cross of alpha 0, through the layer.
HANDLE_ID CrossGraph(int size) {
    BASEIMAGE base{};
    if (BaseImageCreateArgb8(size, size, &base) < 0) return -1;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const uint32_t p = x == size / 2 || y == size / 2 ? 0x00000000u : (x + y) % 2 ? 0xFFE04010u : 0xFF20C0F0u;
            std::memcpy(static_cast<uint8_t*>(base.pixels) + y * base.pitch + x * 4, &p, 4);
        }
    const HANDLE_ID graph = GraphCreateFromBaseImage(&base);
    BaseImageRelease(&base);
    return graph;
}

class D3D11MaskTest : public D3D11PlayerFrameTest {
protected:
    void SetUp() override {
        D3D11PlayerFrameTest::SetUp();
        if (!started_) return;
        // The player's registration brings the mask's bodies with the back end's.
        GfxMaskBackendSet(kGraphicsApiD3D11, &D3D11Mask_BackendGet());
        FileAccessFuncsSet(nullptr);
        const TestSupport::DataBytes png = TestSupport::EncodePng(MaskPicture());
        ASSERT_TRUE(TestSupport::WriteWholeFile("mask.png", png.data(), png.size()));
        const TestSupport::DataBytes bar = TestSupport::EncodePng(TestSupport::RgbaImage(6, kSize, 0xFFFFFFFFu));
        ASSERT_TRUE(TestSupport::WriteWholeFile("bar.png", bar.data(), bar.size()));
    }
    void TearDown() override {
        if (started_) {
            FileAccessTerm();
            FileAccessFuncsSet(nullptr);
        }
        D3D11PlayerFrameTest::TearDown();
    }
    // The mask screen made and filled from the mask picture, masking on.
    static HANDLE_ID MaskOn() {
        EXPECT_EQ(MaskScreenCreate(), 0);
        const HANDLE_ID mask = MaskLoad("mask.png");
        EXPECT_GT(mask, 0);
        EXPECT_EQ(MaskHandleDraw(0, 0, mask, 2), 0);
        EXPECT_EQ(MaskScreenUseGet(), 1);
        return mask;
    }
    // A background of four boxes and a line, unmasked: what masked pixels keep.
    static void Background() {
        DrawScreenClear(nullptr);
        BoxDraw(0, 0, 20, 20, 0x204080u, 1);
        BoxDraw(20, 0, 40, 20, 0x806020u, 1);
        BoxDraw(0, 20, 20, 40, 0x40A040u, 1);
        BoxDraw(20, 20, 40, 40, 0xA02060u, 1);
        LineDraw(0, 0, 39, 39, 0xFFFFFFu, 1);
    }
};

// Graph draws plain, transparent and blended, straight shapes, circles and ovals under the mask,
// with the draw area away from the screen's corner, into a larger screen graph (the mask grows)
// and with the mask changed between draws; then masking off. The software renderer's picture
// of the same frame is the reference: blends may round apart by up to 4 a channel (as for every
// blended draw on the device); placement, and so which pixels the mask holds back, is exact.
// The one place the renderers part by rule is the cross of alpha 0 drawn without transparency:
// the software renderer weighs every texel by its alpha and leaves what lay under the cross,
// Direct3D 11 leaves the alpha out and writes the texels' black where the mask lets them through.
TEST_F(D3D11MaskTest, MaskedDrawsMatchTheSoftwareRenderer) {
    std::vector<uint32_t> under[2];
    int run = 0;
    auto scene = [&] {
        const HANDLE_ID cross = CrossGraph(9);
        const HANDLE_ID bigger = ScreenGraphCreate(48, 44, 0);
        EXPECT_GT(cross, 0);
        EXPECT_GT(bigger, 0);
        Background();
        under[run++] = ScreenPixels();
        MaskOn();
        GraphDraw(1, 1, cross, 0);
        GraphDraw(12, 3, cross, 1);
        BlendModeSet(1, 150);
        GraphDraw(22, 2, cross, 1);
        BlendModeSet(0, 255);
        DrawAreaSet(3, 2, 37, 38);
        BoxDraw(2, 14, 18, 24, 0x30E0E0u, 1);
        BoxDraw(20, 12, 34, 26, 0xF0F040u, 0);
        LineDraw(0, 30, 39, 12, 0xC0C0FFu, 1);
        CircleDraw(12, 30, 6, 0xFF8000u, 1, 1);
        OvalDraw(29, 31, 8, 4, 0x00FF80u, 0, 1);
        CircleDraw(28, 8, 5, 0x8080FFu, 0, 3);
        // Outside the draw area: an empty bracket on the way.
        BoxDraw(38, 0, 40, 2, 0xFFFFFFu, 1);
        GraphDraw(30, 30, cross, 1);
        DrawAreaSet(0, 0, kSize, kSize);
        // The mask grows to the larger screen graph and keeps its bytes; drawn into there and
        // shown on the screen, the graph's pixels pass the mask twice.
        DrawScreenSet(bigger);
        GraphFill(bigger, 90, 60, 30, 255, nullptr);
        BoxDraw(4, 4, 44, 40, 0x60F060u, 1);
        DrawScreenSet(kScreenBack);
        GraphDraw(-6, 10, bigger, 0);
        // A changed mask: the bar holds back a column more.
        const HANDLE_ID bar = MaskLoad("bar.png");
        EXPECT_GT(bar, 0);
        EXPECT_EQ(MaskHandleDraw(17, 0, bar, 1), 0);
        BoxDraw(10, 34, 30, 39, 0x0000FFu, 1);
        // Masking off: the draw reaches every pixel again.
        EXPECT_EQ(MaskScreenUseSet(0), 0);
        BoxDraw(33, 36, 40, 40, 0xFFFF00u, 1);
        const std::vector<uint32_t> out = ScreenPixels();
        MaskScreenDelete();
        MaskDeleteAll();
        GraphDelete(bigger);
        GraphDelete(cross);
        return out;
    };
    std::vector<uint32_t> soft, hard;
    BothWays(scene, &soft, &hard);
    ASSERT_EQ(run, 2);
    // The cross at (1, 1): column 5 and row 5 of the 9 x 9 graph; nothing later draws there.
    std::vector<std::pair<int, int>> cross;
    for (int i = 1; i < 10; ++i) {
        cross.emplace_back(5, i);
        if (i != 5) cross.emplace_back(i, 5);
    }
    int black = 0;
    for (const auto& [x, y] : cross) {
        const size_t at = size_t(y * kSize + x);
        EXPECT_EQ(soft[at], under[0][at]) << x << ", " << y;
        EXPECT_TRUE(hard[at] == 0xFF000000u || hard[at] == under[1][at]) << x << ", " << y;
        black += hard[at] == 0xFF000000u;
        soft[at] = hard[at];
    }
    EXPECT_GT(black, 0) << "the mask lets some of the cross through";
    EXPECT_EQ(Differences(soft, hard, 4, 0), "");
}

// Text of a plain and an edged font, horizontal and vertical, under the mask: the
// glyph texture's text on the device within 8 a channel of the software renderer's glyph
// memory (as unmasked), the mask holding back the same pixels.
TEST_F(D3D11MaskTest, MaskedTextMatchesTheSoftwareRenderer) {
    FontTest::ScriptedGlyphs glyphs;
    const Platform::Services saved = Platform::Installed();
    HANDLE_ID normal = -1, edge = -1;
    auto begin = [&] {
        Platform::Services services = Platform::Installed();
        services.glyphs = &glyphs;
        Platform::Install(services);
        // Graphics started the fonts over the glyph source it found; they start again over this one.
        FontSystemTerm();
        FontSystemGet() = FONT_SYSTEM{};
        ASSERT_EQ(FontSystemInit(), 0);
        normal = CreateFontToHandleW(u"Scripted Gothic", 12, 6, MX_FONTTYPE_NORMAL, 1, -1, 0, -1);
        edge = CreateFontToHandleW(u"Scripted Gothic", 12, 6, MX_FONTTYPE_EDGE, 1, 2, 0, -1);
        ASSERT_GE(normal, 0);
        ASSERT_GE(edge, 0);
    };
    auto end = [&] {
        FontSystemTerm();
        FontSystemGet() = FONT_SYSTEM{};
        Platform::Install(saved);
    };
    auto scene = [&] {
        Background();
        MaskOn();
        FontDrawStringW(1, 1, u"AAAA", -1, 0xF0C040, normal, 0, 0);
        FontDrawStringW(3, 15, u"AAA", -1, 0x40C0F0, edge, 0xC02020, 0);
        FontDrawStringW(36, 2, u"AA", -1, 0x80FF80, normal, 0, 1);
        FontDrawStringW(12, 26, u"AAA", -1, 0xFFFFFF, normal, 0, 0);
        const std::vector<uint32_t> out = ScreenPixels();
        MaskScreenDelete();
        MaskDeleteAll();
        return out;
    };
    std::vector<uint32_t> soft, hard;
    BothWays(scene, &soft, &hard, begin, end);
    EXPECT_EQ(Differences(soft, hard, 8, 0), "");
}

// What the mask lets through of `drawn` over `under`, pixel by pixel.
std::vector<uint32_t> ThroughMask(const std::vector<uint32_t>& under, const std::vector<uint32_t>& drawn) {
    const TestSupport::RgbaImage mask = MaskPicture();
    std::vector<uint32_t> out = under;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            if ((mask.At(x, y) & 0xFF) == 0) out[size_t(y * kSize + x)] = drawn[size_t(y * kSize + x)];
    return out;
}

// Triangles and the quadrangle of a thick line: their edges on the device lie only within a
// pixel of the software renderer's (compared unmasked elsewhere), so the reference here is the
// device's own unmasked picture put through the mask picture by the rule above, exactly.
TEST_F(D3D11MaskTest, MaskedTrianglesAndThickLinesShowOnlyWhereTheMaskLetsThrough) {
    ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
    ASSERT_EQ(GraphicsApiType, kGraphicsApiD3D11);
    auto shapes = [] {
        TriangleDraw(2, 2, 37, 8, 10, 36, 0xF0C020u, 1);
        TriangleDraw(36, 20, 20, 38, 38, 38, 0x20F0C0u, 0);
        LineDraw(3, 30, 36, 14, 0xFFFFFFu, 4);
        return ScreenPixels();
    };
    Background();
    const std::vector<uint32_t> under = ScreenPixels();
    const std::vector<uint32_t> unmasked = shapes();
    Background();
    MaskOn();
    const std::vector<uint32_t> masked = shapes();
    EXPECT_EQ(Differences(ThroughMask(under, unmasked), masked, 0, 0), "");
    EXPECT_NE(masked, under) << "the shapes show";
    ASSERT_EQ(MaskScreenDelete(), 0);
    EXPECT_EQ(MaskDeleteAll(), 0);
}

// Each mask step draws behind the state cache's back and then puts the cache's states in force
// again: after an opening half whose closing half never comes (its rectangle empty there), a
// draw of the back end alone lands in the work screen through the draw area's viewport; after
// a closing half, the work screen takes the draws again rather than the screen.
TEST_F(D3D11MaskTest, EveryMaskStepLeavesTheDrawTargetAndViewportInForce) {
    ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
    ASSERT_EQ(GraphicsApiType, kGraphicsApiD3D11);
    DrawScreenClear(nullptr);
    MaskOn();
    const D3D11MaskScreenObjects& objects = D3D11MaskScreenObjectsGet();
    ASSERT_NE(objects.screen, nullptr);
    ASSERT_NE(objects.image, nullptr);
    const D3D11DeviceState& state = D3D11DeviceStateGet();
    EXPECT_EQ(state.targets[0], objects.screen);
    const MX_RECT area{8, 6, 36, 34};
    ASSERT_EQ(DrawAreaSet(area.left, area.top, area.right, area.bottom), 0);
    ASSERT_EQ(Draw2DSetup(), 0);
    ASSERT_EQ(Gfx_DrawAreaApply(), 0);

    const MX_RECT some{10, 10, 20, 20}, none{20, 20, 20, 30};
    ASSERT_EQ(D3D11Mask_DrawBegin(&some), 0);
    ASSERT_EQ(D3D11Mask_DrawAfter(&none), 0);
    ASSERT_EQ(D3D11Mask_DrawBegin(&area), 0);
    ASSERT_EQ(Gfx_FillBoxDraw(0, 0, kSize, kSize, 0x3366CCu), 0);
    ASSERT_EQ(D3D11Mask_DrawAfter(&area), 0);
    // Never put back through the mask: it must not reach the screen.
    ASSERT_EQ(Gfx_FillBoxDraw(0, 0, kSize, kSize, 0xFF0000u), 0);
    const std::vector<uint32_t> black(size_t(kSize * kSize), 0xFF000000u);
    std::vector<uint32_t> box = black;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) box[size_t(y * kSize + x)] = 0xFF3366CCu;
    EXPECT_EQ(Differences(ThroughMask(black, box), ScreenPixels(), 0, 0), "");

    // Off: the screen again, the draw area's viewport kept.
    ASSERT_EQ(MaskScreenUseSet(0), 0);
    const D3D11SubBackBuffer& sub = D3D11GfxStateGet().subBackBuffer;
    EXPECT_EQ(state.targets[0], sub.multisampleTexture ? sub.multisampleTexture : sub.texture);
    EXPECT_EQ(state.targetViews[0], sub.target);
    EXPECT_EQ(state.viewport.TopLeftX, float(area.left));
    EXPECT_EQ(state.viewport.TopLeftY, float(area.top));
    EXPECT_EQ(state.viewport.Width, float(area.right - area.left));
    EXPECT_EQ(state.viewport.Height, float(area.bottom - area.top));
    ASSERT_EQ(MaskScreenDelete(), 0);
    EXPECT_EQ(MaskDeleteAll(), 0);
}

// The mask's device objects: released with the device at a mode change and made again on the
// new one (the mask bytes start all passing again, as after any restore), the work screen kept
// as the draw target through the present that makes the sub back buffer again; released when
// the mask screen is deleted; nothing of them left once the layer ends with a mask screen made.
TEST_F(D3D11MaskTest, TheMasksObjectsFollowTheDeviceAndNoneOutliveIt) {
    int before[kD3D11LiveKindCount];
    std::copy(std::begin(D3D11ApiGlobalsGet().liveCounts), std::end(D3D11ApiGlobalsGet().liveCounts), before);
    ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
    ASSERT_EQ(GraphicsApiType, kGraphicsApiD3D11);
    const int textures = D3D11ApiGlobalsGet().liveCounts[kD3D11LiveTexture2D];
    const int views = D3D11ApiGlobalsGet().liveCounts[kD3D11LiveShaderResourceView];
    const int targets = D3D11ApiGlobalsGet().liveCounts[kD3D11LiveRenderTargetView];
    Background();
    const HANDLE_ID mask = MaskOn();
    EXPECT_EQ(D3D11ApiGlobalsGet().liveCounts[kD3D11LiveTexture2D], textures + 2);
    EXPECT_EQ(D3D11ApiGlobalsGet().liveCounts[kD3D11LiveShaderResourceView], views + 2);
    EXPECT_EQ(D3D11ApiGlobalsGet().liveCounts[kD3D11LiveRenderTargetView], targets + 1);

    ASSERT_EQ(Gfx_GraphSystemRestore(1, kSize, kSize, 32, 0), 0);
    ASSERT_TRUE(D3D11Api_DeviceExists());
    ASSERT_EQ(Gfx_FramePresent(), 0);
    const D3D11MaskScreenObjects& objects = D3D11MaskScreenObjectsGet();
    ASSERT_NE(objects.screen, nullptr);
    EXPECT_EQ(D3D11DeviceStateGet().targets[0], objects.screen);
    EXPECT_EQ(D3D11ApiGlobalsGet().liveCounts[kD3D11LiveTexture2D], textures + 2);
    EXPECT_EQ(D3D11ApiGlobalsGet().liveCounts[kD3D11LiveShaderResourceView], views + 2);
    EXPECT_EQ(D3D11ApiGlobalsGet().liveCounts[kD3D11LiveRenderTargetView], targets + 1);
    Background();
    const std::vector<uint32_t> under = ScreenPixels();
    auto box = [] {
        BoxDraw(5, 5, 35, 35, 0x3366CCu, 1);
        return ScreenPixels();
    };
    const std::vector<uint32_t> passing = box();
    Background();
    ASSERT_EQ(MaskHandleDraw(0, 0, mask, 2), 0);
    EXPECT_EQ(Differences(ThroughMask(under, passing), box(), 0, 0), "");

    ASSERT_EQ(MaskScreenDelete(), 0);
    EXPECT_EQ(objects.screen, nullptr);
    EXPECT_EQ(D3D11ApiGlobalsGet().liveCounts[kD3D11LiveTexture2D], textures);
    EXPECT_EQ(D3D11ApiGlobalsGet().liveCounts[kD3D11LiveShaderResourceView], views);
    EXPECT_EQ(D3D11ApiGlobalsGet().liveCounts[kD3D11LiveRenderTargetView], targets);
    MaskOn();
    GraphicsTerminate();
    EXPECT_EQ(objects.screen, nullptr);
    EXPECT_EQ(objects.image, nullptr);
    for (int kind = 0; kind < kD3D11LiveKindCount; ++kind)
        EXPECT_EQ(D3D11ApiGlobalsGet().liveCounts[kind], before[kind]) << "kind " << kind;
}

// At 16-bit colour the work screen of masked drawing still has the screen's own format: a blended
// draw, whose colours a 16-bit format cannot hold, passes the mask with the colours it has
// unmasked, wherever the mask lets it through.
TEST_F(D3D11MaskTest, AtSixteenBitColourMaskedDrawsKeepTheScreensColours) {
    GraphicsStateGet().colorBits = 16;
    ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
    ASSERT_EQ(GraphicsApiType, kGraphicsApiD3D11);
    Background();
    const std::vector<uint32_t> under = ScreenPixels();
    auto boxes = [] {
        BlendModeSet(1, 100);
        BoxDraw(5, 5, 35, 35, 0xF03090u, 1);
        BoxDraw(12, 2, 30, 38, 0x30F0A0u, 1);
        BlendModeSet(0, 255);
        return ScreenPixels();
    };
    const std::vector<uint32_t> unmasked = boxes();
    EXPECT_NE(unmasked, under) << "the boxes show";
    Background();
    MaskOn();
    EXPECT_EQ(Differences(ThroughMask(under, unmasked), boxes(), 0, 0), "");
    ASSERT_EQ(MaskScreenDelete(), 0);
    EXPECT_EQ(MaskDeleteAll(), 0);
}

// With a multisampled screen the draws land in the multisampled texture and its single-sample
// one is stale until resolved: the copy-in reads the resolved screen, so pixels a masked draw
// leaves untouched (a graph's transparent cross) keep what the screen showed.
TEST_F(D3D11MaskTest, TheCopyInReadsTheResolvedMultisampledScreen) {
    ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
    ASSERT_EQ(GraphicsApiType, kGraphicsApiD3D11);
    D3D11SubBackBuffer& sub = D3D11GfxStateGet().subBackBuffer;
    ASSERT_NE(sub.texture, nullptr);
    UINT samples = 4, quality = 0;
    if (D3D11Api_MultisampleFit(sub.format, &samples, &quality, 1) != 0) GTEST_SKIP() << "no 4-sample screen format";
    D3D11_TEXTURE2D_DESC desc{};
    D3D11Api_Texture2DGetDesc(sub.texture, &desc);
    desc.SampleDesc = {samples, 0};
    desc.BindFlags = D3D11_BIND_RENDER_TARGET;
    ID3D11Texture2D* multisampled = nullptr;
    ID3D11RenderTargetView* target = nullptr;
    ASSERT_EQ(D3D11Api_CreateTexture2D(&desc, nullptr, &multisampled), S_OK);
    D3D11_RENDER_TARGET_VIEW_DESC view{};
    view.Format = sub.format;
    view.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DMS;
    ASSERT_EQ(D3D11Api_CreateRenderTargetView(multisampled, &view, &target), S_OK);
    ID3D11RenderTargetView* const singleTarget = sub.target;
    sub.multisampleTexture = multisampled;
    sub.target = target;
    ASSERT_EQ(D3D11Gfx_ScreenTargetBind(), 0);

    const HANDLE_ID cross = CrossGraph(9);
    ASSERT_GT(cross, 0);
    Background();
    const std::vector<uint32_t> under = ScreenPixels();
    auto crosses = [&] {
        GraphDraw(2, 2, cross, 1);
        GraphDraw(20, 24, cross, 1);
        return ScreenPixels();
    };
    const std::vector<uint32_t> unmasked = crosses();
    // Read back (so resolved) over another colour, then drawn over in the multisampled texture
    // only: the single-sample texture is stale.
    BoxDraw(0, 0, kSize, kSize, 0x808080u, 1);
    EXPECT_EQ(uint32_t(DrawScreenPixelGet(0, 0)) & 0xFFFFFFu, 0x808080u);
    Background();
    MaskOn();
    EXPECT_EQ(Differences(ThroughMask(under, unmasked), crosses(), 0, 0), "");
    ASSERT_EQ(MaskScreenDelete(), 0);
    EXPECT_EQ(MaskDeleteAll(), 0);

    sub.multisampleTexture = nullptr;
    sub.target = singleTarget;
    ASSERT_EQ(D3D11Gfx_ScreenTargetBind(), 0);
    D3D11Api_RenderTargetViewRelease(target);
    D3D11Api_Texture2DRelease(multisampled);
    EXPECT_EQ(GraphDelete(cross), 0);
}

}  // namespace d3d11_mask_test
#endif
