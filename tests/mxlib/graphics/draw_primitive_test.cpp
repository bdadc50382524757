/*
 * Tests shape primitives on the software renderer by comparing the set of lit pixels with an
 * expected set or with bounds. It then checks the hardware path in two ways. First, with a back
 * end active, each shape must be bracketed by the mask over the same rectangle its software step
 * records. Second, on a device without blend operations, a subtractive shape must be drawn between
 * two inverting boxes in a substitute mode. The fixture supplies lit-pixel and half-open box sets.
 * A recording back end appends each shape, with the blend mode in force at that moment, to a list
 * the test owns while the hardware draws run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graphics_fixture.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/mask_bracket_recorder.h"

namespace {

using namespace MxLib;
using GfxTest::GraphicsFixture;

class DrawPrimitiveTest : public GraphicsFixture {
protected:
    // Any pixel with nonzero RGB counts as lit, whatever its colour, so the sets compare coverage
    // only.
    std::set<std::pair<int, int>> Lit() const {
        std::set<std::pair<int, int>> out;
        for (int y = 0; y < Screen().height; ++y)
            for (int x = 0; x < Screen().width; ++x)
                if (ScreenPixel(x, y) & 0xFFFFFF) out.insert({x, y});
        return out;
    }
    // Half-open: x1 to x2 - 1 and y1 to y2 - 1, matching how boxes are drawn.
    static std::set<std::pair<int, int>> Box(int x1, int y1, int x2, int y2) {
        std::set<std::pair<int, int>> out;
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x) out.insert({x, y});
        return out;
    }
    uint32_t white_ = 0;
    // white_ is set only here, so every test calls this before it draws.
    void SetUpScreen() {
        Start(48, 40, 32);
        white_ = ScreenColorFromRgb(255, 255, 255);
    }
};

TEST_F(DrawPrimitiveTest, LineBoxEdgesSitInsideTheRightAndBottom) {
    SetUpScreen();
    ASSERT_EQ(LineBoxDraw(2, 3, 10, 8, white_), 0);
    std::set<std::pair<int, int>> expected;
    // For the box (2, 3)-(10, 8) the edges fall on rows 3 and 7 and columns 2 and 9, one inside
    // the given right and bottom.
    for (int x = 2; x < 10; ++x) expected.insert({x, 3}), expected.insert({x, 7});
    for (int y = 3; y < 8; ++y) expected.insert({2, y}), expected.insert({9, y});
    EXPECT_EQ(Lit(), expected);
}

TEST_F(DrawPrimitiveTest, OddThickStraightLinesAreBoxes) {
    struct Row {
        int x1, y1, x2, y2, t;
        std::set<std::pair<int, int>> expected;
    };
    const Row rows[] = {
        {20, 5, 20, 15, 3, Box(19, 5, 22, 15)},
        {4, 30, 14, 30, 5, Box(4, 28, 14, 33)},
    };
    for (const Row& row : rows) {
        SetUpScreen();
        ASSERT_EQ(LineDraw(row.x1, row.y1, row.x2, row.y2, white_, row.t), 0);
        EXPECT_EQ(Lit(), row.expected) << row.t;
        // Each row restarts the screen, so the state is cleared between rows.
        GfxTest::GraphicsStateClear();
    }
}

TEST_F(DrawPrimitiveTest, EvenThickLineIsAQuadrangleAndCoincidentEndsDrawNothing) {
    SetUpScreen();
    ASSERT_EQ(ThickLineDraw(20, 5, 20, 15, white_, 4), 0);
    const auto lit = Lit();
    EXPECT_FALSE(lit.empty());
    for (auto [x, y] : lit) {
        // An even thickness gives no exact box; the lit pixels are only required to stay within x
        // 18 to 22 around the line at 20.
        EXPECT_GE(x, 18);
        EXPECT_LE(x, 22);
    }
    GfxTest::GraphicsStateClear();
    SetUpScreen();
    // Coincident end points still return 0 but draw nothing.
    EXPECT_EQ(ThickLineDraw(7, 7, 7, 7, white_, 4), 0);
    EXPECT_TRUE(Lit().empty());
}

TEST_F(DrawPrimitiveTest, RadiusRules) {
    SetUpScreen();
    EXPECT_EQ(CircleDraw(10, 10, -1, white_, 1, 1), 0);
    EXPECT_TRUE(Lit().empty());
    EXPECT_EQ(OvalDraw(10, 10, 0, 5, white_, 1, 1), 0);
    EXPECT_TRUE(Lit().empty());
    // A circle of radius 0 still lights at least one pixel, unlike a negative radius or an oval
    // with a zero radius.
    EXPECT_EQ(CircleDraw(10, 10, 0, white_, 1, 1), 0);
    EXPECT_FALSE(Lit().empty());
    // Inner radius 1 - 2 + 1 = 0: refused.
    EXPECT_EQ(OvalDraw(30, 20, 1, 5, white_, 0, 4), -1);
}

TEST_F(DrawPrimitiveTest, ThickCircleIsARingOfTheGivenWidth) {
    SetUpScreen();
    ASSERT_EQ(CircleDraw(24, 20, 10, white_, 1, 3), 0);
    const auto lit = Lit();
    // Fill is ignored: the centre stays dark, the ring is three pixels wide across the middle row.
    EXPECT_FALSE(lit.count({24, 20}));
    int run = 0;
    // Only the right half of the middle row is scanned, so run counts the ring's width once.
    for (int x = 24; x < 48; ++x)
        if (lit.count({x, 20})) ++run;
    EXPECT_EQ(run, 3);
    // Radius 10 from (24, 20) reaches x 34 and y 30 and 9, so the ring lies around the radius.
    EXPECT_TRUE(lit.count({34, 20}));
    EXPECT_TRUE(lit.count({24, 30}));
    EXPECT_TRUE(lit.count({24, 9}));
    // Left/right and top/bottom symmetry around the centre.
    for (auto [x, y] : lit) EXPECT_TRUE(lit.count({48 - x, y})) << x << "," << y;
}

// A thickness of 0 or less takes the thick-outline call, which draws nothing there, as on the
// hardware back ends; fill does not bring the plain shape back.
TEST_F(DrawPrimitiveTest, ThickOutlinesOfNoWidthDrawNothing) {
    SetUpScreen();
    for (const int thickness : {0, -1, -7})
        for (const int fill : {0, 1}) {
            EXPECT_EQ(CircleDraw(24, 20, 10, white_, fill, thickness), 0) << thickness;
            EXPECT_EQ(OvalDraw(24, 20, 12, 6, white_, fill, thickness), 0) << thickness;
        }
    EXPECT_TRUE(Lit().empty());
}

TEST_F(DrawPrimitiveTest, ThickOutlineRowsAboveTheAreaAreNotDrawn) {
    SetUpScreen();
    // Rows 0 to 14 are outside the area; the circle centred on row 15 with radius 10 would
    // otherwise reach row 5.
    DrawAreaSet(0, 15, 48, 40);
    ASSERT_EQ(CircleDraw(24, 15, 10, white_, 0, 3), 0);
    ASSERT_EQ(OvalDraw(10, 30, 6, 4, white_, 0, 2), 0);
    for (auto [x, y] : Lit()) EXPECT_GE(y, 15);
    EXPECT_FALSE(Lit().empty());
}

TEST_F(DrawPrimitiveTest, TrianglesFilledAndOutlined) {
    SetUpScreen();
    ASSERT_EQ(TriangleDraw(5, 5, 25, 5, 5, 25, white_, 1), 0);
    const auto filled = Lit();
    // (8, 8) lies inside the triangle (5, 5), (25, 5), (5, 25); (24, 24) lies beyond its long
    // edge, since 24 + 24 > 30.
    EXPECT_TRUE(filled.count({8, 8}));
    EXPECT_FALSE(filled.count({24, 24}));
    GfxTest::GraphicsStateClear();
    SetUpScreen();
    ASSERT_EQ(TriangleDraw(5, 5, 25, 5, 5, 25, white_, 0), 0);
    const auto outline = Lit();
    EXPECT_FALSE(outline.count({8, 8}));
    // The outline lights the corner (5, 5) and the top edge at (15, 5), but not the interior point
    // (8, 8).
    EXPECT_TRUE(outline.count({5, 5}));
    EXPECT_TRUE(outline.count({15, 5}));
}

// Under a hardware back end every shape is bracketed by the mask over the rectangle its software
// step brackets, so a back end's mask screen takes it; the rectangles recorded both ways agree.
TEST_F(DrawPrimitiveTest, HardwareShapesAreBracketedAsTheSoftwareSteps) {
    SetUpScreen();
    DrawAreaSet(2, 3, 46, 38);
    const struct {
        const char* name;
        std::function<void()> draw;
    } cases[] = {
        {"filled box", [] { FillBoxDraw(4, 5, 19, 14, 0xFFFFFF); }},
        {"box outline", [] { LineBoxDraw(30, 36, 12, 20, 0xFFFFFF); }},
        {"line", [] { LineDraw(1, 38, 37, 2, 0xFFFFFF, 1); }},
        {"thick line", [] { LineDraw(4, 36, 34, 22, 0xFFFFFF, 4); }},
        {"odd straight thick line", [] { LineDraw(30, 18, 30, 34, 0xFFFFFF, 3); }},
        {"circle", [] { CircleDraw(20, 20, 7, 0xFFFFFF, 1, 1); }},
        {"thick circle", [] { CircleDraw(20, 20, 7, 0xFFFFFF, 0, 3); }},
        {"oval", [] { OvalDraw(24, 18, 9, 4, 0xFFFFFF, 0, 1); }},
        {"thick oval", [] { OvalDraw(24, 18, 9, 4, 0xFFFFFF, 0, 2); }},
        {"filled triangle", [] { TriangleDraw(3, 2, 20, 6, 9, 18, 0xFFFFFF, 1); }},
        {"triangle outline", [] { TriangleDraw(36, 4, 24, 14, 30, 2, 0xFFFFFF, 0); }},
        {"triangle past the area", [] { TriangleDraw(-5, -5, 60, 10, 10, 70, 0xFFFFFF, 1); }},
    };
    static GFX_BACKEND backend;
    // Value-initialised on every run of the test, so it carries no callbacks set elsewhere.
    backend = GFX_BACKEND{};
    for (const auto& c : cases) {
        GfxTest::MaskBracketRecorder recorder;
        GfxTest::MaskBracketRecorder::MaskingOn(true);
        c.draw();
        // The software draw's rectangle must be the same before and after the shape, with exactly
        // one bracket; it is the reference for the hardware run.
        const std::vector<GfxTest::RectValue> soft = recorder.begin;
        EXPECT_EQ(recorder.after, soft) << c.name;
        EXPECT_EQ(soft.size(), 1u) << c.name;
        // Cleared so the hardware run is recorded on its own.
        recorder.Clear();
        GfxBackendSet(kGraphicsApiD3D9, &backend);
        GraphicsApiType = kGraphicsApiD3D9;
        GraphicsStateGet().hardwareActive = 1;
        c.draw();
        // Software is restored straight after the hardware draw, so the next case's first draw
        // runs on the software renderer.
        GraphicsStateGet().hardwareActive = 0;
        GraphicsApiType = kGraphicsApiSoftware;
        GfxBackendSet(kGraphicsApiD3D9, nullptr);
        EXPECT_EQ(recorder.begin, soft) << c.name;
        EXPECT_EQ(recorder.after, soft) << c.name;
    }
}

// What a hardware back end is asked to draw, with the blend mode in force for each call.
struct ShapeCall {
    // what names the shape; mode and param are the blend in force at the call; rect is filled only
    // for boxes.
    std::string what;
    int mode, param;
    GfxTest::RectValue rect;
};
// Points at the running test's vector only while the hardware draws run, and is reset to null
// after.
std::vector<ShapeCall>* g_shapeCalls = nullptr;

void ShapeCallAdd(const char* what, GfxTest::RectValue rect = {}) {
    const DRAW_SETTINGS& s = DrawSettingsGet();
    // The blend is read at the moment of the call, so each entry shows the mode the back end was
    // in for that shape.
    g_shapeCalls->push_back({what, s.blendMode, s.blendParam, rect});
}

// A back end that records every shape it is given.
const GFX_BACKEND& ShapeRecordingBackend() {
    // Rebuilt on each call, with every shape slot recording and returning 0 through the comma
    // expression.
    static GFX_BACKEND b;
    b = GFX_BACKEND{};
    // Only the filled box records its rectangle, which is how the two inversions are compared
    // below.
    b.FillBoxDraw = [](int l, int t, int r, int bt, uint32_t) { return ShapeCallAdd("box", {l, t, r, bt}), 0; };
    b.LineBoxDraw = [](int, int, int, int, uint32_t) { return ShapeCallAdd("box outline"), 0; };
    b.LineDraw = [](int, int, int, int, uint32_t) { return ShapeCallAdd("line"), 0; };
    b.CircleDraw = [](int, int, int, uint32_t, int, int, int) { return ShapeCallAdd("circle"), 0; };
    b.CircleThickDraw = [](int, int, int, uint32_t, int) { return ShapeCallAdd("thick circle"), 0; };
    b.OvalDraw = [](int, int, int, int, uint32_t, int, int, int) { return ShapeCallAdd("oval"), 0; };
    b.OvalThickDraw = [](int, int, int, int, uint32_t, int) { return ShapeCallAdd("thick oval"), 0; };
    b.TriangleDraw = [](int, int, int, int, int, int, uint32_t, int) { return ShapeCallAdd("triangle"), 0; };
    b.QuadrangleDrawF = [](float, float, float, float, float, float, float, float, uint32_t, int) {
        return ShapeCallAdd("quadrangle"), 0;
    };
    return b;
}

// Subtractive shapes on a device that cannot subtract run between two inversions of a rectangle
// that holds every pixel the shape covers (the software renderer's picture of it), clamped to
// the draw area, and draw in blend mode 5 with the caller's parameter; mode 3 is back after.
TEST_F(DrawPrimitiveTest, SubtractiveShapesWithoutTheBlendOperationRunBetweenTwoInversions) {
    SetUpScreen();
    DrawAreaSet(2, 3, 46, 38);
    const struct {
        const char* name;
        std::function<void()> draw;
        const char* call;
    } cases[] = {
        {"filled box", [] { FillBoxDraw(4, 5, 19, 14, 0xFFFFFF); }, "box"},
        {"box outline", [] { BoxDraw(12, 20, 30, 36, 0xFFFFFF, 0); }, "box outline"},
        {"line", [] { LineDraw(1, 38, 37, 2, 0xFFFFFF, 1); }, "line"},
        {"odd straight thick line", [] { LineDraw(30, 18, 30, 34, 0xFFFFFF, 3); }, "box"},
        {"circle", [] { CircleDraw(20, 20, 7, 0xFFFFFF, 1, 1); }, "circle"},
        {"thick circle", [] { CircleDraw(20, 20, 7, 0xFFFFFF, 0, 5); }, "thick circle"},
        {"oval", [] { OvalDraw(24, 18, 9, 4, 0xFFFFFF, 0, 1); }, "oval"},
        {"thick oval", [] { OvalDraw(24, 18, 9, 4, 0xFFFFFF, 0, 4); }, "thick oval"},
        {"filled triangle", [] { TriangleDraw(3, 2, 20, 6, 9, 18, 0xFFFFFF, 1); }, "triangle"},
        {"triangle outline", [] { TriangleDraw(36, 4, 24, 14, 30, 2, 0xFFFFFF, 0); }, "triangle"},
        {"triangle past the area", [] { TriangleDraw(-5, -5, 60, 10, 10, 70, 0xFFFFFF, 1); }, "triangle"},
    };
    const GFX_BACKEND& backend = ShapeRecordingBackend();
    for (const auto& c : cases) {
        // The screen's raw bytes (pitch times height) are zeroed, so Lit sees only this case's
        // software draw.
        std::memset(Screen().pixels, 0, size_t(Screen().store->pitch) * size_t(Screen().height));
        c.draw();
        const std::set<std::pair<int, int>> lit = Lit();
        // An empty picture would make the rectangle check below pass trivially.
        ASSERT_FALSE(lit.empty()) << c.name;

        std::vector<ShapeCall> calls;
        g_shapeCalls = &calls;
        GfxBackendSet(kGraphicsApiD3D9, &backend);
        GraphicsApiType = kGraphicsApiD3D9;
        GraphicsStateGet().hardwareActive = 1;
        // Without blend operations the subtractive mode 3 must be emulated, so this draw takes the
        // inversion route.
        GraphicsStateGet().blendOpsSupported = 0;
        BlendModeSet(3, 128);
        c.draw();
        int mode = -1, param = -1;
        // Read before the next draw, to check that the first hardware draw restored mode 3 with
        // parameter 128.
        BlendModeGet(&mode, &param);
        GraphicsStateGet().blendOpsSupported = 1;
        // This adds exactly one call, making four in all.
        c.draw();  // a device that subtracts takes the shape alone
        BlendModeSet(0, 255);
        GraphicsStateGet().hardwareActive = 0;
        GraphicsApiType = kGraphicsApiSoftware;
        GfxBackendSet(kGraphicsApiD3D9, nullptr);
        g_shapeCalls = nullptr;

        // Mode and parameter are packed into one number, so 3128 means mode 3 with parameter 128.
        EXPECT_EQ(mode * 1000 + param, 3128) << c.name;
        ASSERT_EQ(calls.size(), 4u) << c.name;
        // Expected sequence: inverting box in mode 3 at 255, the shape in mode 5 with the caller's
        // 128, the same box again, then the direct shape in mode 3.
        EXPECT_EQ(calls[0].what + " " + std::to_string(calls[0].mode) + " " + std::to_string(calls[0].param),
                  "box 3 255")
            << c.name;
        EXPECT_EQ(calls[1].what + " " + std::to_string(calls[1].mode) + " " + std::to_string(calls[1].param),
                  std::string(c.call) + " 5 128")
            << c.name;
        EXPECT_EQ(calls[2].what + " " + std::to_string(calls[2].mode) + " " + std::to_string(calls[2].param),
                  "box 3 255")
            << c.name;
        // For the odd straight thick line the expected call is a box, since that line is drawn as
        // a box.
        EXPECT_EQ(calls[3].what + " " + std::to_string(calls[3].mode), std::string(c.call) + " 3") << c.name;
        const GfxTest::RectValue r = calls[0].rect;
        // Both inversions cover the same rectangle, inside the draw area 2 to 46 by 3 to 38, and
        // it must hold every pixel the software draw lit.
        EXPECT_EQ(calls[2].rect, r) << c.name;
        EXPECT_GE(r.left, 2) << c.name;
        EXPECT_GE(r.top, 3) << c.name;
        EXPECT_LE(r.right, 46) << c.name;
        EXPECT_LE(r.bottom, 38) << c.name;
        for (const auto& [x, y] : lit)
            EXPECT_TRUE(x >= r.left && x < r.right && y >= r.top && y < r.bottom)
                << c.name << ": (" << x << ", " << y << ") outside " << r;
    }
}

}  // namespace
