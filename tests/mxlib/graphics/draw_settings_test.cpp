#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "graphics_fixture.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_transfer.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/shadow_map.h"
#include "mxlib/graphics/transform_state.h"

namespace {

using namespace MxLib;
using GfxTest::GraphicsFixture;

class DrawSettingsTest : public GraphicsFixture {};

TEST_F(DrawSettingsTest, BlendParameterClampsAfterTheUnchangedCompare) {
    Start(64, 64, 32);
    EXPECT_EQ(BlendModeSet(1, 300), 0);
    int mode = 0, param = 0;
    BlendModeGet(&mode, &param);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(param, 255);
    EXPECT_EQ(MemImgState.blendParam, 255);
    // Compared before the clamp: the same call goes through again.
    MemImgState.blendParam = 0;
    EXPECT_EQ(BlendModeSet(1, 300), 0);
    EXPECT_EQ(MemImgState.blendParam, 255);
    EXPECT_EQ(BlendModeSet(2, -5), 0);
    BlendModeGet(&mode, &param);
    EXPECT_EQ(param, 0);
    DrawBrightnessSet(300, -1, 128);
    EXPECT_EQ(MemImgState.drawBright, 0xFF0080u);
    DrawAddColorSet(400, 0, -3);
    int r = 0, g = 0, b = 0;
    DrawAddColorGet(&r, &g, &b);
    EXPECT_EQ(r, 400);  // the add colour is not clamped
    EXPECT_EQ(b, -3);
}

// The hardware back ends index their blend tables with the mode: one past either end is
// refused and the settings stay as they were.
TEST_F(DrawSettingsTest, BlendModesOutsideTheTableAreRefused) {
    Start(64, 64, 32);
    ASSERT_EQ(BlendModeSet(2, 100), 0);
    for (const int mode : {-1, kBlendModeCount, 1000, INT32_MIN}) {
        EXPECT_EQ(BlendModeSet(mode, 50), -1) << mode;
        int kept = -9, param = -9;
        BlendModeGet(&kept, &param);
        EXPECT_EQ(kept, 2) << mode;
        EXPECT_EQ(param, 100) << mode;
        EXPECT_EQ(MemImgState.blendMode, 2) << mode;
    }
    EXPECT_EQ(BlendModeSet(kBlendModeCount - 1, 50), 0);
    EXPECT_EQ(BlendModeSet(0, 255), 0);
}

TEST_F(DrawSettingsTest, DrawAreaOrdersAndClamps) {
    Start(640, 480, 16);
    struct Row {
        MX_RECT in, out;
        int empty;
    };
    const Row rows[] = {
        {{100, 100, 50, 50}, {50, 50, 100, 100}, 0},
        {{10, 10, 10, 200}, {10, 10, 10, 200}, 1},
        {{-20, -20, 1000, 1000}, {0, 0, 640, 480}, 0},
        {{700, 500, 800, 900}, {640, 480, 640, 480}, 1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(DrawAreaSet(row.in.left, row.in.top, row.in.right, row.in.bottom), 0);
        MX_RECT got{};
        DrawAreaGet(&got);
        EXPECT_EQ(got.left, row.out.left);
        EXPECT_EQ(got.top, row.out.top);
        EXPECT_EQ(got.right, row.out.right);
        EXPECT_EQ(got.bottom, row.out.bottom);
        EXPECT_EQ(DrawSettingsGet().emptyArea, row.empty);
        EXPECT_EQ(MemImgState.drawArea.right, row.out.right);
    }
}

TEST_F(DrawSettingsTest, EmptyAreaSuppressesEveryDraw) {
    Start(64, 64, 32);
    const HANDLE_ID h = GraphCreateBlank(8, 8, 1);
    GraphFill(h, 255, 255, 255, 255, nullptr);
    DrawAreaSet(10, 10, 10, 200);
    EXPECT_EQ(GraphDraw(10, 10, h, 0), 0);
    EXPECT_EQ(ScreenPixel(12, 12) & 0xFFFFFF, 0u);
    DrawAreaSet(0, 0, 64, 64);
    EXPECT_EQ(GraphDraw(10, 10, h, 0), 0);
    EXPECT_EQ(ScreenPixel(12, 12) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(DrawSettingsTest, DrawScreenChoice) {
    Start(64, 48, 32);
    EXPECT_EQ(DrawScreenSet(-1), -1);
    EXPECT_EQ(DrawScreenSet(-5), -1);
    EXPECT_EQ(DrawScreenGet(), kScreenBack);
    const HANDLE_ID plain = GraphCreateBlank(16, 16, 1);
    EXPECT_EQ(DrawScreenSet(plain), -1);  // not drawable
    const HANDLE_ID target = ScreenGraphCreate(20, 10, 0);
    ASSERT_EQ(DrawScreenSet(target), 0);
    MX_RECT area{};
    DrawAreaGet(&area);
    EXPECT_EQ(area.right, 20);
    EXPECT_EQ(area.bottom, 10);
    // Codes without a size of their own keep the size and the area.
    EXPECT_EQ(DrawScreenSet(-3), 0);
    DrawAreaGet(&area);
    EXPECT_EQ(area.right, 20);
    // Leaving the front screen presents once.
    ASSERT_EQ(DrawScreenSet(kScreenFront), 0);
    const uint32_t before = GraphicsStateGet().presentCount;
    ASSERT_EQ(DrawScreenSet(kScreenBack), 0);
    EXPECT_EQ(GraphicsStateGet().presentCount, before + 1);
    ASSERT_EQ(DrawScreenSet(kScreenBack), 0);
    EXPECT_EQ(GraphicsStateGet().presentCount, before + 1);
    DrawAreaGet(&area);
    EXPECT_EQ(area.right, 64);
    EXPECT_EQ(area.bottom, 48);
}

TEST_F(DrawSettingsTest, ClearUsesTheBackgroundAndWholeScreenForNegativeRects) {
    Start(16, 16, 32);
    GraphicsStateGet().backgroundR = 0x10;
    GraphicsStateGet().backgroundG = 0x20;
    GraphicsStateGet().backgroundB = 0x30;
    const MX_RECT part{2, 2, 4, 4};
    DrawScreenClear(&part);
    EXPECT_EQ(ScreenPixel(3, 3) & 0xFFFFFF, 0x102030u);
    EXPECT_EQ(ScreenPixel(5, 5) & 0xFFFFFF, 0u);
    const MX_RECT negative{-1, 0, 2, 2};
    DrawScreenClear(&negative);
    EXPECT_EQ(ScreenPixel(15, 15) & 0xFFFFFF, 0x102030u);
}

TEST_F(DrawSettingsTest, BlendGraphSettings) {
    Start(64, 64, 32);
    const HANDLE_ID blend = GraphCreateBlank(8, 8, 1);
    EXPECT_EQ(BlendGraphSet(blend, 3, 0, 0), -1);
    EXPECT_EQ(BlendGraphWipeSet(blend, 300, 64), 0);
    EXPECT_EQ(DrawSettingsGet().blendGraph, blend);
    EXPECT_EQ(DrawSettingsGet().blendBorderParam, 255);
    EXPECT_EQ(GraphicsStateGet().blendImage, &GraphRecordGet(blend, 0)->orig->image);
    // A blend graph smaller than the drawn graph refuses the software draw.
    const HANDLE_ID big = GraphCreateBlank(16, 16, 1);
    EXPECT_EQ(GraphDraw(0, 0, big, 0), -1);
    EXPECT_EQ(BlendGraphWipeSet(0, 0, 0), 0);
    EXPECT_EQ(DrawSettingsGet().blendGraph, -1);
    EXPECT_EQ(GraphicsStateGet().blendImage, nullptr);
    EXPECT_EQ(GraphDraw(0, 0, big, 0), 0);
    EXPECT_EQ(BlendGraphSet(0x7654321, 1, 0, 0), -1);
}

TEST_F(DrawSettingsTest, SnapshotRoundTrip) {
    Start(64, 64, 32);
    BlendModeSet(1, 128);
    DrawAreaSet(5, 6, 30, 40);
    GRAPHICS_SETTINGS saved;
    GraphicsSettingsSave(&saved);
    BlendModeSet(0, 0);
    DrawAreaSet(0, 0, 64, 64);
    const HANDLE_ID target = ScreenGraphCreate(8, 8, 0);
    DrawScreenSet(target);
    GraphicsSettingsRestore(&saved);
    int mode = 0, param = 0;
    BlendModeGet(&mode, &param);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(param, 128);
    EXPECT_EQ(DrawScreenGet(), kScreenBack);
    MX_RECT area{};
    DrawAreaGet(&area);
    EXPECT_EQ(area.left, 5);
    EXPECT_EQ(area.bottom, 40);
}

TEST_F(DrawSettingsTest, DrawsBeforeStartUpOrWithoutTheLibraryFail) {
    GfxTest::GraphicsStateClear();
    EXPECT_EQ(GraphDraw(0, 0, 1, 0), -1);
    EXPECT_EQ(DrawScreenSet(kScreenBack), -1);
    Start(16, 16, 32);
    const HANDLE_ID h = GraphCreateBlank(4, 4, 1);
    LibSystemStateGet().initialised = 0;
    EXPECT_EQ(GraphDraw(0, 0, h, 0), -1);
    LibSystemStateGet().initialised = 1;
    EXPECT_EQ(GraphDraw(0, 0, h, 0), 0);
    EXPECT_EQ(GraphDraw(0, 0, h + 1, 0), -1);
}

std::string* g_screenCalls = nullptr;

// Leaving the front screen on a device: the sub back buffer is prepared, then the frame is
// presented, then the device takes the new screen. Other changes present nothing, and the
// software renderer has no sub back buffer to prepare.
TEST_F(DrawSettingsTest, LeavingTheFrontScreenPreparesTheSubBackBufferBeforePresenting) {
    Start(64, 48, 32);
    static GFX_BACKEND backend;
    backend = GFX_BACKEND{};
    backend.SubBackBufferPrepare = [] { return *g_screenCalls += "prepare ", 0; };
    backend.FramePresent = [] { return *g_screenCalls += "present ", 0; };
    backend.DrawScreenSet = [](int screen, int, int, GRAPH_RECORD*, GRAPH_RECORD*, SHADOWMAP_RECORD*,
                               SHADOWMAP_RECORD*) {
        return *g_screenCalls += "screen " + std::to_string(screen) + " ", 0;
    };
    std::string calls;
    g_screenCalls = &calls;
    GfxBackendSet(kGraphicsApiD3D9, &backend);
    GraphicsApiType = kGraphicsApiD3D9;
    const struct {
        int hardware;
        HANDLE_ID from, to;
        const char* calls;
    } cases[] = {
        {1, kScreenFront, kScreenBack, "prepare present screen -2 presented 1"},
        {1, kScreenFront, kScreenFront, "prepare present screen -4 presented 1"},
        {1, kScreenBack, kScreenFront, "screen -4 presented 0"},
        {1, kScreenBack, -3, "screen -3 presented 0"},
        {0, kScreenFront, kScreenBack, "presented 1"},
    };
    for (const auto& c : cases) {
        GraphicsStateGet().hardwareActive = c.hardware;
        ASSERT_EQ(DrawScreenSet(c.from), 0);
        calls.clear();
        const uint32_t before = GraphicsStateGet().presentCount;
        ASSERT_EQ(DrawScreenSet(c.to), 0);
        calls += "presented " + std::to_string(GraphicsStateGet().presentCount - before);
        EXPECT_EQ(calls, c.calls) << c.hardware << " " << c.from << " -> " << c.to;
    }
    GraphicsStateGet().hardwareActive = 0;
    GraphicsApiType = kGraphicsApiSoftware;
    GfxBackendSet(kGraphicsApiD3D9, nullptr);
    g_screenCalls = nullptr;
}

std::string* g_pushCalls = nullptr;

// A recording back end made the active device for one test.
class RecordingBackend {
public:
    explicit RecordingBackend(std::string* calls) {
        g_pushCalls = calls;
        backend_ = GFX_BACKEND{};
        GfxBackendSet(kGraphicsApiD3D9, &backend_);
        GraphicsApiType = kGraphicsApiD3D9;
        GraphicsStateGet().hardwareActive = 1;
    }
    ~RecordingBackend() {
        GraphicsStateGet().hardwareActive = 0;
        GraphicsApiType = kGraphicsApiSoftware;
        GfxBackendSet(kGraphicsApiD3D9, nullptr);
        g_pushCalls = nullptr;
    }
    GFX_BACKEND& Table() { return backend_; }

private:
    static inline GFX_BACKEND backend_;
};

// The device samples graphs as the draw mode says from the change on; an unchanged mode is not
// handed over again, and a restored snapshot hands its mode over too.
TEST_F(DrawSettingsTest, DrawModeIsHandedToTheDevice) {
    Start(64, 48, 32);
    std::string calls;
    RecordingBackend device(&calls);
    device.Table().DrawModeSet = [](int mode) { return *g_pushCalls += "mode " + std::to_string(mode) + " ", 0; };
    GRAPHICS_SETTINGS nearest;
    GraphicsSettingsSave(&nearest);
    const struct {
        int mode;
        const char* calls;
    } cases[] = {{1, "mode 1 "}, {1, ""}, {2, "mode 2 "}, {0, "mode 0 "}};
    for (const auto& c : cases) {
        calls.clear();
        EXPECT_EQ(DrawModeSet(c.mode), 0);
        EXPECT_EQ(calls, c.calls) << c.mode;
        EXPECT_EQ(DrawSettingsGet().drawMode, c.mode);
    }
    DrawModeSet(2);
    calls.clear();
    GraphicsSettingsRestore(&nearest);
    EXPECT_NE(calls.find("mode 0 "), std::string::npos) << calls;
}

// Starting the draw settings hands the default fog to the device, which would otherwise keep
// the fog of the previous screen mode.
TEST_F(DrawSettingsTest, StartUpHandsTheDefaultFogToTheDevice) {
    Start(64, 48, 32);
    std::string calls;
    RecordingBackend device(&calls);
    device.Table().FogVertexModeSet = [](int mode) { return *g_pushCalls += "mode " + std::to_string(mode) + " ", 0; };
    device.Table().FogColorSet = [](uint32_t color) {
        char text[32];
        std::snprintf(text, sizeof text, "color %08X ", unsigned(color));
        return *g_pushCalls += text, 0;
    };
    device.Table().FogStartEndSet = [](float start, float end) {
        return *g_pushCalls += "range " + std::to_string(int(start)) + " " + std::to_string(int(end)) + " ", 0;
    };
    ASSERT_EQ(DrawSettingsInit(), 0);
    EXPECT_EQ(calls, "mode 3 color FFFFFFFF range 0 1500 ");
    EXPECT_EQ(DrawSettingsGet().fogMode, 3);
    EXPECT_EQ(DrawSettingsGet().fogColor, 0xFFFFFFFFu);
    EXPECT_EQ(DrawSettingsGet().fogEnd, 1500.0f);
}

HANDLE_ID g_refusedTarget = -1;

// A target the device refuses is not recorded: the slot keeps the target it had, so a later
// rebind does not hand the device a graph it refused.
TEST_F(DrawSettingsTest, RefusedRenderTargetLeavesTheSlotAsItWas) {
    Start(64, 48, 32);
    const HANDLE_ID taken = ScreenGraphCreate(16, 16, 0);
    const HANDLE_ID refused = ScreenGraphCreate(8, 8, 0);
    std::string calls;
    RecordingBackend device(&calls);
    device.Table().ShaderRenderTargetSet = [](int slot, int graph, int face, int) {
        *g_pushCalls += "target " + std::to_string(slot) + " " + std::to_string(face) + " ";
        return graph == g_refusedTarget ? -1 : 0;
    };
    g_refusedTarget = refused;
    GraphicsStateGet().renderTargetCount = 4;
    ASSERT_EQ(ShaderRenderTargetSet(2, taken, 1, 0), 0);
    ASSERT_EQ(ShaderRenderTargetSet(0, taken, 1, 0), 0);
    const struct {
        int slot, surface;
    } cases[] = {{2, 3}, {0, 2}};
    for (const auto& c : cases) {
        calls.clear();
        EXPECT_EQ(ShaderRenderTargetSet(c.slot, refused, c.surface, 0), -1);
        EXPECT_EQ(calls, "target " + std::to_string(c.slot) + " " + std::to_string(c.surface) + " ");
        const DRAW_SETTINGS& s = DrawSettingsGet();
        EXPECT_EQ(c.slot == 0 ? s.drawScreen : s.renderTargets[c.slot - 1], taken) << c.slot;
        EXPECT_EQ(s.surfaceIndex[c.slot], 1) << c.slot;
        EXPECT_EQ(s.drawScreenWidth, 16) << c.slot;
    }
    g_refusedTarget = -1;
}

// A new draw area maps the projected square onto itself and is handed to the device; an empty
// one is neither (nothing is drawn into it), so the last real area stays in force.
TEST_F(DrawSettingsTest, DrawAreaSetsTheViewportAndTellsTheDeviceUnlessEmpty) {
    Start(640, 480, 32);
    std::string calls;
    RecordingBackend device(&calls);
    device.Table().DrawAreaApply = [] {
        const MX_RECT& a = DrawSettingsGet().drawArea;
        char text[48];
        std::snprintf(text, sizeof text, "area %d %d %d %d ", a.left, a.top, a.right, a.bottom);
        return *g_pushCalls += text, 0;
    };
    const struct {
        MX_RECT in;
        const char* calls;
        // Where the projected corners (-1, 1) and (1, -1) land.
        double left, top, right, bottom;
    } cases[] = {
        {{10, 20, 110, 70}, "area 10 20 110 70 ", 10, 20, 110, 70},
        {{0, 0, 640, 480}, "area 0 0 640 480 ", 0, 0, 640, 480},
        {{10, 10, 10, 200}, "", 0, 0, 640, 480},
        // The centre is the integer middle, so an odd size lands half a pixel to the top left.
        {{300, 100, 301, 103}, "area 300 100 301 103 ", 299.5, 99.5, 300.5, 102.5},
    };
    for (const auto& c : cases) {
        calls.clear();
        ASSERT_EQ(DrawAreaSet(c.in.left, c.in.top, c.in.right, c.in.bottom), 0);
        EXPECT_EQ(calls, c.calls) << c.in.left;
        const MAT4D& v = TransformStateGet().viewport;
        EXPECT_DOUBLE_EQ(-v.m[0][0] + v.m[3][0], c.left) << c.in.left;
        EXPECT_DOUBLE_EQ(v.m[1][1] + v.m[3][1], c.top) << c.in.left;
        EXPECT_DOUBLE_EQ(v.m[0][0] + v.m[3][0], c.right) << c.in.left;
        EXPECT_DOUBLE_EQ(-v.m[1][1] + v.m[3][1], c.bottom) << c.in.left;
    }
}

// The area is clipped to the target as it is drawn into: a graph bound at a mip level by that
// level's size, a shadow map by its own, one not set up yet refused.
TEST_F(DrawSettingsTest, DrawAreaClipsToTheTargetAtItsMipLevel) {
    Start(640, 480, 32);
    const HANDLE_ID graph = ScreenGraphCreate(64, 32, 0);
    const HANDLE_ID shadow = HandleAdd(kHandleTypeShadowMap, 0, -1);
    const HANDLE_ID unset = HandleAdd(kHandleTypeShadowMap, 0, -1);
    ShadowMapRecordGet(shadow, 0)->width = 96;
    ShadowMapRecordGet(shadow, 0)->height = 48;
    std::string calls;
    RecordingBackend device(&calls);
    device.Table().ShaderRenderTargetSet = [](int, int, int, int) { return 0; };
    ASSERT_EQ(ShaderRenderTargetSet(0, graph, 0, 1), 0);
    MX_RECT area{};
    ASSERT_EQ(DrawAreaSet(-5, -5, 1000, 1000), 0);
    DrawAreaGet(&area);
    EXPECT_EQ(area.right, 32);
    EXPECT_EQ(area.bottom, 16);
    DrawSettingsGet().drawScreen = shadow;
    ASSERT_EQ(DrawAreaSet(-5, -5, 1000, 1000), 0);
    DrawAreaGet(&area);
    EXPECT_EQ(area.right, 96);
    EXPECT_EQ(area.bottom, 48);
    DrawSettingsGet().drawScreen = unset;
    EXPECT_EQ(DrawAreaSet(1, 2, 3, 4), -1);
    DrawAreaGet(&area);
    EXPECT_EQ(area.right, 96);
    DrawSettingsGet().drawScreen = kScreenBack;
}

}  // namespace
