#include "mxlib/graphics/graph_filter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "filter_fixture.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/image/image_load.h"

namespace {

using namespace MxLib;
using GfxTest::Argb;
using GfxTest::FilterFixture;
using GfxTest::Grey;

class GraphFilterTest : public FilterFixture {};

// The filters premultiply and unpremultiply through the image part's own two tables: one
// copy of each, whatever name it is read under.
TEST(GraphFilterTables, TheFiltersReadTheImagePartsPremultiplicationTables) {
    EXPECT_EQ(&AlphaMulTable[0][0], &BaseImageTables().PremulMulTable[0][0]);
    EXPECT_EQ(&AlphaDivTable[0][0], &BaseImageTables().PremulDivTable[0][0]);
    const struct {
        int c, a, mul, div;
    } rows[] = {{0, 0, 0, 0}, {255, 255, 255, 255}, {64, 128, 32, 127}, {200, 100, 78, 255}, {255, 0, 0, 0}};
    for (const auto& r : rows) {
        EXPECT_EQ(AlphaMulTable[r.c][r.a], r.mul) << r.c << "," << r.a;
        EXPECT_EQ(AlphaDivTable[r.c][r.a], r.div) << r.c << "," << r.a;
    }
}

struct PixelCase {
    const char* name;
    uint32_t input;
    std::function<int(HANDLE_ID)> filter;
    uint32_t expected;
};

// Worked values of the integer formulas, one pixel each, filtered in place.
TEST_F(GraphFilterTest, ColourFiltersGiveTheWorkedValues) {
    const uint32_t kRed = Argb(255, 255, 0, 0);
    auto hsb = [](int type, int hue, int sat, int bright) {
        return [=](HANDLE_ID g) { return GraphFilterApply(g, kFilterHsb, type, hue, sat, bright); };
    };
    auto level = [](int inMin, int inMax, int gamma) {
        return [=](HANDLE_ID g) { return GraphFilterApply(g, kFilterLevel, inMin, inMax, gamma, 0, 255); };
    };
    auto twoColor = [](int threshold) {
        return [=](HANDLE_ID g) {
            return GraphFilterApply(g, kFilterTwoColor, threshold, int(ScreenColorFromRgb(10, 20, 30)), 40,
                                    int(ScreenColorFromRgb(200, 210, 220)), 250);
        };
    };
    auto brightScale = [](int lo, int hi) {
        return [=](HANDLE_ID g) { return GraphFilterApply(g, kFilterBrightnessScale, lo, hi); };
    };
    auto mono = [](int cb, int cr) { return [=](HANDLE_ID g) { return GraphFilterApply(g, kFilterMono, cb, cr); }; };
    auto plain = [](int kind) { return [=](HANDLE_ID g) { return GraphFilterApply(g, kind); }; };
    auto replace = [](int a) {
        return [=](HANDLE_ID g) { return GraphFilterApply(g, kFilterReplacement, 10, 20, 30, a, 1, 2, 3, 4); };
    };
    const PixelCase cases[] = {
        {"mono white", Grey(255), mono(0, 0), Grey(254)},
        {"mono red", kRed, mono(0, 0), Grey(76)},
        {"mono blue tint", Grey(128), mono(255, 0), Argb(255, 127, 171, 255)},
        // The tint is a percentage in float: 1 of 255 still tints.
        {"mono faint tint", Grey(128), mono(1, 0), Argb(255, 127, 128, 128)},
        {"hsb grey", Grey(128), hsb(0, 0, 0, 0), Grey(128)},
        {"hsb black", Grey(0), hsb(0, 0, 0, 0), Grey(0)},
        {"hsb white", Grey(255), hsb(0, 0, 0, 0), Grey(254)},
        {"hsb red", kRed, hsb(0, 0, 0, 0), Argb(255, 253, 0, 0)},
        {"hsb hue shift", kRed, hsb(0, 120, 0, 0), Argb(255, 0, 253, 0)},
        {"hsb hue lock", kRed, hsb(1, 240, 0, 0), Argb(255, 0, 0, 253)},
        {"hsb desaturate", kRed, hsb(0, 0, -255, 0), Grey(127)},
        {"hsb brighten", kRed, hsb(0, 0, 0, 255), Grey(254)},
        {"hsb darken", kRed, hsb(0, 0, 0, -255), Grey(0)},
        // Beyond +-255 the brightness is held at the end of its range.
        {"hsb brighten past range", Argb(255, 200, 100, 50), hsb(0, 0, 0, 1000), Grey(254)},
        {"hsb darken past range", Argb(255, 200, 100, 50), hsb(0, 0, 0, -1000), Grey(0)},
        {"invert", Argb(77, 10, 20, 30), plain(kFilterInvert), Argb(77, 245, 235, 225)},
        {"invert premultiplied", Argb(200, 100, 100, 100), plain(kFilterInvert + 18), Argb(200, 100, 100, 100)},
        {"level 255", Grey(255), level(0, 255, 100), Grey(254)},
        {"level 128", Grey(128), level(0, 255, 100), Grey(127)},
        {"level 1", Grey(1), level(0, 255, 100), Grey(0)},
        {"level 0", Grey(0), level(0, 255, 100), Grey(0)},
        {"level gamma 64", Grey(64), level(0, 255, 200), Grey(126)},
        {"level gamma 128", Grey(128), level(0, 255, 200), Grey(179)},
        {"level gamma 192", Grey(192), level(0, 255, 200), Grey(220)},
        // An empty input range is a step at the input minimum, never a division by zero.
        {"level empty range below", Grey(50), level(200, 100, 100), Grey(0)},
        {"level empty range above", Grey(150), level(200, 100, 100), Grey(254)},
        {"two colour below", Grey(128), twoColor(128), Argb(40, 10, 20, 30)},
        {"two colour above", Grey(128), twoColor(127), Argb(250, 200, 210, 220)},
        {"two colour equal", Grey(0), twoColor(0), Argb(250, 200, 210, 220)},
        {"replace match", Argb(40, 10, 20, 30), replace(40), Argb(4, 1, 2, 3)},
        {"replace alpha differs", Argb(41, 10, 20, 30), replace(40), Argb(41, 10, 20, 30)},
        {"premultiply white", Grey(255), plain(kFilterPremultipliedAlpha), Grey(254)},
        {"premultiply half", Argb(128, 200, 100, 50), plain(kFilterPremultipliedAlpha), Argb(128, 100, 50, 25)},
        {"straighten half", Argb(128, 100, 50, 25), plain(kFilterInterpolatedAlpha), Argb(128, 199, 99, 49)},
        {"straighten clear", Argb(0, 100, 50, 25), plain(kFilterInterpolatedAlpha), Argb(0, 0, 0, 0)},
        {"brightness scale grey", Grey(100), brightScale(0, 255), Grey(100)},
        {"brightness scale white", Grey(255), brightScale(0, 255), Grey(254)},
        {"brightness scale red", kRed, brightScale(0, 255), Argb(255, 253, 0, 0)},
        {"brightness scale narrow", Grey(100), brightScale(50, 150), Grey(127)},
        // lower = upper uses the range 100-101: a step there.
        {"brightness scale equal bounds", Grey(101), brightScale(100, 100), Grey(254)},
        {"brightness scale 256", Grey(101), brightScale(256, 256), Grey(0)},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.name);
        const HANDLE_ID g = MakeFilled(1, 1, c.input);
        ASSERT_EQ(c.filter(g), 0);
        EXPECT_EQ(ReadPixel(g), c.expected) << std::hex << ReadPixel(g);
    }
}

TEST_F(GraphFilterTest, GradientMapTakesTheEntryOfTheLuminance) {
    std::vector<uint32_t> ramp;
    for (int i = 0; i < 256; ++i) ramp.push_back(Argb(255 - i, i, 255 - i, i / 2));
    const HANDLE_ID gradient = MakeGraph(256, 1, ramp);
    const HANDLE_ID single = MakeFilled(1, 1, Argb(9, 8, 7, 6));
    const HANDLE_ID g = MakeGraph(3, 1, {Grey(255), Grey(0), Grey(100)});
    ASSERT_EQ(GraphFilterApply(g, kFilterGradientMap, gradient, 0), 0);
    // White's luminance is 254 (the weights add up to 4094); grey 100 gives 99.
    EXPECT_EQ(ReadGraph(g), (std::vector<uint32_t>{ramp[254], ramp[0], ramp[99]}));
    const HANDLE_ID r = MakeGraph(2, 1, {Grey(255), Grey(0)});
    ASSERT_EQ(GraphFilterApply(r, kFilterGradientMap, gradient, 1), 0);
    EXPECT_EQ(ReadGraph(r), (std::vector<uint32_t>{ramp[1], ramp[255]}));
    const HANDLE_ID s = MakeGraph(2, 1, {Grey(255), Grey(3)});
    ASSERT_EQ(GraphFilterApply(s, kFilterGradientMap, single, 0), 0);
    EXPECT_EQ(ReadGraph(s), (std::vector<uint32_t>{Argb(9, 8, 7, 6), Argb(9, 8, 7, 6)}));
    // A bad gradient handle fails the pass and so the call; nothing changes.
    const HANDLE_ID t = MakeFilled(1, 1, Grey(40));
    EXPECT_EQ(GraphFilterApply(t, kFilterGradientMap, 12345, 0), -1);
    EXPECT_EQ(ReadPixel(t), Grey(40));
}

TEST_F(GraphFilterTest, BrightClipComparesStrictlyAndKeepsUnfilledPixels) {
    const int fill = int(ScreenColorFromRgb(1, 2, 3));
    struct Case {
        int compare, value, fillFlag;
        uint32_t input, expected;
    } cases[] = {
        {2, 255, 1, Grey(255), Argb(44, 1, 2, 3)},  // white's luminance is below 255 x 4096
        {5, 255, 1, Grey(255), Grey(255)},
        {2, -10, 1, Grey(0), Grey(0)},  // acts as 0: nothing is below it
        {5, -10, 1, Grey(1), Argb(44, 1, 2, 3)},
        {2, 255, 0, Grey(200), Grey(200)},  // in place without fill: unchanged
    };
    for (const Case& c : cases) {
        const HANDLE_ID g = MakeFilled(1, 1, c.input);
        ASSERT_EQ(GraphFilterApply(g, kFilterBrightClip, c.compare, c.value, c.fillFlag, fill, 44), 0);
        EXPECT_EQ(ReadPixel(g), c.expected) << c.compare << " " << c.value;
    }
    // A comparison code other than 2 or 5 fails the pass, and the call, and changes nothing.
    const HANDLE_ID g = MakeFilled(1, 1, Grey(9));
    EXPECT_EQ(GraphFilterApply(g, kFilterBrightClip, 3, 255, 1, fill, 44), -1);
    EXPECT_EQ(ReadPixel(g), Grey(9));
}

TEST_F(GraphFilterTest, DownScaleAveragesBlocksAndClearsInPlace) {
    // Red 0, 1, 1, 1 averages to 0 (3 >> 2); a 5 x 5 rectangle gives 2 x 2.
    std::vector<uint32_t> px(25, Grey(90));
    px[0] = Argb(255, 0, 0, 0), px[1] = Argb(255, 1, 0, 0), px[5] = Argb(255, 1, 0, 0), px[6] = Argb(255, 1, 0, 0);
    const HANDLE_ID source = MakeGraph(5, 5, px);
    const HANDLE_ID dest = MakeFilled(4, 4, Grey(7));
    ASSERT_EQ(GraphFilterToGraph(source, dest, kFilterDownScale, 2), 0);
    const std::vector<uint32_t> out = ReadGraph(dest);
    EXPECT_EQ(out[0], Argb(255, 0, 0, 0));
    EXPECT_EQ(out[1], Grey(90));
    EXPECT_EQ(out[5], Grey(90));
    EXPECT_EQ(out[2], Grey(7));
    EXPECT_EQ(out[8], Grey(7));
    // Divisors 3 -> 4, 0 -> 1 (a copy), 100 -> 8.
    std::vector<uint32_t> ramp;
    for (int i = 0; i < 64; ++i) ramp.push_back(Grey(i * 4));
    const HANDLE_ID r = MakeGraph(8, 8, ramp);
    struct Case {
        int divisor;
        uint32_t first;
    } cases[] = {{3, Grey(54)}, {0, Grey(0)}, {100, Grey(126)}};
    for (const Case& c : cases) {
        const HANDLE_ID d = MakeFilled(8, 8, Grey(1));
        ASSERT_EQ(GraphFilterToGraph(r, d, kFilterDownScale, c.divisor), 0);
        EXPECT_EQ(ReadGraph(d)[0], c.first) << c.divisor;
    }
    // In place by 2: the reduced image top-left, transparent black in the rest.
    const HANDLE_ID g = MakeFilled(64, 64, Grey(200));
    ASSERT_EQ(GraphFilterApply(g, kFilterDownScale, 2), 0);
    const std::vector<uint32_t> all = ReadGraph(g);
    EXPECT_EQ(all[0], Grey(200));
    EXPECT_EQ(all[31 * 64 + 31], Grey(200));
    EXPECT_EQ(all[31 * 64 + 32], 0u);
    EXPECT_EQ(all[32 * 64], 0u);
    EXPECT_EQ(all[63 * 64 + 63], 0u);
}

TEST_F(GraphFilterTest, DispatcherChecksKindsHandlesAndRectangles) {
    const HANDLE_ID g = MakeFilled(8, 8, Grey(10));
    const HANDLE_ID b = MakeFilled(8, 8, Grey(20));
    EXPECT_EQ(GraphFilterApply(g, 29), -1);
    EXPECT_EQ(GraphFilterApply(g, -1), -1);
    EXPECT_EQ(GraphBlendApply(g, b, 255, 34), -1);
    EXPECT_EQ(GraphBlendApply(g, b, 255, -1), -1);
    EXPECT_EQ(GraphBlendApply(g, 12345, 255, kBlendNormal), -1);
    EXPECT_EQ(GraphFilterApply(-2, kFilterInvert), -1);
    EXPECT_EQ(GraphFilterRectToGraph(g, g, 3, 0, 3, 8, 0, 0, kFilterInvert), -1);
    EXPECT_EQ(GraphFilterRectToGraph(g, 12345, 0, 0, 8, 8, 0, 0, kFilterInvert), -1);
    // Wholly right of the source: nothing to do.
    EXPECT_EQ(GraphFilterRectToGraph(g, g, 20, 0, 30, 8, 0, 0, kFilterInvert), 0);
    EXPECT_EQ(ReadPixel(g), Grey(10));
    // Hardware-only kinds leave the software destination unchanged.
    EXPECT_EQ(GraphFilterApply(g, kFilterBicubic, 4, 4), 0);
    EXPECT_EQ(GraphFilterApply(g, kFilterFloatColorScale, 1.0, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0), 0);
    EXPECT_EQ(ReadPixel(g), Grey(10));
    // A UV graph a third as wide fails before any pass; half and quarter pass the check.
    // Half wide and a quarter high has no software layout: its pass, and the call, fail.
    const HANDLE_ID y = MakeFilled(12, 12, Grey(128));
    EXPECT_EQ(GraphFilterApply(y, kFilterYuvToRgbYuv, MakeFilled(4, 12, Grey(128))), -1);
    EXPECT_EQ(GraphFilterApply(y, kFilterYuvToRgbYuv, MakeFilled(6, 12, Grey(128))), 0);
    EXPECT_EQ(GraphFilterApply(y, kFilterYuvToRgbYuv, MakeFilled(6, 3, Grey(128))), -1);
}

// A pass that fails (here: its gradient graph cannot be read) fails the call, and the
// graph keeps its pixels.
TEST_F(GraphFilterTest, AFailedPassFailsTheFilter) {
    const HANDLE_ID g = MakeFilled(8, 8, Grey(10));
    EXPECT_EQ(GraphFilterApply(g, kFilterGradientMap, 12345, 0), -1);
    EXPECT_EQ(GraphFilterApply(g, kFilterGradientMap + kFilterPmaFirst - kFilterBrightClip, 12345, 0), -1);
    EXPECT_EQ(ReadGraph(g), std::vector<uint32_t>(64, Grey(10)));
    // The same pass with a readable gradient runs.
    EXPECT_EQ(GraphFilterApply(g, kFilterGradientMap, MakeFilled(4, 1, Grey(200)), 0), 0);
    EXPECT_EQ(ReadPixel(g), Grey(200));
}

const GRAPH_RECORD* g_screenRecordSeen = nullptr;
int g_passesBegun = 0;

// The back end is told the draw screen's record only while that screen is a multisampled
// hardware graph: it holds the pixels a pass may read in its multisampled target.
TEST_F(GraphFilterTest, TheBackEndIsHandedAMultisampledDrawScreen) {
    GFX_FILTER_BACKEND backend;
    backend.PassesBegin = [](GRAPH_FILTER_INFO* info, const GRAPH_FILTER_PARAMS*) {
        ++g_passesBegun;
        g_screenRecordSeen = info->screenRecord;
        info->passCount = 0;
        return 0;
    };
    GfxFilterBackendSet(kGraphicsApiD3D11, &backend);
    const int apiBefore = GraphicsApiType;
    GraphicsApiType = kGraphicsApiD3D11;
    const HANDLE_ID screenBefore = DrawSettingsGet().drawScreen;
    const HANDLE_ID source = MakeFilled(8, 8, Grey(10));
    const HANDLE_ID screen = MakeFilled(8, 8, Grey(20));
    GRAPH_ORIG* orig = GraphRecordGet(screen, 0)->orig;
    const struct {
        const char* name;
        HANDLE_ID drawScreen;
        int hardware, samples;
        bool handed;
    } rows[] = {
        {"the back screen", -2, 1, 4, false},
        {"a plain hardware graph", screen, 1, 0, false},
        {"a multisampled hardware graph", screen, 1, 4, true},
        {"a software graph asking for samples", screen, 0, 4, false},
        {"the source itself, multisampled", source, 1, 4, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        GRAPH_ORIG* marked = row.drawScreen == source ? GraphRecordGet(source, 0)->orig : orig;
        marked->desc[kDescHardware] = uint8_t(row.hardware);
        marked->desc[kDescMultiSample] = uint8_t(row.samples);
        DrawSettingsGet().drawScreen = row.drawScreen;
        g_screenRecordSeen = nullptr;
        g_passesBegun = 0;
        EXPECT_EQ(GraphFilterApply(source, kFilterInvert), 0);
        EXPECT_EQ(g_passesBegun, 1);
        EXPECT_EQ(g_screenRecordSeen, row.handed ? GraphRecordGet(row.drawScreen, 0) : nullptr);
        marked->desc[kDescHardware] = 0;
        marked->desc[kDescMultiSample] = 0;
    }
    DrawSettingsGet().drawScreen = screenBefore;
    GraphicsApiType = apiBefore;
    GfxFilterBackendSet(kGraphicsApiD3D11, nullptr);
}

// Where the query for a pass's target fails, the run ends and the result copy takes the target of
// the last pass that ran with that pass's result, never the failed query's target (-1, which the
// copy reads as the draw screen); with no pass run it takes none.
HANDLE_ID g_passTargets[3] = {-1, -1, -1};
int g_targetQueryFailsAt = -1;
HANDLE_ID g_copiedTarget = -100;
int g_copiedResult = -100;

TEST_F(GraphFilterTest, TheResultCopyTakesTheTargetOfTheLastPassThatRan) {
    GFX_FILTER_BACKEND backend;
    backend.PassesBegin = [](GRAPH_FILTER_INFO* info, const GRAPH_FILTER_PARAMS*) {
        info->passCount = 3;
        return 0;
    };
    backend.PassTargetGet = [](GRAPH_FILTER_INFO* info, HANDLE_ID*, HANDLE_ID* target) {
        if (info->passIndex == g_targetQueryFailsAt) {
            *target = -1;
            return -1;
        }
        *target = g_passTargets[info->passIndex];
        return 0;
    };
    backend.ResultCopy = [](GRAPH_FILTER_INFO*, HANDLE_ID lastTarget, int lastResult) {
        g_copiedTarget = lastTarget, g_copiedResult = lastResult;
        return 0;
    };
    GfxFilterBackendSet(kGraphicsApiD3D11, &backend);
    const int apiBefore = GraphicsApiType;
    GraphicsApiType = kGraphicsApiD3D11;
    const HANDLE_ID source = MakeFilled(8, 8, Grey(10));
    for (HANDLE_ID& work : g_passTargets) work = MakeFilled(8, 8, Grey(20));
    const struct {
        int failsAt;
        HANDLE_ID copied;
        int result;
    } rows[] = {{0, -1, -1}, {1, g_passTargets[0], 0}, {2, g_passTargets[1], 0}, {-1, g_passTargets[2], 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.failsAt);
        g_targetQueryFailsAt = row.failsAt;
        g_copiedTarget = g_copiedResult = -100;
        EXPECT_EQ(GraphFilterApply(source, kFilterInvert), row.failsAt < 0 ? 0 : -1);
        EXPECT_EQ(g_copiedTarget, row.copied);
        EXPECT_EQ(g_copiedResult, row.result);
    }
    GraphicsApiType = apiBefore;
    GfxFilterBackendSet(kGraphicsApiD3D11, nullptr);
}

// A result copy that fails (a work graph whose texture a device restore could not make, a
// destination that takes no pixels) fails the filter: the destination never received the result.
int g_resultCopyGives = 0;

TEST_F(GraphFilterTest, AFailedResultCopyFailsTheFilter) {
    GFX_FILTER_BACKEND backend;
    backend.PassesBegin = [](GRAPH_FILTER_INFO* info, const GRAPH_FILTER_PARAMS*) {
        info->passCount = 1;
        return 0;
    };
    backend.PassTargetGet = [](GRAPH_FILTER_INFO*, HANDLE_ID*, HANDLE_ID* target) {
        *target = g_passTargets[0];
        return 0;
    };
    backend.ResultCopy = [](GRAPH_FILTER_INFO*, HANDLE_ID, int) { return g_resultCopyGives; };
    GfxFilterBackendSet(kGraphicsApiD3D11, &backend);
    const int apiBefore = GraphicsApiType;
    GraphicsApiType = kGraphicsApiD3D11;
    const HANDLE_ID source = MakeFilled(8, 8, Grey(10));
    g_passTargets[0] = MakeFilled(8, 8, Grey(20));
    for (const int copy : {0, -1}) {
        SCOPED_TRACE(copy);
        g_resultCopyGives = copy;
        EXPECT_EQ(GraphFilterApply(source, kFilterInvert), copy);
    }
    g_resultCopyGives = 0;
    GraphicsApiType = apiBefore;
    GfxFilterBackendSet(kGraphicsApiD3D11, nullptr);
}

TEST_F(GraphFilterTest, ClippingMovesTheSourceAndDestinationTogether) {
    std::vector<uint32_t> ramp;
    for (int x = 0; x < 64; ++x) ramp.push_back(Grey(x));
    const HANDLE_ID source = MakeGraph(64, 1, ramp);
    struct Case {
        int x1, x2, destX;
        int firstDest, firstSource, lastDest;
    } cases[] = {
        {-10, 50, 0, 10, 0, 59},  // source columns 0-49 into destination columns 10-59
        {0, 64, -5, 0, 5, 58},    // from source 5 into destination 0
    };
    for (const Case& c : cases) {
        const HANDLE_ID dest = MakeFilled(64, 1, Grey(255));
        ASSERT_EQ(GraphFilterRectToGraph(source, dest, c.x1, 0, c.x2, 1, c.destX, 0, kFilterInvert), 0);
        const std::vector<uint32_t> out = ReadGraph(dest);
        if (c.firstDest > 0) {
            EXPECT_EQ(out[size_t(c.firstDest - 1)], Grey(255));
        }
        EXPECT_EQ(out[size_t(c.firstDest)], Grey(255 - c.firstSource));
        EXPECT_EQ(out[size_t(c.lastDest)], Grey(255 - (c.lastDest - c.firstDest + c.firstSource)));
        if (c.lastDest < 63) {
            EXPECT_EQ(out[size_t(c.lastDest + 1)], Grey(255));
        }
    }
}

// The screen as destination: the result reaches it, and the caller's blend mode is untouched.
TEST_F(GraphFilterTest, TheScreenAsDestinationReceivesTheResult) {
    const HANDLE_ID g = MakeFilled(4, 4, Grey(60));
    BlendModeSet(1, 77);
    ASSERT_EQ(GraphFilterRectToGraph(g, -2, 0, 0, 4, 4, 10, 20, kFilterInvert), 0);
    EXPECT_EQ(ScreenPixel(10, 20) & 0xFFFFFF, Grey(195) & 0xFFFFFF);
    EXPECT_EQ(ScreenPixel(13, 23) & 0xFFFFFF, Grey(195) & 0xFFFFFF);
    EXPECT_EQ(ScreenPixel(14, 20) & 0xFFFFFF, 0u);
    int mode = 0, param = 0;
    BlendModeGet(&mode, &param);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(param, 77);
}

}  // namespace
