// The untextured shapes and the rotated graph draws of the Direct3D 9 back end against the
// software renderer, drawn into a render target over one colour and read back.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mxlib/core/log.h"
#include "mxlib/core/async_load.h"
#include "mxlib/core/math.h"
#include "mxlib/core/memory.h"
#include "mxlib/core/thread.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/soft/memimg.h"
#include "mxlib/graphics/soft/memimg_primitive.h"
#include "mxlib/graphics/soft/memimg_rotate_blit.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "mxlib/graphics/soft/memimg_triangle.h"
#include "mxlib/image/base_image.h"
#include "platform/services.h"
#include "support/log_lines.h"
#include "support/refusing_pages.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_fixture.h"
// The back end's own headers follow the fixture's.
#include "mxlib/graphics/d3d9/d3d9_draw.h"
#include "mxlib/graphics/d3d9/d3d9_graph.h"
#include "mxlib/graphics/d3d9/d3d9_prepare.h"
#include "mxlib/graphics/d3d9/d3d9_screen.h"
#include "mxlib/graphics/d3d9/d3d9_shape.h"

namespace d3d9_shape_test {

using namespace MxLib;
using TestSupport::D3D9Calls;

constexpr int kSize = 40;
constexpr uint32_t kUnder = 0xFF406080u;

struct Mode {
    int mode, param;
    uint32_t bright;
};

// Pixels where the pictures differ by more than `tolerance` in a channel: their count and the
// first few. With `reach` n, a pixel also passes when its colour is found within n pixels in the
// other picture, both ways (a texture step that rounds apart).
std::string Differences(const std::vector<uint32_t>& soft, const std::vector<uint32_t>& hard, int width, int tolerance,
                        int reach = 0) {
    if (soft.size() != hard.size()) return "pictures of different sizes";
    const int height = int(soft.size()) / width;
    auto close = [&](uint32_t a, uint32_t b) {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > tolerance) return false;
        return true;
    };
    auto found = [&](const std::vector<uint32_t>& in, int x, int y, uint32_t value) {
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if (nx >= 0 && ny >= 0 && nx < width && ny < height && close(in[size_t(ny * width + nx)], value))
                    return true;
            }
        return false;
    };
    std::string out;
    int count = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t a = soft[size_t(y * width + x)], b = hard[size_t(y * width + x)];
            if (found(soft, x, y, b) && found(hard, x, y, a)) continue;
            if (++count <= 4) {
                char text[80];
                std::snprintf(text, sizeof(text), " (%d, %d): %06x, device %06x", x, y, a & 0xFFFFFF, b & 0xFFFFFF);
                out += text;
            }
        }
    return count ? std::to_string(count) + " pixels differ:" + out : out;
}

// The work buffers the round shapes grow are given back when the test found none.
class WorkBuffersKept {
public:
    WorkBuffersKept() {
        for (int i = 0; i < 3; ++i) had_[i] = GraphicsStateGet().workBuffers[i] != nullptr;
    }
    ~WorkBuffersKept() {
        GRAPHICS_STATE& g = GraphicsStateGet();
        for (int i = 0; i < 3; ++i)
            if (!had_[i]) {
                MemFree(g.workBuffers[i]);
                g.workBuffers[i] = nullptr;
                g.workBufferSizes[i] = 0;
            }
    }

private:
    bool had_[3];
};

class D3D9ShapeTest : public TestSupport::D3D9NativeTest {
protected:
    void SetUp() override {
        Open(64, 48);
        if (HasFatalFailure() || IsSkipped()) return;
        Start();
        ASSERT_EQ(D3D9Gfx_DeviceStateInit(), 0);
        savedSoft_ = MemImgState;
        savedSettings_ = DrawSettingsGet();
        started_ = true;
        MemImgTablesInit();
        ASSERT_EQ(D3D9Gfx_StateZEnableSet(0), 0);
        GraphicsStateGet().hardwareActive = 1;  // screen colours are read as 0xRRGGBB
    }
    void TearDown() override {
        if (started_) {
            D3D9Gfx_StateRenderTargetSet(D3D9GfxStateGet().backBuffer, 0);
            DrawSettingsGet() = savedSettings_;
            MemImgState = savedSoft_;
        }
        D3D9NativeTest::TearDown();
    }
    // Both renderers set to the mode and the draw area.
    void Settings(const Mode& m, const MX_RECT& area) {
        DRAW_SETTINGS& s = DrawSettingsGet();
        s.drawArea = area;
        s.drawAreaF[0] = float(area.left), s.drawAreaF[1] = float(area.top);
        s.drawAreaF[2] = float(area.right), s.drawAreaF[3] = float(area.bottom);
        s.blendMode = m.mode, s.blendParam = m.param;
        s.brightR = uint8_t(m.bright >> 16), s.brightG = uint8_t(m.bright >> 8), s.brightB = uint8_t(m.bright);
        s.alphaTestMode = -1;
        s.drawMode = 0;
        s.depthValue2D = 0.0f;
        s.stateChanged = 1;
        area_ = area;
        MemImgDrawAreaSet(&area);
        MemImgBlendModeSet(m.mode, m.param);
        MemImgDrawBrightSet(m.bright);
    }
    // The back end's picture of `draw` on a size x size render target of one colour, the depth
    // buffer unbound meanwhile.
    template <typename Draw>
    std::vector<uint32_t> Hard(Draw draw, int size = kSize) {
        std::vector<uint32_t> out;
        IDirect3DSurface9* target = nullptr;
        if (D3D9Api_CreateRenderTarget(UINT(size), UINT(size), D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target,
                                       nullptr) != S_OK) {
            ADD_FAILURE() << "no render target";
            return out;
        }
        D3D9Api_ColorFill(target, nullptr, kUnder);
        D3D9Gfx_SceneEnd();
        D3D9Api_SetDepthStencilSurface(nullptr);
        D3D9Gfx_StateRenderTargetSet(target, 0);
        D3D9Gfx_DrawAreaApply();
        draw();
        D3D9Gfx_VertexBatchFlush(0);
        D3D9Gfx_SceneEnd();
        IDirect3DSurface9* memory = nullptr;
        if (D3D9Api_CreateOffscreenPlainSurface(UINT(size), UINT(size), D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &memory,
                                                nullptr) == S_OK) {
            EXPECT_EQ(D3D9Api_GetRenderTargetData(target, memory), S_OK);
            D3DLOCKED_RECT locked;
            if (memory->LockRect(&locked, nullptr, D3DLOCK_READONLY) == S_OK) {
                for (int y = 0; y < size; ++y) {
                    const auto* row =
                        reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch);
                    for (int x = 0; x < size; ++x) out.push_back(row[x] | 0xFF000000u);
                }
                memory->UnlockRect();
            }
            memory->Release();
        }
        D3D9Gfx_StateRenderTargetSet(D3D9GfxStateGet().backBuffer, 0);
        D3D9Api_SetDepthStencilSurface(D3D9GfxStateGet().depthBuffer);
        target->Release();
        return out;
    }
    // The software renderer's picture of `draw` on the same colour.
    template <typename Draw>
    std::vector<uint32_t> Soft(Draw draw, int size = kSize) {
        std::vector<uint32_t> screen(size_t(size * size), kUnder);
        MEMIMG dest{};
        MemImgInit(&dest, size, size, size * 4, 0, 1, 0, 0, 0, screen.data());
        draw(&dest);
        MemImgTerminate(&dest);
        return screen;
    }
    // The start-up's pixel-offset probe, on a render target: a filled white circle of radius 10
    // at (16, 16) must light (26, 16) and leave (5, 16).
    void Calibrate() {
        static D3D9ShapeTest* self;
        self = this;
        ASSERT_EQ(D3D9Gfx_PixelOffsetCalibrateWith([] {
                      const std::vector<uint32_t> p =
                          self->Hard([] { D3D9Gfx_CircleDraw(16, 16, 10, 0xFFFFFF, 1, 0, 0); });
                      D3D9PixelProbe probe{};
                      probe.background = int(p[size_t(3 * kSize + 16)]);
                      probe.left = int(p[size_t(16 * kSize + 5)]);
                      probe.right = int(p[size_t(16 * kSize + 26)]);
                      return probe;
                  }),
                  0);
    }

    MEMIMG_STATE savedSoft_{};
    DRAW_SETTINGS savedSettings_{};
    MX_RECT area_{};
    bool started_ = false;
};

// Filled boxes, outlines and lines, with the draw colour: the software renderer's pixels; the
// outline is every pixel on the edge of [x1, x2) x [y1, y2).
TEST_F(D3D9ShapeTest, StraightShapesCoverTheSoftwareRenderersPixels) {
    enum Kind { kFill, kOutline, kLine };
    struct Case {
        Kind kind;
        int x1, y1, x2, y2;
    };
    const Case cases[] = {
        {kFill, 3, 4, 11, 9},    {kFill, 30, 20, 22, 12},  {kFill, -5, 35, 8, 50},     {kFill, 7, 7, 7, 12},
        {kFill, 50, 50, 10, 10}, {kOutline, 2, 3, 12, 10}, {kOutline, 25, 30, 15, 18}, {kOutline, 0, 0, 4, 4},
        {kLine, 2, 2, 20, 2},    {kLine, 20, 5, 2, 5},     {kLine, 6, 3, 6, 30},       {kLine, 9, 30, 9, 3},
        {kLine, 10, 10, 10, 10},
    };
    const uint32_t colour = 0xC08040u;
    for (const uint32_t bright : {0xFFFFFFu, 0x8040FFu}) {
        Settings(Mode{0, 255, bright}, {0, 0, kSize, kSize});
        for (const Case& c : cases) {
            const std::vector<uint32_t> hard = Hard([&] {
                const int result = c.kind == kFill      ? D3D9Gfx_FillBoxDraw(c.x1, c.y1, c.x2, c.y2, colour)
                                   : c.kind == kOutline ? D3D9Gfx_LineBoxDraw(c.x1, c.y1, c.x2, c.y2, colour)
                                                        : D3D9Gfx_LineDraw(c.x1, c.y1, c.x2, c.y2, colour);
                EXPECT_EQ(result, 0);
            });
            const uint32_t shade = (0xC0u * (bright >> 16 & 0xFF) / 255) << 16 |
                                   (0x80u * (bright >> 8 & 0xFF) / 255) << 8 | (0x40u * (bright & 0xFF) / 255);
            std::vector<uint32_t> soft = Soft([&](MEMIMG* dest) {
                if (c.kind == kFill) {
                    const int rect[4] = {c.x1, c.y1, c.x2, c.y2};
                    MemImgFillBox(dest, rect, 0xFF000000u | colour);
                }
                if (c.kind == kLine) MemImgLine(dest, c.x1, c.y1, c.x2, c.y2, 0xFF000000u | colour);
            });
            if (c.kind == kOutline) {
                const int l = std::min(c.x1, c.x2), r = std::max(c.x1, c.x2), t = std::min(c.y1, c.y2),
                          b = std::max(c.y1, c.y2);
                for (int y = t; y < b; ++y)
                    for (int x = l; x < r; ++x)
                        if (x == l || x == r - 1 || y == t || y == b - 1)
                            soft[size_t(y * kSize + x)] = 0xFF000000u | shade;
            }
            // A line's first pixel is the device's (Wine's leaves it out of a line going up).
            if (c.kind == kLine && c.x1 == c.x2 && c.y2 < c.y1)
                soft[size_t(c.y1 * kSize + c.x1)] = hard[size_t(c.y1 * kSize + c.x1)];
            // The software renderer scales by the draw colour in 256ths, the device in 255ths.
            EXPECT_EQ(Differences(soft, hard, kSize, 1), "")
                << "kind " << c.kind << " (" << c.x1 << ", " << c.y1 << ")-(" << c.x2 << ", " << c.y2 << ") bright "
                << std::hex << bright;
        }
    }
}

// Triangles and quadrangles, filled in both windings: the pixels whose centres lie inside, or on
// a top or left edge (the software renderer also takes those on the slanted edge).
TEST_F(D3D9ShapeTest, TrianglesAndQuadranglesFillTheirInsides) {
    Settings(Mode{0, 255, 0xFFFFFFu}, {0, 0, kSize, kSize});
    const uint32_t colour = 0x30C070u;
    struct Case {
        int corners;
        int p[8];
    };
    // Right triangles with the slanted edge x + y = 34; rectangles [5, 30) x [6, 33).
    const Case cases[] = {
        {3, {4, 4, 30, 4, 4, 30}},         {3, {4, 4, 4, 30, 30, 4}},         {4, {5, 6, 30, 6, 30, 33, 5, 33}},
        {4, {5, 33, 30, 33, 30, 6, 5, 6}}, {4, {30, 6, 5, 6, 5, 33, 30, 33}},
    };
    for (const Case& c : cases) {
        const int* p = c.p;
        const std::vector<uint32_t> hard = Hard([&] {
            const int result =
                c.corners == 3 ? D3D9Gfx_TriangleDraw(p[0], p[1], p[2], p[3], p[4], p[5], colour, 1)
                               : D3D9Gfx_QuadrangleDrawF(float(p[0]), float(p[1]), float(p[2]), float(p[3]),
                                                         float(p[4]), float(p[5]), float(p[6]), float(p[7]), colour, 1);
            EXPECT_EQ(result, 0);
        });
        std::vector<uint32_t> soft = Soft([&](MEMIMG* dest) {
            const uint32_t argb = 0xFF000000u | colour;
            if (c.corners == 3) {
                const MEMIMG_VERTEX v[3] = {{p[0], p[1], 0, 0}, {p[2], p[3], 0, 0}, {p[4], p[5], 0, 0}};
                MemImgTriangle(dest, nullptr, v, 0, nullptr, argb);
            } else {
                const int rect[4] = {5, 6, 30, 33};
                MemImgFillBox(dest, rect, argb);
            }
        });
        if (c.corners == 3)
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x)
                    if (x + y == 34) soft[size_t(y * kSize + x)] = kUnder;
        EXPECT_EQ(Differences(soft, hard, kSize, 0), "") << c.corners << " corners (" << p[0] << ", " << p[1] << ")";
    }
    // Outlines light their edges and leave the inside.
    const std::vector<uint32_t> outlines = Hard([&] {
        EXPECT_EQ(D3D9Gfx_TriangleDraw(4, 4, 30, 4, 4, 30, colour, 0), 0);
        EXPECT_EQ(D3D9Gfx_QuadrangleDrawF(20, 20, 36, 20, 36, 36, 20, 36, colour, 0), 0);
    });
    EXPECT_EQ(outlines[size_t(4 * kSize + 10)] & 0xFFFFFF, colour);
    EXPECT_EQ(outlines[size_t(10 * kSize + 4)] & 0xFFFFFF, colour);
    EXPECT_EQ(outlines[size_t(20 * kSize + 28)] & 0xFFFFFF, colour);
    EXPECT_EQ(outlines[size_t(28 * kSize + 36)] & 0xFFFFFF, colour);
    EXPECT_EQ(outlines[size_t(8 * kSize + 8)], kUnder);
    EXPECT_EQ(outlines[size_t(28 * kSize + 28)], kUnder);
}

// A filled triangle's corners go into the batch in the order the front end's winding mode asks:
// mode 1 turns them so the cross product of the edges is positive, mode 2 negative; a line of
// corners (cross product 0) turns under both; mode 0 and any other keep the caller's order.
TEST_F(D3D9ShapeTest, FilledTrianglesFollowTheWindingMode) {
    Settings(Mode{0, 255, 0xFFFFFFu}, {0, 0, kSize, kSize});
    struct Case {
        int p[6];
        int winding;
        bool swapped;
    };
    const Case cases[] = {
        {{4, 4, 30, 4, 4, 30}, 0, false}, {{4, 4, 4, 30, 30, 4}, 0, false},
        {{4, 4, 30, 4, 4, 30}, 1, false}, {{4, 4, 4, 30, 30, 4}, 1, true},
        {{4, 4, 30, 4, 4, 30}, 2, true},  {{4, 4, 4, 30, 30, 4}, 2, false},
        {{1, 1, 2, 2, 3, 3}, 1, true},    {{1, 1, 2, 2, 3, 3}, 2, true},
        {{4, 4, 4, 30, 30, 4}, 3, false}, {{-2000000000, 0, 2000000000, 0, 0, 2000000000}, 1, false},
    };
    const int saved = GraphicsStateGet().triangleWinding;
    for (const Case& c : cases) {
        const int* p = c.p;
        EXPECT_EQ(D3D9Gfx_TriangleSecondThirdSwapped(p[0], p[1], p[2], p[3], p[4], p[5], c.winding), c.swapped)
            << c.winding << " (" << p[2] << ", " << p[3] << ")";
        GraphicsStateGet().triangleWinding = c.winding;
        D3D9Gfx_VertexBatchFlush(0);
        ASSERT_EQ(D3D9Gfx_TriangleDraw(p[0], p[1], p[2], p[3], p[4], p[5], 0x30C070u, 1), 0);
        const D3D9VertexBatch& batch = D3D9DeviceStateGet().batch;
        ASSERT_EQ(batch.count, 3);
        float v[3][5];
        std::memcpy(v, batch.untextured, sizeof v);
        const int second = c.swapped ? 4 : 2, third = c.swapped ? 2 : 4;
        EXPECT_EQ(v[0][0], float(p[0])) << c.winding;
        EXPECT_EQ(v[1][0], float(p[second])) << c.winding << " (" << p[2] << ", " << p[3] << ")";
        EXPECT_EQ(v[1][1], float(p[second + 1])) << c.winding;
        EXPECT_EQ(v[2][0], float(p[third])) << c.winding;
        EXPECT_EQ(v[2][1], float(p[third + 1])) << c.winding;
        D3D9Gfx_VertexBatchFlush(0);
    }
    GraphicsStateGet().triangleWinding = saved;
}

// Circles and ovals, outlined and filled, with every trim, radius 0 and 1, rows above and below
// the draw area and sides cut by it, after the start-up's probe: the software renderer's pixels,
// blended as often (a translucent colour shows a row or a point drawn twice).
TEST_F(D3D9ShapeTest, CirclesAndOvalsCoverTheSoftwareRenderersPixels) {
    const WorkBuffersKept kept;
    Settings(Mode{0, 255, 0xFFFFFFu}, {0, 0, kSize, kSize});
    Calibrate();
    struct Case {
        bool oval;
        int cx, cy, rx, ry;  // the circle reads rx
    };
    const Case cases[] = {
        {false, 20, 20, 0, 0}, {false, 20, 20, 1, 0}, {false, 19, 21, 6, 0}, {false, 14, 6, 11, 0},
        {false, 30, 31, 9, 0}, {false, 20, 40, 8, 0}, {true, 20, 20, 15, 6}, {true, 20, 17, 5, 16},
        {true, 9, 8, 12, 9},   {true, 20, 20, 1, 1},  {true, 22, 20, 14, 1},
    };
    const MX_RECT area{2, 5, 37, 34};
    const uint32_t colour = 0xC08040u;
    for (const Mode& m : {Mode{0, 255, 0xFFFFFFu}, Mode{1, 128, 0x8040FFu}}) {
        Settings(m, area);
        for (int fill = 0; fill < 2; ++fill)
            for (int trim = 0; trim < 4; ++trim)
                for (const Case& c : cases) {
                    const int sx = trim & 1, sy = trim >> 1;
                    const std::vector<uint32_t> hard = Hard([&] {
                        const int result = c.oval ? D3D9Gfx_OvalDraw(c.cx, c.cy, c.rx, c.ry, colour, fill, sx, sy)
                                                  : D3D9Gfx_CircleDraw(c.cx, c.cy, c.rx, colour, fill, sx, sy);
                        EXPECT_EQ(result, 0);
                    });
                    const std::vector<uint32_t> soft = Soft([&](MEMIMG* dest) {
                        if (c.oval)
                            MemImgOval(dest, c.cx, c.cy, c.rx, c.ry, 0xFF000000u | colour, fill, sx, sy);
                        else
                            MemImgCircle(dest, c.cx, c.cy, c.rx, 0xFF000000u | colour, fill, sx, sy);
                    });
                    // Draw colours scale in 256ths in the software renderer, in 255ths on the device.
                    EXPECT_EQ(Differences(soft, hard, kSize, m.mode == 0 ? 1 : 4), "")
                        << (c.oval ? "oval " : "circle ") << c.rx << "x" << c.ry << " at (" << c.cx << ", " << c.cy
                        << ") fill " << fill << " trims " << sx << sy << " mode " << m.mode;
                }
    }
    EXPECT_EQ(D3D9Gfx_OvalDraw(20, 20, 0, 5, colour, 1, 0, 0), -1);
}

// A filled round shape whose row map cannot be had draws nothing and logs its line without a line
// end, so the next text goes on on it.
TEST_F(D3D9ShapeTest, AFilledShapeWithoutItsRowMapLogsItsLineOpen) {
    const WorkBuffersKept kept;
    Settings(Mode{0, 255, 0xFFFFFFu}, {0, 0, kSize, kSize});
    // One byte per row of the draw area: more rows than the pages given.
    constexpr int kRows = 96 << 20;
    for (const bool oval : {false, true}) {
        DrawSettingsGet().drawArea.bottom = kRows;
        const Platform::Services was = Platform::Installed();
        TestSupport::PagesRefusingLarge pages(was.pages ? *was.pages : *Platform::NativeServices().pages,
                                              size_t(kRows));
        Platform::Services services = was;
        services.pages = &pages;
        Platform::Install(services);
        const int result = oval ? D3D9Gfx_OvalDraw(20, 20, 6, 3, 0xC08040u, 1, 0, 0)
                                : D3D9Gfx_CircleDraw(20, 20, 5, 0xC08040u, 1, 0, 0);
        Platform::Install(was);
        DrawSettingsGet().drawArea.bottom = kSize;
        EXPECT_EQ(result, -1) << (oval ? "oval" : "circle");
        LogPutUtf16(u"next\n");
        // The oval's failure says the same; the line runs on into the next text.
        const std::vector<std::string> lines = TestSupport::LogLines(folder_.ReadLog());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "メモリの確保に失敗しました in G_D3D_DrawCircle" "next") << (oval ? "oval" : "circle");
    }
}

// Thick outlines: a line per row of the front end's span table (two where the row has a hole),
// cut to the draw area; thickness 1 is refused and draws nothing.
TEST_F(D3D9ShapeTest, ThickCircleAndOvalOutlinesCoverTheirSpanTables) {
    const WorkBuffersKept kept;
    struct Case {
        bool oval;
        int cx, cy, rx, ry, thickness;
    };
    const Case cases[] = {{false, 20, 20, 10, 0, 3}, {false, 14, 6, 11, 0, 4}, {false, 33, 30, 8, 0, 5},
                          {true, 20, 20, 15, 8, 3},  {true, 20, 17, 6, 14, 2}, {false, 20, 20, 10, 0, 1}};
    const MX_RECT area{2, 5, 37, 34};
    const uint32_t colour = 0xC08040u;
    Settings(Mode{1, 128, 0xFFFFFFu}, area);
    for (const Case& c : cases) {
        int result = 0;
        const std::vector<uint32_t> hard = Hard([&] {
            result = c.oval ? D3D9Gfx_OvalThickDraw(c.cx, c.cy, c.rx, c.ry, colour, c.thickness)
                            : D3D9Gfx_CircleThickDraw(c.cx, c.cy, c.rx, colour, c.thickness);
        });
        std::vector<THICK_SPAN_ROW> table(size_t(area.bottom));
        const int built =
            c.thickness <= 1 ? -1
            : c.oval ? OvalThickSpansBuild(c.cx, c.cy, c.rx, c.ry, c.thickness, table.data(), area.top, area.bottom)
                     : CircleThickSpansBuild(c.cx, c.cy, c.rx, c.thickness, table.data(), area.top, area.bottom);
        EXPECT_EQ(result, built) << "thickness " << c.thickness;
        const std::vector<uint32_t> soft = Soft([&](MEMIMG* dest) {
            for (int y = area.top; built == 0 && y < area.bottom; ++y) {
                const THICK_SPAN_ROW& r = table[size_t(y)];
                const uint32_t argb = 0xFF000000u | colour;
                if (r.flags == 0) continue;
                if ((r.flags & 12) && r.innerLeft < r.innerRight) {
                    MemImgLine(dest, r.outerLeft, y, r.innerLeft + 1, y, argb);
                    MemImgLine(dest, r.innerRight, y, r.outerRight + 1, y, argb);
                } else {
                    MemImgLine(dest, r.outerLeft, y, r.outerRight + 1, y, argb);
                }
            }
        });
        EXPECT_EQ(Differences(soft, hard, kSize, 4), "")
            << (c.oval ? "oval " : "circle ") << c.rx << "x" << c.ry << " thickness " << c.thickness;
    }
}

// Shapes of more vertices than one draw takes (2,000) on a target of 1,024 x 1,024: every chunk
// lands, none twice (the colour is translucent).
TEST_F(D3D9ShapeTest, RoundShapesOfSeveralChunksCoverTheSoftwareRenderersPixels) {
    const WorkBuffersKept kept;
    constexpr int kBig = 1024;
    Settings(Mode{1, 128, 0xFFFFFFu}, {0, 0, kBig, kBig});
    Calibrate();
    Settings(Mode{1, 128, 0xFFFFFFu}, {0, 0, kBig, kBig});
    struct Case {
        bool oval;
        int rx, ry, fill;
    };
    // About 2,260 and 2,500 points; 1,024 rows of two vertices each.
    const Case cases[] = {{false, 400, 0, 0}, {false, 600, 0, 1}, {true, 500, 380, 0}, {true, 300, 700, 1}};
    const uint32_t colour = 0x30C070u;
    for (const Case& c : cases) {
        const std::vector<uint32_t> hard = Hard(
            [&] {
                if (c.oval)
                    D3D9Gfx_OvalDraw(512, 512, c.rx, c.ry, colour, c.fill, 0, 0);
                else
                    D3D9Gfx_CircleDraw(512, 512, c.rx, colour, c.fill, 0, 0);
            },
            kBig);
        const std::vector<uint32_t> soft = Soft(
            [&](MEMIMG* dest) {
                if (c.oval)
                    MemImgOval(dest, 512, 512, c.rx, c.ry, 0xFF000000u | colour, c.fill, 0, 0);
                else
                    MemImgCircle(dest, 512, 512, c.rx, 0xFF000000u | colour, c.fill, 0, 0);
            },
            kBig);
        int drawn = 0;
        for (uint32_t p : hard) drawn += p != kUnder;
        EXPECT_EQ(Differences(soft, hard, kBig, 2), "") << (c.oval ? "oval " : "circle ") << c.rx << "x" << c.ry;
        EXPECT_GT(drawn, 2000) << (c.oval ? "oval " : "circle ") << c.rx << "x" << c.ry;
    }
}

// Each device draw call of the 2D draws counts once in the front end's draw-call counter: the batch
// as it closes or is flushed, each strip list of a grid, the quadrangles, each chunk of a round
// shape, caller lists. The device's record of calls is the reference.
TEST_F(D3D9ShapeTest, EachDeviceDrawCountsOnce) {
    const WorkBuffersKept kept;
    Settings(Mode{0, 255, 0xFFFFFFu}, {0, 0, 1024, 1024});
    struct Vertex {
        float x, y, z, rhw;
        uint32_t colour;
        float u, v;
    };
    std::vector<Vertex> grid;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            grid.push_back({float(c * 4), float(r * 4), 0, 1, 0xFFFFFFFFu, float(c) / 7.0f, float(r) / 7.0f});
    const Vertex strip[4] = {{9.5f, 11.5f, 0, 1, 0xFF3060C0u, 0, 0},
                             {14.5f, 11.5f, 0, 1, 0xFF3060C0u, 0, 0},
                             {9.5f, 15.5f, 0, 1, 0xFF3060C0u, 0, 0},
                             {14.5f, 15.5f, 0, 1, 0xFF3060C0u, 0, 0}};
    const uint32_t colour = 0x30C070u;
    struct Case {
        const char* name;
        std::function<void()> draw;
        int calls;
    };
    const Case cases[] = {
        {"two boxes closed by a line, the line flushed",
         [&] {
             D3D9Gfx_FillBoxDraw(1, 1, 5, 5, colour);
             D3D9Gfx_FillBoxDraw(6, 6, 9, 9, colour);
             D3D9Gfx_LineDraw(0, 0, 9, 3, colour);
             D3D9Gfx_VertexBatchFlush(0);
         },
         2},
        {"an 8 x 8 grid", [&] { D3D9Gfx_StripIndexDraw(grid.data(), 8, 8); }, 1},
        {"a quadrangle outline and a filled one",
         [&] {
             D3D9Gfx_QuadrangleDrawF(2, 2, 20, 3, 18, 15, 3, 12, colour, 0);
             D3D9Gfx_QuadrangleDrawF(2, 2, 20, 3, 18, 15, 3, 12, colour, 1);
         },
         2},
        {"a circle outline of two chunks", [&] { D3D9Gfx_CircleDraw(512, 512, 400, colour, 0, 0, 0); }, 2},
        {"a filled oval of two chunks", [&] { D3D9Gfx_OvalDraw(512, 512, 300, 700, colour, 1, 0, 0); }, 2},
        {"a thick circle", [&] { D3D9Gfx_CircleThickDraw(20, 20, 10, colour, 3); }, 1},
        {"caller lists",
         [&] {
             D3D9Gfx_UserPrimitive2DDraw(strip, 4, D3DPT_TRIANGLESTRIP, nullptr, 0, 0, 0);
             D3D9Gfx_Primitive2DDraw(strip, 4, D3DPT_TRIANGLESTRIP, nullptr, 0, 0);
         },
         2},
    };
    for (const Case& c : cases) {
        D3D9Gfx_VertexBatchFlush(0);
        D3D9Calls().calls.clear();
        const uint32_t before = GraphicsStateGet().drawCallCount;
        c.draw();
        const int calls = D3D9Calls().Count("DrawPrimitiveUP") + D3D9Calls().Count("DrawIndexedPrimitiveUP");
        EXPECT_EQ(calls, c.calls) << c.name;
        EXPECT_EQ(GraphicsStateGet().drawCallCount - before, uint32_t(calls)) << c.name;
    }
}

// A caller's untextured list: its own colours (alpha, red, green, blue) where its triangles lie;
// an unknown primitive type or a list too short for one primitive draws nothing.
TEST_F(D3D9ShapeTest, CallerVertexListsDrawTheirTriangles) {
    Settings(Mode{0, 255, 0xFFFFFFu}, {0, 0, kSize, kSize});
    struct Vertex {
        float x, y, z, rhw;
        uint32_t colour;
        float u, v;
    };
    const uint32_t colour = 0xFF3060C0u;
    // [10, 15) x [12, 16) as a strip and, drawn again through the fixed format, as a fan.
    const Vertex strip[4] = {{9.5f, 11.5f, 0, 1, colour, 0, 0},
                             {14.5f, 11.5f, 0, 1, colour, 0, 0},
                             {9.5f, 15.5f, 0, 1, colour, 0, 0},
                             {14.5f, 15.5f, 0, 1, colour, 0, 0}};
    const Vertex fan[4] = {strip[0], strip[1], strip[3], strip[2]};
    for (const bool fixed : {false, true}) {
        const std::vector<uint32_t> hard = Hard([&] {
            EXPECT_EQ(fixed ? D3D9Gfx_Primitive2DDraw(fan, 4, D3DPT_TRIANGLEFAN, nullptr, 0, 0)
                            : D3D9Gfx_UserPrimitive2DDraw(strip, 4, D3DPT_TRIANGLESTRIP, nullptr, 0, 0, 0),
                      0);
            EXPECT_EQ(D3D9Gfx_UserPrimitive2DDraw(strip, 4, 7, nullptr, 0, 0, 0), -1);
            EXPECT_EQ(D3D9Gfx_UserPrimitive2DDraw(strip, 2, D3DPT_TRIANGLELIST, nullptr, 0, 0, 0), -1);
        });
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const bool inside = x >= 10 && x < 15 && y >= 12 && y < 16;
                ASSERT_EQ(hard[size_t(y * kSize + x)], inside ? colour : kUnder)
                    << x << ", " << y << " fixed " << fixed;
            }
    }
}

// A hardware graph of the given pieces filled with `pixels` (width x height, opaque), with the
// record the front end would keep for it.
class TestGraph {
public:
    TestGraph(int width, int height, const std::vector<uint32_t>& pixels, const std::vector<GRAPH_ORIG_PIECE>& plan)
        : block_(plan, 0, 1) {
        GRAPH_ORIG& orig = block_.orig;
        orig.width = width, orig.height = height;
        EXPECT_EQ(D3D9Gfx_GraphOrigTextureCreate(&orig, 0), 0);
        BASEIMAGE image{};
        ColorFormatSetArgb8(&image.colorFormat);
        image.width = width, image.height = height, image.pitch = width * 4;
        image.pixels = const_cast<uint32_t*>(pixels.data());
        for (const GRAPH_ORIG_PIECE& p : block_.pieces)
            EXPECT_EQ(D3D9Gfx_PieceImageBlt(&orig, p, {0, 0, p.usedWidth, p.usedHeight},
                                            {p.x, p.y, p.x + p.usedWidth, p.y + p.usedHeight}, &image, nullptr, 0, 0),
                      0);
        GRAPH_RECORD* r = Record();
        r->orig = &orig;
        r->width = width, r->height = height;
        r->widthF = float(width), r->heightF = float(height);
        r->drawPieceCount = GraphDrawPiecesFill(&orig, 0, 0, 0, width, height, 0, 0, float(width), float(height),
                                                GraphDrawPiecesGet(r), kGraphDrawPiecesInRecord);
        EXPECT_EQ(r->drawPieceCount, int(plan.size()));
    }
    GRAPH_RECORD* Record() { return reinterpret_cast<GRAPH_RECORD*>(record_.data()); }

private:
    TestSupport::OrigBlock block_;
    std::vector<uint64_t> record_ = std::vector<uint64_t>(kGraphRecordDataSize / 8 + 1);
};

// Rotated graphs of odd, even and mixed sizes about an integer point in nearest mode, against the
// software renderer's rotated blit. Each renderer places them by its own rules: here an odd side
// is centred on the point's pixel as in software, an even one on the point less half a pixel (the
// same pixels unturned), and of a mixed size the even side loses half a pixel of its half size,
// which puts the image one pixel further along that axis than the software renderer does.
TEST_F(D3D9ShapeTest, RotatedGraphsLandWhereTheirRulesPutThem) {
    ASSERT_EQ(AsyncLoadInit(OsThreadCurrentId()), 0);  // the transfer's surfaces belong to the main thread
    struct AsyncEnd {
        ~AsyncEnd() { AsyncLoadTerm(); }
    } asyncEnd;
    struct Size {
        int width, height;
        std::vector<GRAPH_ORIG_PIECE> plan;
    };
    const Size sizes[] = {
        {16, 16, {{nullptr, 0, 0, 16, 16, 16, 16}}},
        {15, 15, {{nullptr, 0, 0, 15, 15, 16, 16}}},
        {16, 15, {{nullptr, 0, 0, 16, 15, 16, 16}}},
        {15, 16, {{nullptr, 0, 0, 15, 16, 16, 16}}},
        {13,
         10,
         {{nullptr, 0, 0, 8, 8, 8, 8},
          {nullptr, 8, 0, 5, 8, 8, 8},
          {nullptr, 0, 8, 8, 2, 8, 2},
          {nullptr, 8, 8, 5, 2, 8, 2}}},
    };
    const double quarter = 1.5707963267948966;
    struct Turn {
        double angle;
        int reach;
        bool oddOnly;  // the software renderer's centre is this back end's for odd sides only
    };
    // Turns between the quarters sample the texels about another point than the software
    // renderer (a texel's middle, not its corner, lands on the centre): the placement rules'
    // own tests cover them.
    const Turn turns[] = {{0.0, 0, false}, {quarter, 0, true}, {2 * quarter, 0, true}, {-quarter, 0, true}};
    Settings(Mode{0, 255, 0xFFFFFFu}, {0, 0, kSize, kSize});
    std::vector<std::vector<uint32_t>> images;
    for (const Size& z : sizes) {
        std::vector<uint32_t> image(size_t(z.width * z.height));
        for (size_t i = 0; i < image.size(); ++i)
            image[i] =
                0xFF000000u | uint32_t(40 + i * 37 % 216) << 16 | uint32_t(i * 91 % 256) << 8 | uint32_t(i * 5 % 256);
        TestGraph graph(z.width, z.height, image, z.plan);
        if (HasFailure()) return;
        // One pixel further on an even side of a mixed size.
        const bool mixed = (z.width % 2) != (z.height % 2);
        const int dx = mixed && z.width % 2 == 0 ? 1 : 0, dy = mixed && z.height % 2 == 0 ? 1 : 0;
        for (const Turn& t : turns) {
            if (t.oddOnly && (z.width % 2 == 0 || z.height % 2 == 0)) continue;
            SCOPED_TRACE(testing::Message() << z.width << "x" << z.height << " in " << z.plan.size()
                                            << " pieces, angle " << t.angle);
            const std::vector<uint32_t> hard = Hard([&] {
                EXPECT_EQ(D3D9Gfx_GraphRotateDraw(20, 19, 20.0f, 19.0f, 1.0, t.angle, graph.Record(), nullptr, 0, 0,
                                                  0, 0),
                          0);
            });
            const std::vector<uint32_t> soft = Soft([&](MEMIMG* dest) {
                MEMIMG source{};
                std::vector<uint32_t> pixels = image;
                MemImgInit(&source, z.width, z.height, z.width * 4, 0, 1, 0, 0, 0, pixels.data());
                MemImgRotateBlit(dest, &source, 20 + dx, 19 + dy, float(t.angle), 1.0f, 1.0f, 0, 0, 0, nullptr);
                MemImgTerminate(&source);
            });
            EXPECT_EQ(Differences(soft, hard, kSize, 0, t.reach), "");
        }
        images.push_back(image);
    }
    // Turning over mirrors this back end's own picture; both flags are a half turn.
    for (size_t s = 0; s < 2; ++s) {
        const Size& z = sizes[s];
        TestGraph graph(z.width, z.height, images[s], z.plan);
        const auto draw = [&](double angle, int turnX, int turnY) {
            return Hard([&] {
                EXPECT_EQ(D3D9Gfx_GraphRotateDraw(20, 19, 20.0f, 19.0f, 1.0, angle, graph.Record(), nullptr, 0, turnX,
                                                  turnY, 0),
                          0);
            });
        };
        const std::vector<uint32_t> plain = draw(0.0, 0, 0), mirrored = draw(0.0, 1, 0), both = draw(0.0, 1, 1),
                                    half = draw(2 * quarter, 0, 0);
        // The image's columns lie over [left, left + width) of the unturned picture.
        const int left = 20 - z.width / 2;
        std::vector<uint32_t> flipped = plain;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < z.width; ++x)
                flipped[size_t(y * kSize + left + x)] = plain[size_t(y * kSize + left + z.width - 1 - x)];
        EXPECT_EQ(Differences(flipped, mirrored, kSize, 0), "") << z.width << " turned over";
        EXPECT_EQ(Differences(half, both, kSize, 0), "") << z.width << " turned both ways";
    }
    // A fractional centre in nearest mode turns about the truncated point, a straight edge on a
    // whole coordinate moving half a pixel: a quarter turn about (20.25, 19) is the quarter turn
    // about (20, 19). The fast variant turns about the float centre less half a pixel, its integer
    // point unused; a zero scale draws nothing.
    TestGraph even(16, 16, images[0], sizes[0].plan), odd(15, 15, images[1], sizes[1].plan);
    const std::vector<uint32_t> whole = Hard([&] {
        EXPECT_EQ(D3D9Gfx_GraphRotateDraw(20, 19, 20.0f, 19.0f, 1.0, quarter, even.Record(), nullptr, 0, 0, 0, 0), 0);
    });
    const std::vector<uint32_t> fraction = Hard([&] {
        EXPECT_EQ(D3D9Gfx_GraphRotateDraw(20, 19, 20.25f, 19.0f, 1.0, quarter, even.Record(), nullptr, 0, 0, 0, 0), 0);
    });
    EXPECT_EQ(Differences(whole, fraction, kSize, 0), "");
    SinTableInit();  // the library's start makes the table sine
    const std::vector<uint32_t> fast = Hard([&] {
        EXPECT_EQ(
            D3D9Gfx_GraphRotateFastDraw(3, 4, 20.5f, 19.5f, 1.0f, float(quarter), odd.Record(), nullptr, 0, 0, 0), 0);
    });
    const std::vector<uint32_t> regular = Hard([&] {
        EXPECT_EQ(D3D9Gfx_GraphRotateDraw(20, 19, 20.0f, 19.0f, 1.0, quarter, odd.Record(), nullptr, 0, 0, 0, 0), 0);
    });
    const std::vector<uint32_t> nothing = Hard([&] {
        EXPECT_EQ(D3D9Gfx_GraphRotateDraw(20, 19, 20.0f, 19.0f, 0.0, 1.0, odd.Record(), nullptr, 0, 0, 0, 0), -1);
    });
    EXPECT_EQ(nothing, std::vector<uint32_t>(size_t(kSize * kSize), kUnder));
    EXPECT_NE(regular, nothing);
    EXPECT_EQ(Differences(regular, fast, kSize, 0), "");
}

}  // namespace d3d9_shape_test
#endif
