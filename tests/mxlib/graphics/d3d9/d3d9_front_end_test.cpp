// The layer started with the Direct3D 9 back end installed, drawing through its front end as the
// player does, against the same frame from the software renderer.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mxlib/core/clock.h"
#include "mxlib/core/handle.h"
#include "mxlib/core/library.h"
#include "mxlib/core/math.h"
#include "mxlib/core/memory.h"
#include "mxlib/core/window_hooks.h"
#include "mxlib/core/window_state.h"
#include "mxlib/file/file_access.h"
#include "mxlib/graphics/buffer_handle.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/draw_screen_access.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graph_transfer.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/mask_screen.h"
#include "mxlib/graphics/screen_mode.h"
#include "mxlib/graphics/shader_handle.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "mxlib/graphics/transform_state.h"
#include "mxlib/image/base_image.h"
#include "mxlib/model/model.h"
#include "support/image_writer.h"
#include "support/native_window_test.h"
#include "support/source_folder.h"
#include "support/temp_folder.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_fixture.h"
#include "mxlib/graphics/device_blend_alpha.h"
#include "mxlib/graphics/dxt_cube.h"
#include "mxlib/graphics/dxt_levels.h"
#include "mxlib/graphics/dxt_picture.h"
#include "mxlib/graphics/graph_pieces_save.h"
#include "mxlib/graphics/graph_rects_read.h"
// The back end's own headers follow the fixture's.
#include "d3d9_model_builder.h"
#include "mxlib/graphics/d3d9/d3d9_backend.h"
#include "mxlib/graphics/d3d9/d3d9_buffer.h"
#include "mxlib/graphics/d3d9/d3d9_evaluator.h"
#include "mxlib/graphics/d3d9/d3d9_mask.h"
#include "mxlib/graphics/d3d9/d3d9_model_draw.h"
#include "mxlib/graphics/d3d9/d3d9_model_shader.h"
#include "mxlib/graphics/d3d9/d3d9_screen.h"
#include "mxlib/graphics/d3d9/d3d9_shader.h"
#include "mxlib/graphics/d3d9/d3d9_state.h"
#include "mxlib/graphics/d3d9/d3d9_vsync.h"

namespace d3d9_front_end_test {

using namespace MxLib;

constexpr int kWidth = 64, kHeight = 48;
// Row lines of filled circles end a tenth of a pixel inside their last pixel.
constexpr float kCircleEndOffset = -0.1f;

// A 32-bit image of `width` x `height` whose pixels `colour` gives.
template <typename Colour>
std::vector<uint32_t> Pixels(int width, int height, Colour colour) {
    std::vector<uint32_t> out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) out.push_back(colour(x, y));
    return out;
}

// The largest channel difference between the software renderer's frame and Direct3D 9's, one
// level less where the software side lies beyond the device's in the direction `towards` (-1
// darker, +1 lighter). Drawn without transparency, a 32-bit graph's alpha 255 still weighs its
// texels in the software renderer (255 parts of 256: a level darker or the same), while Direct3D
// 9 leaves the alpha out; a subtracting draw then takes a level less off.
int WorstBesideAlphaWeight(const std::vector<uint32_t>& soft, const std::vector<uint32_t>& device, int towards,
                           std::string* where) {
    int worst = soft.size() == device.size() ? 0 : 999;
    for (size_t i = 0; i < soft.size() && i < device.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = int(soft[i] >> shift & 0xFF) - int(device[i] >> shift & 0xFF);
            const int off = d * towards > 0 ? std::abs(d) - 1 : std::abs(d);
            if (off > worst) {
                worst = off;
                char text[96];
                std::snprintf(text, sizeof(text), "%d, %d: software %06x, Direct3D 9 %06x", int(i % kWidth),
                              int(i / kWidth), soft[i], device[i]);
                *where = text;
            }
        }
    return worst;
}

HANDLE_ID GraphOf(std::vector<uint32_t>& pixels, int width, int height) {
    BASEIMAGE image{};
    ColorFormatSetArgb8(&image.colorFormat);
    image.width = width, image.height = height, image.pitch = width * 4;
    image.pixels = pixels.data();
    return GraphCreateFromBaseImage(&image);
}

// A 32-bit graph's pixels as 0xRRGGBB words, read back through the lock.
std::vector<uint32_t> GraphRead(HANDLE_ID graph, int width, int height) {
    std::vector<uint32_t> out;
    const MX_RECT rect{0, 0, width, height};
    BASEIMAGE image{};
    if (DrawScreenLock(&rect, &image, graph, 0, 0, 1, 0) != 0) return out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out.push_back(reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(image.pixels) +
                                                            intptr_t(y) * image.pitch)[x] &
                          0xFFFFFFu);
    DrawScreenUnlock();
    return out;
}

class D3D9FrontEndGuiTest : public TestSupport::NativeWindowTest {
protected:
    void SetUp() override {
        EnterNative("d3d9_front_");
        if (HasFatalFailure() || IsSkipped()) return;
#if !defined(_WIN64)
        if (!TestSupport::Direct3D9Available()) GTEST_SKIP() << "this 32-bit system makes no Direct3D 9 object";
#endif
        // The back end's records outlive the library's runs: they are put back afterwards.
        savedBackEnd_ = std::make_unique<D3D9GfxState>(D3D9GfxStateGet());
        savedManager_ = std::make_unique<D3D9ShaderConstantManager>(D3D9ShaderConstantManagerGet());
        savedCache_ = std::make_unique<D3D9DeviceState>(D3D9DeviceStateGet());
        savedPool_ = std::make_unique<D3D9SysMemPool>(D3D9SysMemPoolGet());
        savedGraphics_ = GraphicsStateGet();
        savedSettings_ = DrawSettingsGet();
        savedMemImg_ = MemImgState;
        savedEndRequest_ = EndRequestGet();
    }
    void TearDown() override {
        if (!installed_) return;
        // What the library's runs installed goes with them.
        GraphicsTerminate();
        GraphicsPlatformReset();
        WindowPartHooksGet() = {};
        LeaveNative();
        if (savedBackEnd_) {
            D3D9GfxStateGet() = *savedBackEnd_;
            D3D9ShaderConstantManagerGet() = *savedManager_;
            D3D9DeviceStateGet() = *savedCache_;
            D3D9SysMemPoolGet() = *savedPool_;
            GraphicsStateGet() = savedGraphics_;
            DrawSettingsGet() = savedSettings_;
            MemImgState = savedMemImg_;
            // A library stopped with its window sets the end request, which makes batches drop
            // what they gather.
            if (!savedEndRequest_) EndRequestClear();
        }
    }

    // The layer started afresh, with Direct3D 9 offered and asked for (the setting's kind: 1 a
    // plain object, 2 9Ex first) or with the software renderer; false (reported) when it did not
    // start.
    bool Start(bool direct3D9, int kind = 1) {
        EXPECT_TRUE(folder_.Enter("d3d9_front_"));  // stops the run before
        if (direct3D9) {
            // What a setting of the program does: the back end is offered and Direct3D 9 asked for.
            D3D9Gfx_BackendRegister();
            EXPECT_EQ(Direct3DVersionSet(kind), 0);
        }
        const std::string title = direct3D9 ? "d3d9 front end" : "software front end";
        EXPECT_EQ(WindowTitleSet(title.c_str()), 0);
        EXPECT_EQ(ScreenModeSet(kWidth, kHeight, 32, 0), 0);
        RunInBackgroundSet(1);
        if (LibraryStart() != 0) {
            ADD_FAILURE() << folder_.ReadLog();
            return false;
        }
        AwaitWindow(title);
        EXPECT_EQ(GraphicsApiType, direct3D9 ? kGraphicsApiD3D9 : kGraphicsApiSoftware) << folder_.ReadLog();
        EXPECT_EQ(HardwareRenderGet(), direct3D9 ? 1 : 0);
        return true;
    }

    // The screen as 0xRRGGBB words.
    static std::vector<uint32_t> ScreenRead() {
        std::vector<uint32_t> pixels(kWidth * kHeight), screen;
        BASEIMAGE read{};
        ColorFormatSetArgb8(&read.colorFormat);
        read.width = kWidth, read.height = kHeight, read.pitch = kWidth * 4;
        read.pixels = pixels.data();
        EXPECT_EQ(DrawScreenToBaseImage(0, 0, kWidth, kHeight, &read), 0);
        for (uint32_t p : pixels) screen.push_back(p & 0xFFFFFFu);
        return screen;
    }

    // One frame drawn by the layer started afresh, with Direct3D 9 installed or with the software
    // renderer; the screen as 0xRRGGBB words.
    std::vector<uint32_t> Frame(bool direct3D9) {
        if (!Start(direct3D9)) return {};
        std::vector<uint32_t> opaque = Pixels(16, 16, [](int x, int y) {
            return 0xFF000000u | uint32_t(x * 16) << 16 | uint32_t(y * 16) << 8 | uint32_t((x + y) * 7);
        });
        std::vector<uint32_t> alpha = Pixels(8, 8, [](int x, int y) {
            const uint32_t a[4] = {0, 255, 128, 64};
            return a[(x + y) % 4] << 24 | (0x20C040u + (uint32_t(x * 20) << 16));
        });
        const HANDLE_ID plain = GraphOf(opaque, 16, 16), see = GraphOf(alpha, 8, 8);
        const HANDLE_ID target = ScreenGraphCreate(16, 16, 0);
        EXPECT_GT(plain, 0);
        EXPECT_GT(see, 0);
        EXPECT_GT(target, 0);

        EXPECT_EQ(DrawScreenSet(-2), 0);
        DrawScreenClear(nullptr);
        EXPECT_EQ(GraphDraw(2, 2, plain, 0), 0);
        BlendModeSet(1, 128);
        EXPECT_EQ(GraphDraw(10, 10, see, 1), 0);
        BlendModeSet(2, 200);
        EXPECT_EQ(GraphExtendDraw(30, 4, 46, 20, see, 1), 0);
        BlendModeSet(0, 255);
        DrawBrightnessSet(128, 255, 64);
        EXPECT_EQ(GraphDraw(44, 28, plain, 0), 0);
        DrawBrightnessSet(255, 255, 255);
        // A frame drawn into a graph, then the graph on the screen, half of it outside.
        EXPECT_EQ(DrawScreenSet(target), 0);
        DrawScreenClear(nullptr);
        EXPECT_EQ(GraphDraw(0, 0, plain, 0), 0);
        EXPECT_EQ(GraphDraw(4, 4, see, 1), 0);
        EXPECT_EQ(DrawScreenSet(-2), 0);
        EXPECT_EQ(GraphDraw(4, 28, target, 0), 0);
        EXPECT_EQ(GraphDraw(56, 40, target, 0), 0);
        // The screen's corner copied into the graph and drawn again.
        EXPECT_EQ(DrawScreenToGraphCopy(0, 0, 16, 16, target), 0);
        EXPECT_EQ(GraphDraw(24, 28, target, 0), 0);
        // Shapes in the free top-right corner, half translucent: a row or point drawn twice shows.
        BlendModeSet(1, 160);
        EXPECT_EQ(CircleDraw(54, 9, 7, ScreenColorFromRgb(40, 200, 90), 1, 1), 0);
        EXPECT_EQ(CircleDraw(54, 9, 4, ScreenColorFromRgb(250, 250, 30), 0, 1), 0);
        EXPECT_EQ(OvalDraw(55, 22, 8, 3, ScreenColorFromRgb(200, 60, 200), 1, 1), 0);
        EXPECT_EQ(FillBoxDraw(47, 0, 50, 3, ScreenColorFromRgb(90, 90, 250)), 0);
        EXPECT_EQ(LineBoxDraw(58, 0, 64, 4, ScreenColorFromRgb(250, 90, 90)), 0);
        EXPECT_EQ(LineDraw(47, 26, 63, 26, ScreenColorFromRgb(255, 255, 255), 1), 0);
        BlendModeSet(0, 255);

        return ScreenRead();
    }

    std::unique_ptr<D3D9GfxState> savedBackEnd_;
    std::unique_ptr<D3D9ShaderConstantManager> savedManager_;
    std::unique_ptr<D3D9DeviceState> savedCache_;
    std::unique_ptr<D3D9SysMemPool> savedPool_;
    GRAPHICS_STATE savedGraphics_{};
    DRAW_SETTINGS savedSettings_{};
    MEMIMG_STATE savedMemImg_{};
    int savedEndRequest_ = 0;
};

// The frames agree within the rounding of the blends; and the software renderer stays the choice
// while no back end is offered.
TEST_F(D3D9FrontEndGuiTest, FramesThroughDirect3D9MatchTheSoftwareRenderer) {
    const std::vector<uint32_t> soft = Frame(false);
    const std::vector<uint32_t> device = Frame(true);
    ASSERT_EQ(soft.size(), size_t(kWidth * kHeight));
    ASSERT_EQ(device.size(), soft.size());
    int worst = 0;
    std::string where;
    for (size_t i = 0; i < soft.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = std::abs(int(soft[i] >> shift & 0xFF) - int(device[i] >> shift & 0xFF));
            if (d > worst) {
                worst = d;
                char text[96];
                snprintf(text, sizeof(text), "%d, %d: software %06x, Direct3D 9 %06x", int(i % kWidth), int(i / kWidth),
                         soft[i], device[i]);
                where = text;
            }
        }
    EXPECT_LE(worst, 3) << where;
    // Both drew: the plain graph at (2, 2), the graph drawn into at (4, 28), its copy at (24, 28).
    // The plain graph's alpha 255 weighs its texels in the software renderer: a level darker.
    for (const std::vector<uint32_t>* frame : {&soft, &device}) {
        const uint32_t darker = frame == &soft ? 0x010101u : 0u;
        EXPECT_EQ((*frame)[size_t(7 * kWidth + 7)], 0x505046u - darker);
        EXPECT_EQ((*frame)[size_t(29 * kWidth + 5)], 0x10100Eu - darker);
        EXPECT_EQ((*frame)[size_t(29 * kWidth + 25)], (*frame)[size_t(1 * kWidth + 1)]);
        EXPECT_NE((*frame)[size_t(3 * kWidth + 54)], 0u);   // the filled circle
        EXPECT_NE((*frame)[size_t(26 * kWidth + 50)], 0u);  // the line
    }
}

// One sheet drawn white, then tinted with nothing else changed (after a draw of another graph,
// after two white draws, and the other way round): the tinted draw is tinted as in software.
TEST_F(D3D9FrontEndGuiTest, AGraphDrawnWhiteThenTintedIsTinted) {
    constexpr int kSize = 8;
    const auto sheetColour = [](int x, int y) {
        return 0xFF000000u | uint32_t(x * 28 + 30) << 16 | uint32_t(y * 28 + 40) << 8 | 220u;
    };
    const auto frame = [&](bool direct3D9) -> std::vector<uint32_t> {
        if (!Start(direct3D9)) return {};
        std::vector<uint32_t> sheet = Pixels(kSize, kSize, sheetColour);
        std::vector<uint32_t> other = Pixels(kSize, kSize, [](int x, int y) { return 0xFF406080u + uint32_t(x + y); });
        const HANDLE_ID a = GraphOf(sheet, kSize, kSize), b = GraphOf(other, kSize, kSize);
        EXPECT_GT(a, 0);
        EXPECT_GT(b, 0);
        EXPECT_EQ(DrawScreenSet(-2), 0);
        DrawScreenClear(nullptr);
        // Row 1: another graph, the sheet white, the sheet tinted.
        EXPECT_EQ(GraphDraw(2, 2, b, 0), 0);
        EXPECT_EQ(GraphDraw(12, 2, a, 0), 0);
        DrawBrightnessSet(255, 64, 0);
        EXPECT_EQ(GraphDraw(22, 2, a, 0), 0);
        DrawBrightnessSet(255, 255, 255);
        // Row 2: the sheet white twice, then tinted.
        EXPECT_EQ(GraphDraw(2, 14, a, 0), 0);
        EXPECT_EQ(GraphDraw(12, 14, a, 0), 0);
        DrawBrightnessSet(255, 64, 0);
        EXPECT_EQ(GraphDraw(22, 14, a, 0), 0);
        // Row 3: tinted, then white.
        EXPECT_EQ(GraphDraw(2, 26, a, 0), 0);
        DrawBrightnessSet(255, 255, 255);
        EXPECT_EQ(GraphDraw(12, 26, a, 0), 0);
        return ScreenRead();
    };
    const std::vector<uint32_t> soft = frame(false);
    const std::vector<uint32_t> device = frame(true);
    ASSERT_EQ(soft.size(), size_t(kWidth * kHeight));
    ASSERT_EQ(device.size(), soft.size());
    std::string where;
    EXPECT_LE(WorstBesideAlphaWeight(soft, device, -1, &where), 2) << where;
    // The tinted copies take the tint: no blue, a quarter of the green; the white ones do not.
    struct Copy {
        int x, y;
        bool tinted;
    };
    const Copy copies[] = {{12, 2, false}, {22, 2, true}, {2, 14, false}, {12, 14, false},
                           {22, 14, true}, {2, 26, true}, {12, 26, false}};
    for (const Copy& c : copies)
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const uint32_t source = sheetColour(x, y), p = device[size_t((c.y + y) * kWidth + c.x + x)];
                const int green = int(source >> 8 & 0xFF) * (c.tinted ? 64 : 255) / 255;
                const int blue = c.tinted ? 0 : 220;
                ASSERT_LE(std::abs(int(p >> 8 & 0xFF) - green), 2) << c.x << ", " << c.y << " at " << x << ", " << y;
                ASSERT_LE(std::abs(int(p & 0xFF) - blue), 2) << c.x << ", " << c.y << " at " << x << ", " << y;
                ASSERT_LE(std::abs(int(p >> 16 & 0xFF) - int(source >> 16 & 0xFF)), 2) << c.x << ", " << c.y;
            }
}

// The start-up's last step probes the circle offsets on the device: a filled circle then covers
// the software renderer's pixels.
TEST_F(D3D9FrontEndGuiTest, StartUpProbesTheCircleOffsets) {
    D3D9GfxStateGet().circleStartOffset = D3D9GfxStateGet().circleEndOffset = 3.0f;
    ASSERT_TRUE(Start(true));
    EXPECT_EQ(D3D9GfxStateGet().circleStartOffset, -0.5f);
    EXPECT_EQ(D3D9GfxStateGet().circleEndOffset, kCircleEndOffset);
}

// The start-up makes the DirectDraw object, as the software renderer does: the window part, which
// asks for it when the window loses exclusive full screen, hears of it under this back end too.
TEST_F(D3D9FrontEndGuiTest, TheStartUpsDirectDrawObjectIsReported) {
    ASSERT_TRUE(Start(true));
    ASSERT_NE(DirectDrawObjectGet(), nullptr) << folder_.ReadLog();
    EXPECT_EQ(GraphicsPlatformStateGet().vblankObject, 0) << "not the software renderer's";
    EXPECT_EQ(DirectDrawObjectExists(), 1);
    ASSERT_NE(WindowPartHooksGet().DirectDrawObjectExists, nullptr);
    EXPECT_EQ(WindowPartHooksGet().DirectDrawObjectExists(), 1);
    GraphicsTerminate();
    EXPECT_EQ(DirectDrawObjectGet(), nullptr);
    EXPECT_EQ(DirectDrawObjectExists(), 0);
}

// Presents leave the window alone. The vertical-blank service's DirectDraw object is not tied to
// the window: under Wine a window tied to it had every Direct3D 9 present make the window's
// drawing surface anew, which repainted the window, whose repaint presented again, without end.
TEST_F(D3D9FrontEndGuiTest, PresentsDoNotRepaintTheWindow) {
    ASSERT_TRUE(Start(true));
    // The paints of a window just shown come first.
    for (int i = 0; i < 5; ++i) {
        FramePresent();
        MessagePump();
    }
    int paints = 0;
    for (int i = 0; i < 10; ++i) {
        WindowStateGet().paintNoted = 0;
        ASSERT_EQ(FramePresent(), 0);
        const int until = ClockMs() + 100;
        while (ClockMs() < until) MessagePump();
        paints += WindowStateGet().paintNoted;
    }
    EXPECT_LE(paints, 2) << "of 10 presents";
}

// One triangle of the test model over the upper-left half of the screen (clip-space corners
// under identity world, projection and viewport matrices), its normal up, lit by the front end's
// default light through the fixed-function pipeline: its list draws from the processor copy.
class ScreenTriangle {
public:
    ScreenTriangle() {
        TestSupport::D3D9ModelListPlan plan;
        plan.cullMode = 0;
        model_.Build({plan});
        const float corners[3][3] = {{-0.8f, -0.8f, 0.5f}, {-0.8f, 0.8f, 0.5f}, {0.8f, 0.8f, 0.5f}};
        for (int i = 0; i < 3; ++i) std::memcpy(model_.lists_[0].positions[i].position, corners[i], 12);
        const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
        std::memcpy(model_.modelFrame_.localWorldMatrix.f.m, identity, sizeof(identity));
        model_.modelFrame_.localWorldMatrixF4Valid = 0;
    }
    void Draw() {
        GRAPHICS_STATE& g = GraphicsStateGet();
        const int shaders = g.shadersUsable;
        g.shadersUsable = 0;
        MV1_D3D9_DrawBegin(model_.model);
        MV1_D3D9_MeshDraw(&model_.meshes_[0], -1);
        MV1_D3D9_DrawEnd();
        g.shadersUsable = shaders;
    }
    TestSupport::D3D9TestModel model_;
};

// The front end's matrices for the triangle: identity but for the view, which moves it right by
// a quarter of the clip space (an eighth of the screen).
void TriangleMatricesSet() {
    MAT4D m;
    MatrixIdentityD(&m);
    WorldMatrixSet(&m);
    ProjectionMatrixSet(&m);
    ViewportMatrixSet(&m);
    m.m[3][0] = 0.25;
    ViewMatrixSet(&m);
}

// A fixed-function draw lit by the front end's light under its view matrix shows the same
// pixels after a forced device loss: lights, material and matrices reach the new device.
TEST_F(D3D9FrontEndGuiTest, ALitFixedFunctionDrawIsTheSameAfterADeviceRestore) {
    if (!Start(true)) return;
    const TRANSFORM_STATE savedTransform = TransformStateGet();
    TriangleMatricesSet();
    ScreenTriangle triangle;
    const auto frame = [&] {
        DrawScreenClear(nullptr);
        triangle.Draw();
        return ScreenRead();
    };
    const std::vector<uint32_t> before = frame();
    // Lit inside the triangle (moved right: its left edge near x = 14), background outside.
    const uint32_t lit = before[size_t(12 * kWidth + 24)];
    EXPECT_NE(lit, 0u);
    EXPECT_EQ(before[size_t(12 * kWidth + 8)], 0u);
    EXPECT_EQ(before[size_t(40 * kWidth + 56)], 0u);
    // The input devices are made again with the device (the keyboard's log line once more).
    const auto keyboardStarts = [&] {
        const std::string log = folder_.ReadLog(), line = "キーボードデバイスの初期化";
        int n = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    };
    const int startsBefore = keyboardStarts();
    ASSERT_EQ(Gfx_GraphSystemRestore(0, 0, 0, 0, 0), 0) << folder_.ReadLog();
    ASSERT_EQ(GraphicsApiType, kGraphicsApiD3D9);
    EXPECT_EQ(keyboardStarts(), startsBefore + 1);
    EXPECT_EQ(frame(), before);
    TransformStateGet() = savedTransform;
}

// Every Direct3D 9 shut-down frees the display list, the one inside a restore too: the list is
// made again on its next use, from the monitors as they are then.
TEST_F(D3D9FrontEndGuiTest, ARestoreLeavesTheDisplayListToBeMadeAgain) {
    if (!Start(true)) return;
    ASSERT_EQ(DisplayInfoSetup(), 0);
    ASSERT_EQ(DisplayListBuilt(), 1);
    ASSERT_EQ(Gfx_GraphSystemRestore(0, 0, 0, 0, 0), 0) << folder_.ReadLog();
    ASSERT_EQ(GraphicsApiType, kGraphicsApiD3D9);
    EXPECT_EQ(DisplayListBuilt(), 0);
    ASSERT_EQ(DisplayInfoSetup(), 0);
    EXPECT_EQ(DisplayListBuilt(), 1);
    EXPECT_GE(DisplayListCount(), 1);
}

// A restore sends the new device what the state cache held for the old one: fog colour, range
// and density, the ambient colour and a stage's texture transform; after a change of size also
// the front end's view matrix.
TEST_F(D3D9FrontEndGuiTest, ARestoreSendsTheCachedStatesToTheNewDevice) {
    if (!Start(true)) return;
    const TRANSFORM_STATE savedTransform = TransformStateGet();
    D3DMATRIX transform{};
    for (int i = 0; i < 16; ++i) transform.m[i / 4][i % 4] = float(i % 5) * 0.25f + (i % 5 == 0 ? 1.0f : 0.0f);
    MAT4D view{};
    for (int i = 0; i < 4; ++i) view.m[i][i] = 1.0;
    view.m[3][0] = 3.0, view.m[3][1] = -2.0, view.m[3][2] = 5.0;
    for (const int changeSize : {0, 1}) {
        SCOPED_TRACE(changeSize ? "a change of size" : "a lost device");
        ASSERT_EQ(D3D9Gfx_StateFogColorSet(0x00123456u), 0);
        ASSERT_EQ(D3D9Gfx_StateFogStartEndSet(10.0f, 200.0f), 0);
        ASSERT_EQ(D3D9Gfx_StateFogDensitySet(0.25f), 0);
        ASSERT_EQ(D3D9Gfx_StateAmbientSet(0xFFFF0000u), 0);
        ASSERT_EQ(D3D9Gfx_StateTextureTransformSet(1, transform, 1), 0);
        ASSERT_EQ(ViewMatrixSet(&view), 0);
        ASSERT_EQ(Gfx_GraphSystemRestore(changeSize, kWidth, kHeight, 32, 60), 0) << folder_.ReadLog();
        ASSERT_EQ(GraphicsApiType, kGraphicsApiD3D9);
        IDirect3DDevice9* device = D3D9ApiGlobalsGet().device;
        ASSERT_NE(device, nullptr);
        const auto state = [&](D3DRENDERSTATETYPE which) {
            DWORD value = 0;
            EXPECT_EQ(device->GetRenderState(which, &value), S_OK);
            return value;
        };
        const auto asFloat = [](DWORD bits) {
            float f;
            std::memcpy(&f, &bits, 4);
            return f;
        };
        EXPECT_EQ(state(D3DRS_FOGCOLOR), 0x00123456u);
        EXPECT_EQ(asFloat(state(D3DRS_FOGSTART)), 10.0f);
        EXPECT_EQ(asFloat(state(D3DRS_FOGEND)), 200.0f);
        EXPECT_EQ(asFloat(state(D3DRS_FOGDENSITY)), 0.25f);
        EXPECT_EQ(state(D3DRS_AMBIENT), 0xFFFF0000u);
        D3DMATRIX got{};
        ASSERT_EQ(device->GetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + 1), &got), S_OK);
        EXPECT_EQ(std::memcmp(&got, &transform, sizeof got), 0);
        ASSERT_EQ(device->GetTransform(D3DTS_VIEW, &got), S_OK);
        EXPECT_EQ(got.m[3][0], 3.0f);
        EXPECT_EQ(got.m[3][1], -2.0f);
        EXPECT_EQ(got.m[3][2], 5.0f);
    }
    TransformStateGet() = savedTransform;
}

// A mesh without a diffuse texture, drawn through the model shaders before any outline pass,
// samples the white placeholder in stage 0, made by its own draw.
TEST_F(D3D9FrontEndGuiTest, AnUntexturedMeshSamplesThePlaceholderFromItsFirstDraw) {
    if (!Start(true)) return;
    if (!GraphicsStateGet().shadersUsable) GTEST_SKIP() << "the device runs no shaders";
    const std::vector<uint8_t> vertex = TestSupport::D3D9Assembled("vs_2_0\ndcl_position v0\nmov oPos, v0\n");
    const std::vector<uint8_t> pixel = TestSupport::D3D9Assembled("ps_2_0\nmov oC0, c0\n");
    ASSERT_FALSE(vertex.empty());
    ASSERT_FALSE(pixel.empty());
    const int sizes[kD3D9ModelShaderArrayCount] = {3840, 12, 3, 12, 48, 9, 7680, 4, 1600, 5, 12, 1, 1, 32256, 6720};
    for (int a = 0; a < kD3D9ModelShaderArrayCount; ++a)
        for (int e = 0; e < sizes[a]; ++e) {
            const std::vector<uint8_t>& code = a <= kD3D9PixelLightingVS ? vertex : pixel;
            ASSERT_EQ(D3D9Gfx_ModelShaderCodeSet(a, e, code.data(), int(code.size())), 0);
        }
    MV1_MODULE_STATE& module = MV1_ModuleStateGet();
    const HANDLE_ID saved[2] = {module.texNone[0], module.texNone[1]};
    module.texNone[0] = module.texNone[1] = -1;
    {
        TestSupport::D3D9ModelListPlan plan;
        TestSupport::D3D9TestModel model;
        model.Build({plan});
        ASSERT_EQ(MV1_D3D9_BaseBuffersCreate(model.baseHandle, 1, 0), 0);
        MV1_D3D9_DrawBegin(model.model);
        MV1_D3D9_MeshDraw(&model.meshes_[0], -1);
        MV1_D3D9_DrawEnd();
        const HANDLE_ID white = module.texNone[0];
        ASSERT_NE(white, -1);
        const GRAPH_RECORD* record = GraphRecordGet(white, 0);
        ASSERT_NE(record, nullptr);
        IDirect3DBaseTexture9* bound = nullptr;
        ASSERT_EQ(D3D9ApiGlobalsGet().device->GetTexture(0, &bound), S_OK);
        EXPECT_NE(bound, nullptr);
        EXPECT_EQ(static_cast<void*>(bound),
                  static_cast<void*>(D3D9Gfx_PieceTextureGet(&record->orig->pieces[0])->texture));
        if (bound) bound->Release();
    }
    for (int i = 0; i < 2; ++i) {
        if (module.texNone[i] != -1) HandleDelete(module.texNone[i], 0, 0);
        module.texNone[i] = saved[i];
    }
    for (int a = 0; a < kD3D9ModelShaderArrayCount; ++a)
        for (int e = 0; e < sizes[a]; ++e) D3D9Gfx_ModelShaderCodeSet(a, e, nullptr, 0);
}

// Blend mode 3 on a device without the subtracting blend operation is emulated: each channel of
// the drawn graph comes off the background, as on a device that has it and in software; blend
// mode 3 and the draw colour are the caller's again afterwards.
TEST_F(D3D9FrontEndGuiTest, BlendMode3IsEmulatedWithoutTheBlendOperation) {
    const auto frame = [&](int mode) {  // 0 software, 1 the device's own, 2 emulated
        if (!Start(mode != 0)) return std::vector<uint32_t>{};
        if (mode == 2) {
            // What a device without the capability reports where the back end reads it.
            D3D9GfxStateGet().blendOp = 0;
            GraphicsStateGet().blendOpsSupported = 0;
        }
        std::vector<uint32_t> pixels = Pixels(
            16, 16, [](int x, int y) { return 0xFF000000u | uint32_t(x * 8) << 16 | uint32_t(y * 8) << 8 | 0x30u; });
        const HANDLE_ID graph = GraphOf(pixels, 16, 16);
        EXPECT_GT(graph, 0);
        DrawScreenClear(nullptr);
        EXPECT_EQ(FillBoxDraw(0, 0, kWidth, kHeight, ScreenColorFromRgb(0x90, 0xA0, 0x40)), 0);
        DrawBrightnessSet(255, 200, 255);
        BlendModeSet(3, 255);
        EXPECT_EQ(GraphDraw(8, 8, graph, 0), 0);
        BlendModeSet(3, 128);
        EXPECT_EQ(GraphDraw(32, 20, graph, 0), 0);
        int blend = -1, param = -1;
        BlendModeGet(&blend, &param);
        EXPECT_EQ(blend * 1000 + param, 3128);
        EXPECT_EQ(DrawSettingsGet().brightG, 200);
        BlendModeSet(0, 255);
        DrawBrightnessSet(255, 255, 255);
        return ScreenRead();
    };
    const std::vector<uint32_t> soft = frame(0), native = frame(1), emulated = frame(2);
    ASSERT_EQ(soft.size(), size_t(kWidth * kHeight));
    ASSERT_EQ(native.size(), soft.size());
    ASSERT_EQ(emulated.size(), soft.size());
    std::string where;
    EXPECT_LE(TestSupport::WorstChannel(native, emulated, kWidth, false, &where), 1) << where;
    EXPECT_LE(WorstBesideAlphaWeight(soft, emulated, +1, &where), 3) << where;
    // Pixel (3, 2) of the graph at full strength: 0x90 - 0x18, 0xA0 - 0x10 x 200 / 255, 0x40 - 0x30.
    EXPECT_EQ(emulated[size_t(10 * kWidth + 11)] >> 16, 0x78u);
    EXPECT_EQ(emulated[size_t(10 * kWidth + 11)] & 0xFF, 0x10u);
    EXPECT_EQ(emulated[size_t(4 * kWidth + 4)], 0x90A040u) << "outside the draws";
}

// Untextured draws of the kinds that multiply by a texture (blend modes 12, 13, 21 and 22) take
// the white graph's texture through the stages: four times the colour, clamped, then blended.
TEST_F(D3D9FrontEndGuiTest, UntexturedFourTimesModesMultiplyByTheWhiteGraph) {
    if (!Start(true)) return;
    const uint32_t under = 0x204060u;
    const int r = 0x30, g = 0x50, b = 0x10;
    struct Case {
        int mode;
        bool additive;  // the destination stays whole
    };
    // 21 and 22 scale by the alpha in their second stage and take the source whole.
    const Case cases[] = {{12, false}, {13, true}, {21, false}, {22, true}};
    const int shadersUsable = GraphicsStateGet().shadersUsable;
    for (const bool shaders : {false, true}) {
        GraphicsStateGet().shadersUsable = shaders ? shadersUsable : 0;
        if (shaders && !GraphicsStateGet().shadersUsable) continue;
        for (const Case& c : cases) {
            BlendModeSet(0, 255);
            EXPECT_EQ(
                FillBoxDraw(0, 0, kWidth, kHeight, ScreenColorFromRgb(under >> 16, under >> 8 & 0xFF, under & 0xFF)),
                0);
            BlendModeSet(c.mode, 128);
            EXPECT_EQ(FillBoxDraw(8, 8, 24, 24, ScreenColorFromRgb(r, g, b)), 0);
            BlendModeSet(0, 255);
            const std::vector<uint32_t> screen = ScreenRead();
            ASSERT_EQ(screen.size(), size_t(kWidth * kHeight));
            const double a = 128.0 / 255.0;
            uint32_t want = 0;
            for (const int shift : {16, 8, 0}) {
                const double source = std::min(255, 4 * ((r << 16 | g << 8 | b) >> shift & 0xFF)) * a;
                const double dest = double(under >> shift & 0xFF) * (c.additive ? 1.0 : 1.0 - a);
                want |= uint32_t(std::min(255.0, source + dest) + 0.5) << shift;
            }
            std::string where;
            const std::vector<uint32_t> expected(1, want), got(1, screen[size_t(12 * kWidth + 12)]);
            EXPECT_LE(TestSupport::WorstChannel(expected, got, 1, false, &where), 3)
                << (shaders ? "shaders" : "stages") << ", mode " << c.mode << ": " << std::hex << got[0] << " for "
                << want;
            EXPECT_EQ(screen[size_t(4 * kWidth + 4)], under) << "outside the box";
        }
    }
}

// A DXT picture shows on the device as in software: loaded from its file, and put into a graph
// whose texture is not of its kind (expanded on the way in).
TEST_F(D3D9FrontEndGuiTest, ADxtPictureDrawsAsInSoftware) {
    for (const bool direct3D9 : {false, true}) {
        if (!Start(direct3D9)) return;
        DrawScreenClear(nullptr);
        std::vector<uint32_t> screen;
        const auto rgb = [&screen](int x, int y) {
            if (screen.empty()) screen = ScreenRead();
            return screen[size_t(y * kWidth + x)];
        };
        EXPECT_EQ(GfxTest::DxtPictureDrawsCheck(rgb), "") << (direct3D9 ? "Direct3D 9" : "software");
    }
}

// BC7 blocks, which no texture of this back end holds and which the layer cannot expand, are
// refused as the software renderer refuses them, and the graph keeps its pixels; they are never
// sent into its texture as pixels.
TEST_F(D3D9FrontEndGuiTest, BC7BlocksAreRefusedAsInSoftware) {
    for (const bool direct3D9 : {false, true}) {
        SCOPED_TRACE(direct3D9 ? "Direct3D 9" : "software");
        if (!Start(direct3D9)) return;
        std::vector<uint32_t> grey = Pixels(4, 4, [](int, int) { return 0xFF808080u; });
        const HANDLE_ID graph = GraphOf(grey, 4, 4);
        ASSERT_GT(graph, 0);
        for (const int kind : {6, 7}) {
            std::vector<uint8_t> block(16, 0x40);
            BASEIMAGE image{};
            ColorFormatSetArgb8(&image.colorFormat);
            image.colorFormat.formatType = uint8_t(kind);
            image.width = image.height = 4;
            image.pixels = block.data();
            const MX_RECT all{0, 0, 4, 4};
            EXPECT_EQ(ImageToGraphBlt(&all, 0, 0, graph, &image, nullptr, 0, 0, 0, nullptr), -1) << kind;
            if (direct3D9) {
                EXPECT_EQ(GraphRead(graph, 4, 4), std::vector<uint32_t>(16, 0x808080u)) << kind;
            }
        }
        EXPECT_EQ(GraphDelete(graph), 0);
    }
}

// A DXT1 cube map whose sides are no multiple of 4, loaded from its file: its texture is rounded
// up to whole blocks, and every face and level the texture has takes the blocks the file keeps
// for it, also when the graph has fewer levels than the file.
TEST_F(D3D9FrontEndGuiTest, ACompressedCubeMapTakesEachFaceAndLevelFromItsFile) {
    if (!Start(true)) return;
    for (const GfxTest::DxtCubeLoad& load : GfxTest::kDxtCubeLoads) {
        SCOPED_TRACE(load.name);
        const HANDLE_ID graph = GfxTest::DxtCubeGraphLoad(load);
        ASSERT_GT(graph, 0) << folder_.ReadLog();
        const GRAPH_ORIG* orig = GraphRecordGet(graph, 0)->orig;
        ASSERT_EQ(orig->pieceCount, 1);
        IDirect3DCubeTexture9* cube = D3D9Gfx_PieceTextureGet(&orig->pieces[0])->cube;
        ASSERT_NE(cube, nullptr);
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(cube->GetLevelDesc(0, &desc), S_OK);
        if (desc.Format != D3DFMT_DXT1) GTEST_SKIP() << "no DXT1 textures here";
        ASSERT_EQ(desc.Width * 100 + desc.Height, 1212u);
        ASSERT_EQ(cube->GetLevelCount(), DWORD(load.graphLevels));
        // A managed texture keeps what it was given, to be read back.
        ASSERT_EQ(desc.Pool, D3DPOOL_MANAGED);
        const auto read = [&](int face, int level) {
            std::vector<uint8_t> out;
            const int blocks = GfxTest::DxtCubeBlocksOf(std::max(1, int(desc.Width) >> level));
            D3DLOCKED_RECT locked{};
            if (cube->LockRect(D3DCUBEMAP_FACES(face), UINT(level), &locked, nullptr, D3DLOCK_READONLY) != S_OK)
                return out;
            for (int row = 0; row < blocks; ++row) {
                const auto* p = static_cast<const uint8_t*>(locked.pBits) + size_t(row) * size_t(locked.Pitch);
                out.insert(out.end(), p, p + size_t(blocks) * 8);
            }
            cube->UnlockRect(D3DCUBEMAP_FACES(face), UINT(level));
            return out;
        };
        EXPECT_EQ(GfxTest::DxtCubeLevelsCheck(read, int(desc.Width), load.graphLevels), "");
        EXPECT_EQ(GraphDelete(graph), 0);
    }
}

// A DXT4 picture with all its levels on a device without DXT4 textures: the graph keeps the
// picture's levels, and those below the first are made from the expanded first level (the
// expansion holds no other).
TEST_F(D3D9FrontEndGuiTest, AnExpandedDxtPictureMakesItsLowerLevelsFromItsFirst) {
    if (!Start(true)) return;
    D3D9GfxStateGet().textureFormats[15] = D3DFMT_A8R8G8B8;
    const std::string dds = GfxTest::DxtLevelsDds();
    const HANDLE_ID graph = GraphCreateFromFileImage(dds.data(), int(dds.size()), nullptr, 0, 1, 0);
    ASSERT_GT(graph, 0) << folder_.ReadLog();
    const GRAPH_ORIG* orig = GraphRecordGet(graph, 0)->orig;
    ASSERT_EQ(orig->pieceCount, 1);
    IDirect3DTexture9* texture = D3D9Gfx_PieceTextureGet(&orig->pieces[0])->texture;
    ASSERT_NE(texture, nullptr);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(texture->GetLevelDesc(0, &desc), S_OK);
    ASSERT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    ASSERT_EQ(texture->GetLevelCount(), DWORD(GfxTest::kDxtLevelsCount));
    // A managed texture keeps what it was given, to be read back.
    ASSERT_EQ(desc.Pool, D3DPOOL_MANAGED);
    const auto read = [texture](int level) {
        std::vector<uint32_t> out;
        D3DSURFACE_DESC levelDesc{};
        D3DLOCKED_RECT locked{};
        if (texture->GetLevelDesc(UINT(level), &levelDesc) != S_OK ||
            texture->LockRect(UINT(level), &locked, nullptr, D3DLOCK_READONLY) != S_OK)
            return out;
        for (UINT y = 0; y < levelDesc.Height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                                                size_t(y) * size_t(locked.Pitch));
            out.insert(out.end(), row, row + levelDesc.Width);
        }
        texture->UnlockRect(UINT(level));
        return out;
    };
    EXPECT_EQ(GfxTest::DxtLevelsCheck(read, GfxTest::kDxtLevelsCount), "");
    EXPECT_EQ(GraphDelete(graph), 0);
}

// A graph read back into memory: in software one image, in Direct3D 9 textures of at most 8
// pixels a side, read piece by piece.
TEST_F(D3D9FrontEndGuiTest, AGraphInPiecesReadsBackIntoMemory) {
    for (const bool direct3D9 : {false, true}) {
        SCOPED_TRACE(direct3D9 ? "Direct3D 9" : "software");
        if (!Start(direct3D9)) return;
        if (direct3D9) GraphicsStateGet().maxTextureSize = 8;
        constexpr int kW = 13, kH = 10;
        std::vector<uint32_t> pixels =
            Pixels(kW, kH, [](int x, int y) { return 0xFF000000u | uint32_t(x * 19 + y * 7) << 8 | uint32_t(x * y); });
        const std::vector<uint32_t> image = pixels;
        const HANDLE_ID graph = GraphOf(pixels, kW, kH);
        ASSERT_GT(graph, 0);
        if (direct3D9) {
            ASSERT_GT(GraphRecordGet(graph, 0)->drawPieceCount, 1);
        }
        EXPECT_EQ(GfxTest::GraphRectsReadCheck(graph, image, kW, kH), "");
        EXPECT_EQ(GfxTest::GraphPiecesSaveCheck(graph, image, kW, kH), "");
        EXPECT_EQ(GraphDelete(graph), 0);
    }
}

// A drawable graph whose texture a device restore could not make again keeps its handle with no
// surface: clearing it or reading it back fails instead of reaching for the missing surface.
TEST_F(D3D9FrontEndGuiTest, ADrawScreenWithoutItsSurfaceIsNeitherClearedNorRead) {
    if (!Start(true)) return;
    const HANDLE_ID screen = ScreenGraphCreate(16, 16, 0);
    ASSERT_GT(screen, 0) << folder_.ReadLog();
    ASSERT_EQ(DrawScreenSet(screen), 0);
    D3D9GraphTexture* t = D3D9Gfx_PieceTextureGet(&GraphRecordGet(screen, 0)->orig->pieces[0]);
    ASSERT_NE(t->surfaces[0], nullptr);
    ASSERT_EQ(t->multisample, nullptr);
    IDirect3DSurface9* kept = t->surfaces[0];
    t->surfaces[0] = nullptr;
    EXPECT_EQ(D3D9Gfx_DrawScreenClear(nullptr), -1);
    EXPECT_EQ(DrawScreenPixelGet(1, 1), -1);
    t->surfaces[0] = kept;
    EXPECT_EQ(D3D9Gfx_DrawScreenClear(nullptr), 0);
    ASSERT_EQ(DrawScreenSet(-2), 0);
    EXPECT_EQ(GraphDelete(screen), 0);
}

// A lost device is rebuilt under the same handles: the graph made from an image is drawn as
// before, and the user's shader is there again.
TEST_F(D3D9FrontEndGuiTest, GraphsKeepTheirHandlesAndPicturesAcrossADeviceRestore) {
    if (!Start(true)) return;
    std::vector<uint32_t> opaque = Pixels(16, 16, [](int x, int y) { return 0xFF000000u | uint32_t(x * 15 + y); });
    const HANDLE_ID plain = GraphOf(opaque, 16, 16);
    ASSERT_GT(plain, 0);
    DrawScreenClear(nullptr);
    ASSERT_EQ(GraphDraw(8, 8, plain, 0), 0);
    const std::vector<uint32_t> before = ScreenRead();
    std::ifstream file(
        std::filesystem::path(TestSupport::SourceFolder()) / "tools" / "d3d9_shaders" / "ps_nonetex_type0_ach0.pso",
        std::ios::binary);
    const std::vector<char> code{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const HANDLE_ID shader = PixelShaderCreate(code.data(), int(code.size()));
    ASSERT_GT(shader, 0);
    ASSERT_EQ(Gfx_GraphSystemRestore(0, 0, 0, 0, 0), 0) << folder_.ReadLog();
    EXPECT_EQ(GraphicsApiType, kGraphicsApiD3D9);
    DrawScreenClear(nullptr);
    ASSERT_EQ(GraphDraw(8, 8, plain, 0), 0);
    const std::vector<uint32_t> after = ScreenRead();
    EXPECT_EQ(after, before);
    EXPECT_EQ(after[size_t(10 * kWidth + 12)], 0x00003Eu) << std::hex << after[size_t(10 * kWidth + 12)];
    // The shader was made again from the code it keeps.
    const SHADER_RECORD* record = ShaderRecordGet(shader, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_NE(D3D9Gfx_ShaderObjectOf(record->platform)->shader, nullptr);
    EXPECT_EQ(D3D9Gfx_StateUserPixelShaderSet(shader), 0);
}

// A loaded picture on a device made without 9Ex lies in the managed pool, which pages it from
// the system's copy (so the pictures of a game need not fit in video memory), and keeps it there
// across a device restore; with 9Ex, which has no managed pool, the graph forgets that it is
// managed and lies in the default pool. Either way it is drawn texel for texel.
TEST_F(D3D9FrontEndGuiTest, ALoadedPictureIsManagedWithoutNineExOnly) {
    const std::vector<uint32_t> opaque = Pixels(16, 16, [](int x, int y) {
        return 0xFF000000u | uint32_t(x * 13 + 5) << 16 | uint32_t(y * 9 + 2) << 8 | uint32_t(x ^ y);
    });
    const auto drawn = [](HANDLE_ID graph) {
        DrawScreenClear(nullptr);
        EXPECT_EQ(GraphDraw(8, 4, graph, 0), 0);
        const std::vector<uint32_t> screen = ScreenRead();
        std::vector<uint32_t> out;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) out.push_back(0xFF000000u | screen[size_t((y + 4) * kWidth + x + 8)]);
        return out;
    };
    const auto pool = [](HANDLE_ID graph) {
        const GRAPH_RECORD* record = GraphRecordGet(graph, 0);
        D3DSURFACE_DESC desc{};
        if (record && record->orig && record->orig->pieceCount > 0) {
            IDirect3DTexture9* texture = D3D9Gfx_PieceTextureGet(&record->orig->pieces[0])->texture;
            if (texture) texture->GetLevelDesc(0, &desc);
        }
        return desc.Pool;
    };
    for (const int kind : {1, 2}) {
        SCOPED_TRACE(kind == 1 ? "a plain object" : "9Ex first");
        if (!Start(true, kind)) return;
        std::vector<uint32_t> pixels = opaque;
        const HANDLE_ID graph = GraphOf(pixels, 16, 16);
        ASSERT_GT(graph, 0);
        const GRAPH_ORIG* orig = GraphRecordGet(graph, 0)->orig;
        if (kind == 1) {
            EXPECT_EQ(D3D9Api_ExObjectExists(), 0);
            EXPECT_EQ(orig->desc[kDescManaged], 1);
            EXPECT_EQ(pool(graph), D3DPOOL_MANAGED);
            EXPECT_EQ(drawn(graph), opaque);
            ASSERT_EQ(Gfx_GraphSystemRestore(0, 0, 0, 0, 0), 0) << folder_.ReadLog();
            EXPECT_EQ(pool(graph), D3DPOOL_MANAGED) << "after the restore";
            EXPECT_EQ(drawn(graph), opaque) << "after the restore";
        } else if (D3D9Api_ExObjectExists()) {
            EXPECT_EQ(orig->desc[kDescManaged], 0);
            EXPECT_EQ(pool(graph), D3DPOOL_DEFAULT);
            EXPECT_EQ(drawn(graph), opaque);
        } else {
            ADD_FAILURE() << "this system makes no Direct3D 9Ex object";
        }
    }
}

// Losing exclusive full screen ends the device, and draws meanwhile reach none; regaining it makes
// the device again without a mode change, and the graph is drawn as before.
TEST_F(D3D9FrontEndGuiTest, LeavingAndRetakingExclusiveFullScreenEndsAndRemakesTheDevice) {
    if (!Start(true)) return;
    std::vector<uint32_t> opaque = Pixels(16, 16, [](int x, int y) { return 0xFF000000u | uint32_t(x * 15 + y); });
    const HANDLE_ID plain = GraphOf(opaque, 16, 16);
    ASSERT_GT(plain, 0);
    DrawScreenClear(nullptr);
    ASSERT_EQ(GraphDraw(8, 8, plain, 0), 0);
    const std::vector<uint32_t> before = ScreenRead();
    const auto fullScreenOutput = WindowPartHooksGet().FullScreenOutputSet;
    ASSERT_NE(fullScreenOutput, nullptr);
    EXPECT_EQ(fullScreenOutput(0), 0);
    EXPECT_EQ(Gfx_DeviceExists(), 0);
    GraphDraw(8, 8, plain, 0);
    FillBoxDraw(0, 0, 4, 4, 0xFFFFFF);
    EXPECT_EQ(fullScreenOutput(1), 0) << folder_.ReadLog();
    EXPECT_EQ(Gfx_DeviceExists(), 1);
    EXPECT_EQ(GraphicsApiType, kGraphicsApiD3D9);
    DrawScreenClear(nullptr);
    ASSERT_EQ(GraphDraw(8, 8, plain, 0), 0);
    const std::vector<uint32_t> after = ScreenRead();
    EXPECT_EQ(after, before);
    EXPECT_EQ(after[size_t(10 * kWidth + 12)], 0x00003Eu) << std::hex << after[size_t(10 * kWidth + 12)];
}

// Vertex and index buffer handles keep their numbers and their contents across a lost-device
// rebuild: a quad drawn from them shows the same before and after, and a write of the last three
// vertices after it reaches the new buffer (the triangle of the first vertex keeps its colour). A buffer the device
// refuses is logged.
TEST_F(D3D9FrontEndGuiTest, BuffersKeepTheirHandlesAndContentsAcrossADeviceRestore) {
    if (!Start(true)) return;
    struct Vertex {
        float x, y, z, rhw;
        uint32_t colour;
    };
    const auto quad = [](uint32_t colour) {
        std::vector<Vertex> v;
        for (int i = 0; i < 4; ++i)
            v.push_back({float(8 + i % 2 * 16) - 0.5f, float(8 + i / 2 * 16) - 0.5f, 0, 1, colour});
        return v;
    };
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    const auto make = [](int type, int size, int count) {
        const HANDLE_ID handle = HandleAdd(type, 0, -1);
        auto* r = reinterpret_cast<VERTEXBUFFER_RECORD*>(HandleLookup(handle));
        if (!r) return std::pair<HANDLE_ID, VERTEXBUFFER_RECORD*>{handle, nullptr};
        r->elementSize = size, r->elementCount = count;
        r->contents = MX_ALLOC_ZEROED(uint32_t(size * count));
        return std::pair{handle, r};
    };
    const auto [vertexHandle, vertices] = make(kHandleTypeVertexBuffer, int(sizeof(Vertex)), 4);
    const auto [indexHandle, index] = make(kHandleTypeIndexBuffer, 2, 6);
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(index, nullptr);
    ASSERT_EQ(D3D9Gfx_BufferObjectCreate(vertices, 0, 0), 0) << folder_.ReadLog();
    ASSERT_EQ(D3D9Gfx_BufferObjectCreate(index, 1, 0), 0) << folder_.ReadLog();
    ASSERT_EQ(VertexBufferWrite(0, quad(0xFF3366CCu).data(), 4, vertexHandle), 0);
    ASSERT_EQ(IndexBufferWrite(0, indices, 6, indexHandle), 0);
    // The quad drawn straight from the two buffers.
    const auto draw = [&] {
        DrawScreenClear(nullptr);
        IDirect3DDevice9* device = D3D9ApiGlobalsGet().device;
        D3D9Gfx_SceneBegin();
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        device->SetTexture(0, nullptr);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        // Each triangle takes the colour of its first vertex.
        device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
        device->SetStreamSource(
            0, static_cast<IDirect3DVertexBuffer9*>(D3D9Gfx_BufferObjectOf(vertices->platform)->buffer), 0,
            sizeof(Vertex));
        device->SetIndices(static_cast<IDirect3DIndexBuffer9*>(D3D9Gfx_BufferObjectOf(index->platform)->buffer));
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), S_OK);
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        // The cache's idea of the device no longer holds.
        D3D9DeviceStateGet().force = 1;
        D3D9Gfx_StateReapplyAll();
        D3D9DeviceStateGet().force = 0;
        return ScreenRead();
    };
    const std::vector<uint32_t> before = draw();
    EXPECT_EQ(before[size_t(10 * kWidth + 10)], 0x3366CCu);
    EXPECT_EQ(before[size_t(4 * kWidth + 4)], 0u);
    ASSERT_EQ(Gfx_GraphSystemRestore(0, 0, 0, 0, 0), 0) << folder_.ReadLog();
    ASSERT_EQ(reinterpret_cast<VERTEXBUFFER_RECORD*>(HandleLookup(vertexHandle)), vertices);
    ASSERT_EQ(reinterpret_cast<VERTEXBUFFER_RECORD*>(HandleLookup(indexHandle)), index);
    ASSERT_NE(D3D9Gfx_BufferObjectOf(vertices->platform)->buffer, nullptr);
    EXPECT_EQ(draw(), before);
    ASSERT_EQ(VertexBufferWrite(1, quad(0xFF80FF10u).data() + 1, 3, vertexHandle), 0);
    const std::vector<uint32_t> after = draw();
    EXPECT_EQ(after[size_t(10 * kWidth + 10)], 0x3366CCu) << "the first vertex was not written";
    EXPECT_EQ(after[size_t(22 * kWidth + 22)], 0x80FF10u);
    // A refused buffer is logged; the handle keeps its contents and has no buffer.
    D3D9ApiCallHookSet([](const char* method) { return std::strcmp(method, "CreateVertexBuffer") ? S_OK : E_FAIL; });
    EXPECT_EQ(D3D9Gfx_BufferObjectCreate(vertices, 0, 0), -1);
    D3D9ApiCallHookSet(nullptr);
    EXPECT_EQ(D3D9Gfx_BufferObjectOf(vertices->platform)->buffer, nullptr);
    EXPECT_NE(folder_.ReadLog().find("頂点バッファの作成に失敗しました"), std::string::npos);
    EXPECT_EQ(VertexBufferWrite(0, quad(0xFF000000u).data(), 1, vertexHandle), 0) << "no buffer: only the copy";
    EXPECT_EQ(HandleDelete(vertexHandle, 0, 0), 0);
    EXPECT_EQ(HandleDelete(indexHandle, 0, 0), 0);
}

// A vertex buffer of fixed-function 3D vertices carries their format, one for a user shader
// none, when made and when made again after a lost-device rebuild; a buffer of no known vertex
// type is not made again.
TEST_F(D3D9FrontEndGuiTest, VertexBuffersCarryTheFormatOfTheirVertexType) {
    if (!Start(true)) return;
    struct Case {
        int type;
        DWORD fvf;
        bool remade;
    };
    const Case cases[] = {
        {0, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2, true},
        {1, 0, true},
        {2, 0, false},
    };
    std::vector<std::pair<HANDLE_ID, VERTEXBUFFER_RECORD*>> made;
    for (const Case& c : cases) {
        const HANDLE_ID handle = HandleAdd(kHandleTypeVertexBuffer, 0, -1);
        auto* r = reinterpret_cast<VERTEXBUFFER_RECORD*>(HandleLookup(handle));
        ASSERT_NE(r, nullptr);
        r->elementSize = 48, r->elementCount = 3, r->type = c.type;
        r->contents = MX_ALLOC_ZEROED(48u * 3u);
        ASSERT_EQ(D3D9Gfx_BufferObjectCreate(r, 0, 0), 0) << folder_.ReadLog();
        made.emplace_back(handle, r);
    }
    const auto fvfOf = [](VERTEXBUFFER_RECORD* r) -> long {
        auto* b = static_cast<IDirect3DVertexBuffer9*>(D3D9Gfx_BufferObjectOf(r->platform)->buffer);
        D3DVERTEXBUFFER_DESC desc{};
        if (!b || FAILED(b->GetDesc(&desc))) return -1;
        return long(desc.FVF);
    };
    for (size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(fvfOf(made[i].second), long(cases[i].fvf)) << "type " << cases[i].type;
    ASSERT_EQ(Gfx_GraphSystemRestore(0, 0, 0, 0, 0), 0) << folder_.ReadLog();
    for (size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(fvfOf(made[i].second), cases[i].remade ? long(cases[i].fvf) : -1L)
            << "type " << cases[i].type << " after the rebuild";
    for (const auto& [handle, r] : made) EXPECT_EQ(HandleDelete(handle, 0, 0), 0);
}

// Drawing into a graph with an alpha channel with blend mode 14 keeps what is drawn whole, its
// alpha included: that graph drawn on the screen shows what drawing the source there directly
// shows. (Without blending, a texture with alpha blends over what the graph holds.)
TEST_F(D3D9FrontEndGuiTest, GraphsWithAlphaTakeDrawsWhole) {
    if (!Start(true)) return;
    std::vector<uint32_t> pixels = Pixels(8, 8, [](int x, int y) {
        const uint32_t a[4] = {0, 255, 128, 64};
        return a[(x * 3 + y) % 4] << 24 | uint32_t(x * 30) << 16 | uint32_t(y * 30) << 8 | 0x80u;
    });
    const HANDLE_ID see = GraphOf(pixels, 8, 8);
    const HANDLE_ID target = ScreenGraphCreate(8, 8, 1);
    ASSERT_GT(see, 0);
    ASSERT_GT(target, 0);
    ASSERT_EQ(DrawScreenSet(target), 0);
    EXPECT_EQ(DrawSettingsGet().drawTargetAlpha, 1);
    BlendModeSet(14, 255);
    ASSERT_EQ(GraphDraw(0, 0, see, 1), 0);
    ASSERT_EQ(DrawScreenSet(-2), 0);
    EXPECT_EQ(DrawSettingsGet().drawTargetAlpha, 0);
    BlendModeSet(0, 255);
    DrawScreenClear(nullptr);
    ASSERT_EQ(GraphDraw(4, 4, see, 1), 0);
    ASSERT_EQ(GraphDraw(20, 4, target, 1), 0);
    const std::vector<uint32_t> screen = ScreenRead();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint32_t direct = screen[size_t((4 + y) * kWidth + 4 + x)];
            const uint32_t through = screen[size_t((4 + y) * kWidth + 20 + x)];
            for (int shift = 0; shift < 24; shift += 8)
                EXPECT_LE(std::abs(int(direct >> shift & 0xFF) - int(through >> shift & 0xFF)), 1)
                    << x << ", " << y << std::hex << ": " << direct << " " << through;
        }
}

// The blend rows' alpha into a graph with alpha, and the front end's keep-alpha setting reaching
// the blend record.
TEST_F(D3D9FrontEndGuiTest, BlendRowsAndKeptAlphaReachAGraphsAlpha) {
    if (!Start(true)) return;
    for (const DeviceBlendAlpha::Case& c : DeviceBlendAlpha::kCases)
        EXPECT_NEAR(DeviceBlendAlpha::AlphaAfterBox(c.mode, c.keep), c.d3d9, 1) << c.name;
}

// The mask of the masked-draw tests: 0 (drawn through) in a checkerboard of 8-pixel squares and
// in column 21, `held` elsewhere; written as a picture file, loaded as a Mask handle.
bool MaskPictureWrite(const char* name, uint32_t held = 0xFF) {
    TestSupport::RgbaImage picture(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            picture.pixels[size_t(y * kWidth + x)] =
                0xFF000000u | (((x / 8 + y / 8) % 2 == 0 || x == 21) ? 0u : held * 0x010101u);
    const TestSupport::DataBytes png = TestSupport::EncodePng(picture);
    return TestSupport::WriteWholeFile(name, png.data(), png.size());
}

bool MaskPasses(int x, int y) {
    return (x / 8 + y / 8) % 2 == 0 || x == 21;
}

class D3D9MaskGuiTest : public D3D9FrontEndGuiTest {
protected:
    void TearDown() override {
        if (installed_) {
            MaskScreenDelete();
            MaskDeleteAll();
            FileAccessTerm();
            FileAccessFuncsSet(nullptr);
        }
        D3D9FrontEndGuiTest::TearDown();
    }
    // The mask screen made, the mask picture drawn into it, masking on.
    void MaskOn(uint32_t held = 0xFF) {
        FileAccessFuncsSet(nullptr);
        ASSERT_TRUE(MaskPictureWrite("mask.png", held));
        ASSERT_EQ(MaskScreenCreate(), 0) << folder_.ReadLog();
        const HANDLE_ID mask = MaskLoad("mask.png");
        ASSERT_GT(mask, 0);
        ASSERT_EQ(MaskHandleDraw(0, 0, mask, 2), 0);
        ASSERT_EQ(MaskScreenUseGet(), 1);
    }
    // The masked scene: an unmasked background, then under the mask graphs drawn plain, blended
    // and stretched, and drawn into a screen graph that is then drawn (the graph's pixels pass
    // the mask twice); then masking off for one more draw. The screen as 0xRRGGBB words.
    std::vector<uint32_t> MaskedFrame(bool direct3D9) {
        if (!Start(direct3D9)) return {};
        std::vector<uint32_t> opaque = Pixels(16, 16, [](int x, int y) {
            return 0xFF000000u | uint32_t(x * 16) << 16 | uint32_t(y * 16) << 8 | uint32_t((x + y) * 7);
        });
        const HANDLE_ID plain = GraphOf(opaque, 16, 16);
        const HANDLE_ID target = ScreenGraphCreate(16, 16, 0);
        EXPECT_GT(plain, 0);
        EXPECT_GT(target, 0);
        DrawScreenClear(nullptr);
        EXPECT_EQ(GraphExtendDraw(0, 0, kWidth, kHeight, plain, 0), 0);
        MaskOn();
        // A game's alpha test (greater than 128), which the opaque graph passes, leaves the mask's alone.
        EXPECT_EQ(AlphaTestSet(D3DCMP_GREATER, 128), 0);
        EXPECT_EQ(GraphDraw(2, 2, plain, 0), 0);
        EXPECT_EQ(AlphaTestSet(-1, 0), 0);
        BlendModeSet(1, 128);
        EXPECT_EQ(GraphDraw(14, 6, plain, 0), 0);
        BlendModeSet(0, 255);
        EXPECT_EQ(GraphExtendDraw(30, 4, 62, 20, plain, 0), 0);
        DrawAreaSet(4, 26, 60, 44);
        EXPECT_EQ(GraphExtendDraw(0, 16, 64, 48, plain, 0), 0);
        DrawAreaSet(0, 0, kWidth, kHeight);
        EXPECT_EQ(DrawScreenSet(target), 0);
        EXPECT_EQ(GraphDraw(0, 0, plain, 0), 0);
        EXPECT_EQ(DrawScreenSet(-2), 0);
        EXPECT_EQ(GraphDraw(40, 28, target, 0), 0);
        EXPECT_EQ(MaskScreenUseSet(0), 0);
        EXPECT_EQ(GraphDraw(56, 40, plain, 0), 0);
        return ScreenRead();
    }
};

// The masked scene on Direct3D 9 is the software renderer's within the rounding of the blend;
// where the mask byte is 0 the draw shows, elsewhere the background stays.
TEST_F(D3D9MaskGuiTest, MaskedDrawsMatchTheSoftwareRenderer) {
    const std::vector<uint32_t> soft = MaskedFrame(false);
    const std::vector<uint32_t> device = MaskedFrame(true);
    ASSERT_EQ(soft.size(), size_t(kWidth * kHeight));
    std::string where;
    EXPECT_LE(WorstBesideAlphaWeight(soft, device, -1, &where), 1) << where;
    for (const std::vector<uint32_t>* frame : {&soft, &device}) {
        // The plain graph at (2, 2) over the stretched background, pixel (x - 2, y - 2) of it; in
        // software a level darker (its alpha 255 weighs it in over the darker background).
        const uint32_t darker = frame == &soft ? 0x010101u : 0u;
        const auto graph = [darker](int x, int y) {
            return (uint32_t(x * 16) << 16 | uint32_t(y * 16) << 8 | uint32_t((x + y) * 7)) - darker;
        };
        for (const auto& [x, y] : {std::pair{3, 3}, std::pair{9, 9}, std::pair{12, 5}, std::pair{5, 12}})
            EXPECT_EQ((*frame)[size_t(y * kWidth + x)] == graph(x - 2, y - 2), MaskPasses(x, y)) << x << ", " << y;
    }
}

// Model draws under the mask share one masked draw over the draw area: it stays open after
// them (the screen shows nothing of them yet) and ends when the draw area is set, which puts
// the triangle on the screen where the mask lets it through.
TEST_F(D3D9MaskGuiTest, ModelDrawsUnderTheMaskShowWhenTheirMaskedDrawEnds) {
    if (!Start(true)) return;
    const TRANSFORM_STATE savedTransform = TransformStateGet();
    TriangleMatricesSet();
    ScreenTriangle triangle;
    DrawScreenClear(nullptr);
    MaskOn();
    triangle.Draw();
    triangle.Draw();
    EXPECT_EQ(MaskScreenStateGet().modelDrawOpen, 1);
    EXPECT_EQ(MaskScreenStateGet().nesting, 1);
    EXPECT_EQ(ScreenRead()[size_t(12 * kWidth + 24)], 0u) << "still in the mask screen";
    ASSERT_EQ(DrawAreaSet(0, 0, kWidth, kHeight), 0);
    EXPECT_EQ(MaskScreenStateGet().modelDrawOpen, 0);
    EXPECT_EQ(MaskScreenStateGet().nesting, 0);
    const std::vector<uint32_t> frame = ScreenRead();
    ASSERT_TRUE(MaskPasses(24, 12));
    ASSERT_FALSE(MaskPasses(20, 12));
    EXPECT_NE(frame[size_t(12 * kWidth + 24)], 0u) << "the triangle, let through";
    EXPECT_EQ(frame[size_t(12 * kWidth + 20)], 0u) << "the triangle, held back";
    EXPECT_EQ(frame[size_t(40 * kWidth + 56)], 0u) << "outside the triangle";
    TransformStateGet() = savedTransform;
}

// A clear while masking clears the screen itself in the background colour; the mask screen keeps
// what the masked draws left in it and stays the target of the next draws.
TEST_F(D3D9MaskGuiTest, AClearWhileMaskingClearsTheScreenAndKeepsTheMaskScreen) {
    if (!Start(true)) return;
    std::vector<uint32_t> white = Pixels(16, 16, [](int, int) { return 0xFFFFFFFFu; });
    const HANDLE_ID plain = GraphOf(white, 16, 16);
    ASSERT_GT(plain, 0);
    MaskOn();
    ASSERT_EQ(GraphExtendDraw(0, 0, kWidth, kHeight, plain, 0), 0);
    IDirect3DSurface9* maskScreen = D3D9MaskScreenGet().screenSurface;
    ASSERT_NE(maskScreen, nullptr);
    // The mask screen's pixels, read back through a system-memory copy.
    const auto maskScreenRead = [&] {
        std::vector<uint32_t> out;
        D3DSURFACE_DESC desc{};
        EXPECT_EQ(maskScreen->GetDesc(&desc), S_OK);
        IDirect3DSurface9* memory = nullptr;
        EXPECT_EQ(D3D9ApiGlobalsGet().device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                                          D3DPOOL_SYSTEMMEM, &memory, nullptr),
                  S_OK);
        if (!memory) return out;
        D3D9Gfx_SceneEnd();
        EXPECT_EQ(D3D9ApiGlobalsGet().device->GetRenderTargetData(maskScreen, memory), S_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(memory->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                out.push_back(
                    reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch)[x] &
                    0xFFFFFFu);
        memory->UnlockRect();
        memory->Release();
        return out;
    };
    const std::vector<uint32_t> heldBefore = maskScreenRead();
    ASSERT_EQ(heldBefore.size(), size_t(kWidth * kHeight));
    EXPECT_EQ(heldBefore[0], 0xFFFFFFu) << "the masked draw went through the mask screen";
    GRAPHICS_STATE& g = GraphicsStateGet();
    g.backgroundR = 0x20, g.backgroundG = 0x40, g.backgroundB = 0x60;
    EXPECT_EQ(DrawScreenClear(nullptr), 0);
    EXPECT_EQ(D3D9DeviceStateGet().renderTargets[0], maskScreen);
    EXPECT_EQ(maskScreenRead(), heldBefore);
    EXPECT_EQ(MaskScreenUseSet(0), 0);
    const std::vector<uint32_t> screen = ScreenRead();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) ASSERT_EQ(screen[size_t(y * kWidth + x)], 0x204060u) << x << ", " << y;
}

// The depth surface bound for each draw screen: a graph named as depth target lends its own depth
// surface to every target it covers, a smaller one (or one without a depth surface) is passed
// over for the target's own or the screen's, and while masking the mask screen draws with the
// screen's depth buffer.
TEST_F(D3D9MaskGuiTest, TheDepthSurfaceFollowsTheDepthGraphTheTargetAndTheMask) {
    if (!Start(true)) return;
    GRAPH_CREATE_PARAMS bareParams;
    GraphCreateParamsCapture(&bareParams);
    bareParams.words[kCreateDrawable] = 1;
    bareParams.words[kCreateDepthBuffer] = 0;
    const HANDLE_ID big = ScreenGraphCreate(kWidth, kHeight, 0), small = ScreenGraphCreate(8, 8, 0);
    const HANDLE_ID target = ScreenGraphCreate(16, 16, 0);
    const HANDLE_ID bare = GraphCreateBlankWithParams(&bareParams, 16, 16, 1, 0, 0, 0, nullptr);
    const HANDLE_ID bareBig = GraphCreateBlankWithParams(&bareParams, kWidth, kHeight, 1, 0, 0, 0, nullptr);
    for (const HANDLE_ID h : {big, small, target, bare, bareBig}) ASSERT_GT(h, 0) << folder_.ReadLog();
    const auto own = [](HANDLE_ID graph) {
        return D3D9Gfx_PieceTextureGet(&GraphRecordGet(graph, 0)->orig->pieces[0])->depth;
    };
    IDirect3DSurface9* const screenDepth = D3D9GfxStateGet().depthBuffer;
    ASSERT_NE(screenDepth, nullptr);
    ASSERT_NE(own(big), nullptr);
    ASSERT_NE(own(target), nullptr);
    ASSERT_EQ(own(bare), nullptr);
    ASSERT_EQ(own(bareBig), nullptr);
    const auto bound = [] {
        IDirect3DSurface9* surface = nullptr;
        D3D9ApiGlobalsGet().device->GetDepthStencilSurface(&surface);
        if (surface) surface->Release();
        return surface;
    };
    struct Case {
        HANDLE_ID screen, depthGraph;
        bool masked;
        IDirect3DSurface9* expected;
    };
    const Case cases[] = {
        {kScreenBack, 0, false, screenDepth},        // no depth graph
        {kScreenBack, big, false, own(big)},         // one of the screen's size
        {kScreenBack, small, false, screenDepth},    // too small
        {kScreenBack, bareBig, false, screenDepth},  // no depth surface to lend
        {target, 0, false, own(target)},             // the target's own
        {target, big, false, own(big)},              // a larger depth graph wins
        {target, small, false, own(target)},         // too small
        {target, bareBig, false, own(target)},       // no depth surface to lend
        {bare, small, false, screenDepth},           // a target without its own
        {bare, big, false, own(big)},                // a target without its own, covered
        {target, 0, true, screenDepth},              // masking
        {target, big, true, screenDepth},            // masking, with a depth graph
        {kScreenBack, big, true, screenDepth},       // masking the screen
    };
    for (const Case& c : cases) {
        GraphicsStateGet().userDepthGraph = c.depthGraph;
        ASSERT_EQ(DrawScreenSet(c.screen), 0);
        if (c.masked && !MaskScreenUseGet()) MaskOn();
        if (!c.masked && MaskScreenUseGet()) {
            ASSERT_EQ(MaskScreenUseSet(0), 0);
        }
        EXPECT_EQ(bound(), c.expected) << c.screen << " " << c.depthGraph << " " << c.masked;
        // Named after the draw screen was set, the depth graph takes effect with the next refresh.
        GraphicsStateGet().userDepthGraph = 0;
        ASSERT_EQ(DrawScreenSet(c.screen), 0);
        GraphicsStateGet().userDepthGraph = c.depthGraph;
        ASSERT_EQ(ZBufferStateRefresh(), 0);
        EXPECT_EQ(bound(), c.expected) << c.screen << " " << c.depthGraph << " " << c.masked << " refreshed";
    }
    GraphicsStateGet().userDepthGraph = 0;
    ASSERT_EQ(MaskScreenUseSet(0), 0);
    ASSERT_EQ(DrawScreenSet(kScreenBack), 0);
}

// A model drawn while masking lands only where the mask lets draws through; elsewhere the screen
// keeps what it had.
TEST_F(D3D9MaskGuiTest, AMaskedModelDrawLandsWhereTheMaskPasses) {
    if (!Start(true)) return;
    const TRANSFORM_STATE savedTransform = TransformStateGet();
    TriangleMatricesSet();
    ScreenTriangle triangle;
    DrawScreenClear(nullptr);
    triangle.Draw();
    const std::vector<uint32_t> whole = ScreenRead();
    EXPECT_NE(whole[size_t(12 * kWidth + 24)], 0u);
    MaskOn();
    EXPECT_EQ(MaskScreenUseSet(0), 0);
    DrawScreenClear(nullptr);
    EXPECT_EQ(MaskScreenUseSet(1), 0);
    triangle.Draw();
    EXPECT_EQ(MaskScreenStateGet().nesting, 1) << "the masked draw is left open for the next model draws";
    EXPECT_EQ(MaskScreenUseSet(0), 0);
    EXPECT_EQ(MaskScreenStateGet().nesting, 0) << "switching the mask off ended it";
    const std::vector<uint32_t> masked = ScreenRead();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            ASSERT_EQ(masked[size_t(y * kWidth + x)], MaskPasses(x, y) ? whole[size_t(y * kWidth + x)] : 0u)
                << x << ", " << y;
    TransformStateGet() = savedTransform;
}

IDirect3DPixelShader9* g_compositeShader = nullptr;

// From now on records in g_compositeShader the pixel shader bound at each DrawPrimitiveUP, the
// draw of the mask composite.
void CompositeShaderRecord() {
    g_compositeShader = nullptr;
    D3D9ApiCallHookSet([](const char* method) -> HRESULT {
        if (std::strcmp(method, "DrawPrimitiveUP") == 0) {
            IDirect3DPixelShader9* bound = nullptr;
            D3D9ApiGlobalsGet().device->GetPixelShader(&bound);
            if (bound) bound->Release();
            g_compositeShader = bound;
        }
        return S_OK;
    });
}

// With shaders the composite of a masked draw runs the mask shader (made with the standard
// shaders, with its channel forms), which lets no shader stay bound after it; the masked scene's
// pixels are those the other mask tests check.
TEST_F(D3D9MaskGuiTest, TheCompositeRunsTheMaskShader) {
    if (!Start(true)) return;
    if (!GraphicsStateGet().shadersUsable) GTEST_SKIP() << "the device runs no shaders";
    const D3D9StandardShaders& shaders = D3D9StandardShadersGet();
    ASSERT_NE(shaders.maskBlend, nullptr);
    for (const auto& channel : shaders.maskChannel)
        for (IDirect3DPixelShader9* shader : channel) EXPECT_NE(shader, nullptr);
    std::vector<uint32_t> white = Pixels(16, 16, [](int, int) { return 0xFFFFFFFFu; });
    const HANDLE_ID plain = GraphOf(white, 16, 16);
    ASSERT_GT(plain, 0);
    DrawScreenClear(nullptr);
    MaskOn();
    CompositeShaderRecord();
    ASSERT_EQ(GraphExtendDraw(0, 0, kWidth, kHeight, plain, 0), 0);
    D3D9ApiCallHookSet(nullptr);
    EXPECT_EQ(g_compositeShader, shaders.maskBlend);
    IDirect3DPixelShader9* after = nullptr;
    D3D9ApiGlobalsGet().device->GetPixelShader(&after);
    EXPECT_NE(after, shaders.maskBlend);
    if (after) after->Release();
    EXPECT_EQ(MaskScreenUseSet(0), 0);
    const std::vector<uint32_t> screen = ScreenRead();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            ASSERT_EQ(screen[size_t(y * kWidth + x)], MaskPasses(x, y) ? 0xFFFFFFu : 0u) << x << ", " << y;
}

// Reversed, the composite lets draws through where the mask holds and nowhere else: through the
// reversing mask shader of the alpha channel with shaders, through the "not equal" alpha test
// without.
TEST_F(D3D9MaskGuiTest, AReversedMaskLetsDrawsThroughWhereItHolds) {
    if (!Start(true)) return;
    if (!GraphicsStateGet().shadersUsable) GTEST_SKIP() << "the device runs no shaders";
    std::vector<uint32_t> white = Pixels(16, 16, [](int, int) { return 0xFFFFFFFFu; });
    const HANDLE_ID plain = GraphOf(white, 16, 16);
    ASSERT_GT(plain, 0);
    IDirect3DPixelShader9* const reversing = D3D9StandardShadersGet().maskChannel[0][1];
    ASSERT_NE(reversing, nullptr);
    MaskOn();
    for (int shaders = 1; shaders >= 0; --shaders) {
        SCOPED_TRACE(shaders ? "with shaders" : "fixed function");
        GraphicsStateGet().shadersUsable = shaders;
        EXPECT_EQ(MaskScreenUseSet(0), 0);
        DrawScreenClear(nullptr);
        EXPECT_EQ(MaskScreenUseSet(1), 0);
        MaskScreenStateGet().reverseFlag = 1;
        CompositeShaderRecord();
        EXPECT_EQ(GraphExtendDraw(0, 0, kWidth, kHeight, plain, 0), 0);
        D3D9ApiCallHookSet(nullptr);
        MaskScreenStateGet().reverseFlag = 0;
        GraphicsStateGet().shadersUsable = 1;
        EXPECT_EQ(g_compositeShader, shaders ? reversing : nullptr);
        EXPECT_EQ(MaskScreenUseSet(0), 0);
        const std::vector<uint32_t> screen = ScreenRead();
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                ASSERT_EQ(screen[size_t(y * kWidth + x)], MaskPasses(x, y) ? 0u : 0xFFFFFFu) << x << ", " << y;
        EXPECT_EQ(MaskScreenUseSet(1), 0);
    }
}

// A mask of 800 x 600 lives in textures of 1024 x 1024; a growth keeps the bytes drawn before it
// and the mask screen stays the target while masking is in use.
TEST_F(D3D9MaskGuiTest, TexturesArePowersOfTwoAndGrowWithTheirBytes) {
    if (!Start(true)) return;
    MaskOn();
    const D3D9MaskScreen& mask = D3D9MaskScreenGet();
    const auto sizeOf = [](IDirect3DTexture9* texture) {
        D3DSURFACE_DESC desc{};
        EXPECT_EQ(texture ? texture->GetLevelDesc(0, &desc) : E_FAIL, S_OK);
        return std::pair{int(desc.Width), int(desc.Height)};
    };
    EXPECT_EQ(sizeOf(mask.image), (std::pair{64, 64}));
    EXPECT_EQ(sizeOf(mask.screen), (std::pair{64, 64}));
    ASSERT_EQ(MaskScreenCreateSized(1, 800, 600), 0) << folder_.ReadLog();
    EXPECT_EQ(sizeOf(mask.image), (std::pair{1024, 1024}));
    EXPECT_EQ(sizeOf(mask.screen), (std::pair{1024, 1024}));
    EXPECT_EQ(mask.previousImage, nullptr);
    EXPECT_EQ(mask.previousScreen, nullptr);
    EXPECT_EQ(D3D9DeviceStateGet().renderTargets[0], mask.screenSurface);
    // The image holds each byte as its texels' alpha: 0 where the mask passes, and 0 past the
    // old size (the front end's new bytes).
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(mask.image->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
    const auto alpha = [&](int x, int y) {
        const uint8_t* texel = static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4;
        return mask.imageFormat == D3DFMT_A8R8G8B8 ? int(texel[3]) : int(texel[1] & 0x80 ? 0xFF : 0);
    };
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) ASSERT_EQ(alpha(x, y), MaskPasses(x, y) ? 0 : 0xFF) << x << ", " << y;
    EXPECT_EQ(alpha(700, 500), 0);
    mask.image->UnlockRect(0);
    // Off: the screen's draws go to the screen again.
    EXPECT_EQ(MaskScreenUseSet(0), 0);
    EXPECT_EQ(D3D9DeviceStateGet().renderTargets[0], D3D9Gfx_DrawScreenSurfaceGet());
    // Deleted, the mask screen keeps nothing of the device.
    EXPECT_EQ(MaskScreenDelete(), 0);
    for (const void* object : {(void*)mask.image, (void*)mask.screen, (void*)mask.screenSurface})
        EXPECT_EQ(object, nullptr);
}

// Across a lost-device rebuild and the first present after it, masking stays in use: the mask
// drawn again holds back what it held back before.
TEST_F(D3D9MaskGuiTest, MaskWorksAcrossADeviceRestore) {
    if (!Start(true)) return;
    std::vector<uint32_t> white = Pixels(16, 16, [](int, int) { return 0xFFFFFFFFu; });
    const HANDLE_ID plain = GraphOf(white, 16, 16);
    ASSERT_GT(plain, 0);
    const auto scene = [&] {
        const HANDLE_ID mask = MaskLoad("mask.png");
        EXPECT_GT(mask, 0);
        EXPECT_EQ(MaskHandleDraw(0, 0, mask, 2), 0);
        EXPECT_EQ(MaskScreenUseSet(0), 0);
        DrawScreenClear(nullptr);
        EXPECT_EQ(MaskScreenUseSet(1), 0);
        EXPECT_EQ(GraphExtendDraw(0, 0, kWidth, kHeight, plain, 0), 0);
        return ScreenRead();
    };
    MaskOn();
    const std::vector<uint32_t> before = scene();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            ASSERT_EQ(before[size_t(y * kWidth + x)], MaskPasses(x, y) ? 0xFFFFFFu : 0u) << x << ", " << y;
    ASSERT_EQ(Gfx_GraphSystemRestore(0, 0, 0, 0, 0), 0) << folder_.ReadLog();
    ASSERT_EQ(GraphicsApiType, kGraphicsApiD3D9);
    EXPECT_EQ(MaskScreenUseGet(), 1);
    EXPECT_NE(D3D9MaskScreenGet().screenSurface, nullptr);
    EXPECT_EQ(D3D9DeviceStateGet().renderTargets[0], D3D9MaskScreenGet().screenSurface);
    // The present makes the sub back buffer again; the mask screen keeps the draws.
    EXPECT_EQ(FramePresent(), 0);
    EXPECT_EQ(D3D9DeviceStateGet().renderTargets[0], D3D9MaskScreenGet().screenSurface);
    EXPECT_EQ(scene(), before);
}

// Each mask image format the device may be given holds back every byte but 0, also bytes whose
// top bit is clear (the one-bit alpha takes that bit alone).
TEST_F(D3D9MaskGuiTest, EveryImageFormatHoldsBackEveryByteButZero) {
    for (const D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4}) {
        SCOPED_TRACE(int(format));
        if (!Start(true)) return;
        D3D9GfxStateGet().textureFormats[50] = format;
        std::vector<uint32_t> white = Pixels(16, 16, [](int, int) { return 0xFFFFFFFFu; });
        const HANDLE_ID plain = GraphOf(white, 16, 16);
        ASSERT_GT(plain, 0);
        DrawScreenClear(nullptr);
        MaskOn(0x40);
        ASSERT_EQ(D3D9MaskScreenGet().imageFormat, format);
        ASSERT_EQ(GraphExtendDraw(0, 0, kWidth, kHeight, plain, 0), 0);
        const std::vector<uint32_t> screen = ScreenRead();
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                ASSERT_EQ(screen[size_t(y * kWidth + x)], MaskPasses(x, y) ? 0xFFFFFFu : 0u) << x << ", " << y;
        MaskScreenDelete();
    }
}

int g_textureCreations = 0, g_failingCreation = 0;

// A missing format or a texture the device refuses is logged, the mask screen is not made (the
// front end leaves masking off) and nothing of it is left; draws then reach the screen whole.
TEST_F(D3D9MaskGuiTest, MissingFormatsAndRefusedTexturesLeaveTheMaskScreenToBeMadeLater) {
    if (!Start(true)) return;
    struct Case {
        int formatIndex;      // made 0, or -1 for none
        int failingCreation;  // the CreateTexture call refused, 0 for none
        const char* message;
    };
    const Case cases[] = {
        {49, 0, "マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした"},
        {50, 0, "マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした"},
        {-1, 1, "マスク用イメージテクスチャの作成に失敗しました"},
        {-1, 2, "マスク用スクリーンテクスチャの作成に失敗しました"},
    };
    std::vector<uint32_t> white = Pixels(16, 16, [](int, int) { return 0xFFFFFFFFu; });
    const HANDLE_ID plain = GraphOf(white, 16, 16);
    ASSERT_GT(plain, 0);
    D3D9GfxState& g = D3D9GfxStateGet();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const D3DFORMAT kept = c.formatIndex >= 0 ? g.textureFormats[c.formatIndex] : D3DFMT_UNKNOWN;
        if (c.formatIndex >= 0) g.textureFormats[c.formatIndex] = D3DFMT_UNKNOWN;
        g_textureCreations = 0;
        g_failingCreation = c.failingCreation;
        D3D9ApiCallHookSet([](const char* method) {
            return std::strcmp(method, "CreateTexture") == 0 && ++g_textureCreations == g_failingCreation ? E_FAIL
                                                                                                          : S_OK;
        });
        // The mask screen stays, with masking on, and its back-end screen is made later.
        EXPECT_EQ(MaskScreenCreate(), 0);
        D3D9ApiCallHookSet(nullptr);
        if (c.formatIndex >= 0) g.textureFormats[c.formatIndex] = kept;
        EXPECT_NE(folder_.ReadLog().find(c.message), std::string::npos);
        const D3D9MaskScreen& mask = D3D9MaskScreenGet();
        // The mask's image texture may stand (it is made before the screen); its screen does not.
        EXPECT_EQ(mask.screen, nullptr);
        EXPECT_EQ(mask.screenSurface, nullptr);
        EXPECT_EQ(MaskScreenStateGet().created, 1);
        EXPECT_EQ(MaskScreenStateGet().inEffect, 1);
        // Until then draws skip the missing mask screen and reach the screen whole.
        DrawScreenClear(nullptr);
        ASSERT_EQ(GraphExtendDraw(0, 0, kWidth, kHeight, plain, 0), 0);
        const std::vector<uint32_t> screen = ScreenRead();
        EXPECT_EQ(std::count(screen.begin(), screen.end(), 0xFFFFFFu), kWidth * kHeight);
        ASSERT_EQ(DrawScreenSet(DrawScreenGet()), 0);
        EXPECT_NE(mask.image, nullptr);
        EXPECT_NE(mask.screenSurface, nullptr);
        ASSERT_EQ(MaskScreenDelete(), 0);
    }
}

// A screen graph whose texture a restore could not make again is an empty target: what is drawn
// for it, plain, textured or under the mask, lands nowhere, neither on the screen nor in the
// graph that was the target before; and nothing is copied out of it into another graph.
TEST_F(D3D9MaskGuiTest, ADrawScreenWithoutItsTextureTakesNoDrawsAndGivesNoPixels) {
    if (!Start(true)) return;
    constexpr int kW = 16, kH = 12;
    std::vector<uint32_t> white = Pixels(8, 8, [](int, int) { return 0xFFFFFFFFu; });
    const HANDLE_ID plain = GraphOf(white, 8, 8);
    const HANDLE_ID before = ScreenGraphCreate(kW, kH, 0);
    const HANDLE_ID lost = ScreenGraphCreate(kW, kH, 0);
    ASSERT_GT(plain, 0);
    ASSERT_GT(before, 0);
    ASSERT_GT(lost, 0);
    ASSERT_EQ(GraphFill(before, 10, 20, 30, 255, nullptr), 0);
    ASSERT_EQ(DrawScreenClear(nullptr), 0);
    ASSERT_EQ(FillBoxDraw(0, 0, kWidth, kHeight, ScreenColorFromRgb(40, 50, 60)), 0);
    const std::vector<uint32_t> screen = ScreenRead();
    const std::vector<uint32_t> filled = GraphRead(before, kW, kH);
    ASSERT_EQ(filled, std::vector<uint32_t>(size_t(kW * kH), 0x0A141Eu));
    ASSERT_EQ(D3D9Gfx_GraphOrigTextureRelease(GraphRecordGet(lost, 0)->orig), 0);
    for (const auto& [from, masked] : {std::pair{HANDLE_ID(-2), false}, std::pair{before, false},
                                       std::pair{HANDLE_ID(-2), true}}) {
        SCOPED_TRACE(from == before ? "from a graph" : masked ? "from the screen, masking" : "from the screen");
        if (masked) MaskOn();
        ASSERT_EQ(DrawScreenSet(from), 0);
        ASSERT_EQ(DrawScreenSet(lost), 0);
        EXPECT_EQ(FillBoxDraw(0, 0, kW, kH, ScreenColorFromRgb(200, 128, 64)), 0);
        EXPECT_EQ(GraphDraw(2, 2, plain, 0), 0);
        ASSERT_EQ(DrawScreenSet(-2), 0);
        if (masked) {
            EXPECT_EQ(MaskScreenDelete(), 0);
        }
        EXPECT_EQ(ScreenRead(), screen);
        EXPECT_EQ(GraphRead(before, kW, kH), filled);
    }
    // A copy out of it, as a filter's result copy or a picture filtered in place makes, fails
    // and leaves the destination as it was, whatever the draw screen shows.
    for (const HANDLE_ID drawScreen : {HANDLE_ID(-2), lost}) {
        ASSERT_EQ(DrawScreenSet(drawScreen), 0);
        EXPECT_EQ(DrawScreenToGraphCopyBase(lost, 0, 0, 0, 0, kW, kH, 0, 0, before), -1);
        ASSERT_EQ(DrawScreenSet(-2), 0);
        EXPECT_EQ(GraphRead(before, kW, kH), filled);
    }
    // A graph with its texture still copies.
    const HANDLE_ID into = ScreenGraphCreate(kW, kH, 0);
    ASSERT_GT(into, 0);
    EXPECT_EQ(DrawScreenToGraphCopyBase(before, 0, 0, 0, 0, kW, kH, 0, 0, into), 0);
    EXPECT_EQ(GraphRead(into, kW, kH), filled);
    EXPECT_EQ(GraphDelete(into), 0);
    EXPECT_EQ(GraphDelete(lost), 0);
    EXPECT_EQ(GraphDelete(before), 0);
}

// A restore while the draw screen is a graph whose texture could not be made still clears the
// new device's first picture: that graph was the old device's empty target, not the new one's.
TEST_F(D3D9FrontEndGuiTest, ARestoreFromAnEmptyDrawTargetClearsTheFirstPicture) {
    if (!Start(true)) return;
    const HANDLE_ID lost = ScreenGraphCreate(16, 12, 0);
    ASSERT_GT(lost, 0);
    ASSERT_EQ(D3D9Gfx_GraphOrigTextureRelease(GraphRecordGet(lost, 0)->orig), 0);
    ASSERT_EQ(DrawScreenSet(lost), 0);
    ASSERT_EQ(D3D9DeviceStateGet().renderTargets[0], nullptr);
    TestSupport::D3D9Calls() = TestSupport::D3D9CallRecord{};
    D3D9ApiCallHookSet(&TestSupport::D3D9RecordCall);
    const int restored = Gfx_GraphSystemRestore(0, 0, 0, 0, 0);
    D3D9ApiCallHookSet(nullptr);
    ASSERT_EQ(restored, 0) << folder_.ReadLog();
    ASSERT_EQ(GraphicsApiType, kGraphicsApiD3D9);
    EXPECT_EQ(TestSupport::D3D9FirstPictureCalls(TestSupport::D3D9Calls().calls),
              (std::vector<std::string>{"Clear", "Present", "Clear", "Present", "Clear", "Present", "Clear"}));
    TestSupport::D3D9Calls() = TestSupport::D3D9CallRecord{};
    ASSERT_EQ(DrawScreenSet(-2), 0);
    EXPECT_EQ(GraphDelete(lost), 0);
}

}  // namespace d3d9_front_end_test
#endif
