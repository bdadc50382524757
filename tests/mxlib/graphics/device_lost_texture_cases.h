#pragma once
// Filters and blends on the active device with one of their graphs missing its texture (a graph
// a device restore could not make again): each fails, whatever the kind.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mxlib/core/handle.h"
#include "mxlib/graphics/device_filter_pictures.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_filter.h"
#include "mxlib/graphics/graph_record.h"

namespace DeviceFilterTest {

// A filter into a graph that is no render target and has no texture fails: the result copied in
// from the work graph reaches no texture. Drawn straight into a render-target graph without its
// texture, or read from a source without its texture, the pass draws nothing and the filter fails
// too, as it does from a part of such a graph (gathered first into a work graph); a destination
// it could not read from keeps its pixels. Graphs with their textures take the
// result. `release` takes a graph's texture away; `log` gives the layer's log.
template <typename Release, typename Log>
void LostTextureCasesCheck(const Release& release, const Log& log) {
    using namespace MxLib;
    constexpr int kW = 12, kH = 9;
    const std::vector<uint32_t> picture = Picture(kW, kH, false);
    const std::vector<uint32_t> background(size_t(kW * kH), 0xC0408020u);
    std::vector<uint32_t> ramp;
    for (int i = 0; i < 16; ++i) ramp.push_back(0xFF000000u | uint32_t(i * 16) << 16 | uint32_t(255 - i * 16));
    static HANDLE_ID s_gradient = -1, s_blend = -1;
    s_gradient = GraphOf(ramp, 16, 1);
    s_blend = GraphOf(Picture(kW, kH, true), kW, kH);
    ASSERT_GT(s_gradient, 0);
    ASSERT_GT(s_blend, 0);
    using Run = int (*)(HANDLE_ID, HANDLE_ID);
    const struct {
        const char* name;
        Run run;
    } cases[] = {
        {"invert", [](HANDLE_ID s, HANDLE_ID d) { return GraphFilterToGraph(s, d, kFilterInvert); }},
        {"mono", [](HANDLE_ID s, HANDLE_ID d) { return GraphFilterToGraph(s, d, kFilterMono, 20, -30); }},
        {"blur", [](HANDLE_ID s, HANDLE_ID d) { return GraphFilterToGraph(s, d, kFilterGauss, 16, 100); }},
        {"level",
         [](HANDLE_ID s, HANDLE_ID d) { return GraphFilterToGraph(s, d, kFilterLevel, 10, 240, 100, 0, 255); }},
        {"down scale", [](HANDLE_ID s, HANDLE_ID d) { return GraphFilterToGraph(s, d, kFilterDownScale, 2); }},
        {"bright clip",
         [](HANDLE_ID s, HANDLE_ID d) { return GraphFilterToGraph(s, d, kFilterBrightClip, 5, 128, 0); }},
        {"hsb", [](HANDLE_ID s, HANDLE_ID d) { return GraphFilterToGraph(s, d, kFilterHsb, 0, 90, 60, 0); }},
        {"gradient map",
         [](HANDLE_ID s, HANDLE_ID d) { return GraphFilterToGraph(s, d, kFilterGradientMap, s_gradient, 0); }},
        {"bicubic", [](HANDLE_ID s, HANDLE_ID d) { return GraphFilterToGraph(s, d, kFilterBicubic, kW, kH); }},
        {"lanczos", [](HANDLE_ID s, HANDLE_ID d) { return GraphFilterToGraph(s, d, kFilterLanczos3, kW, kH); }},
        {"blend",
         [](HANDLE_ID s, HANDLE_ID d) {
             return GraphBlendRectToGraph(s, s_blend, d, 128, 0, 0, kW, kH, 0, 0, 0, 0, kBlendMultiply);
         }},
        {"channel mix",
         [](HANDLE_ID s, HANDLE_ID d) {
             return GraphBlendRectToGraph(s, s_blend, d, 255, 0, 0, kW, kH, 0, 0, 0, 0, kBlendRgbaMix, 2, 5, 0, 7);
         }},
    };
    enum Lost { kNothing, kPlainDestination, kDrawableDestination, kSource, kPartOfSource };
    static const char* const kLost[] = {"with their textures", "into a plain graph without its texture",
                                        "into a render-target graph without its texture",
                                        "from a graph without its texture",
                                        "from a part of a graph without its texture"};
    const std::vector<uint32_t> larger = Picture(kW + 3, kH + 2, false);
    for (const auto& c : cases)
        for (const Lost lost : {kNothing, kPlainDestination, kDrawableDestination, kSource, kPartOfSource}) {
            SCOPED_TRACE(std::string(c.name) + ", " + kLost[lost]);
            const HANDLE_ID whole = lost == kPartOfSource ? GraphOf(larger, kW + 3, kH + 2) : -1;
            const HANDLE_ID source =
                lost == kPartOfSource ? GraphDerive(2, 1, kW, kH, whole) : GraphOf(picture, kW, kH);
            const HANDLE_ID into =
                lost == kPlainDestination ? GraphOf(background, kW, kH) : DrawableGraphOf(background, kW, kH);
            ASSERT_GT(source, 0);
            ASSERT_GT(into, 0);
            if (lost != kNothing) {
                ASSERT_EQ(release(GraphRecordGet(lost >= kSource ? source : into, 0)->orig), 0);
            }
            EXPECT_EQ(c.run(source, into), lost == kNothing ? 0 : -1) << log();
            if (lost == kNothing) {
                EXPECT_NE(Pixels(into, kW, kH), background);
            }
            if (lost >= kSource) {
                EXPECT_EQ(Pixels(into, kW, kH), background);
            }
            EXPECT_EQ(GraphDelete(into), 0);
            EXPECT_EQ(GraphDelete(source), 0);
            if (whole >= 0) {
                EXPECT_EQ(GraphDelete(whole), 0);
            }
        }
    EXPECT_EQ(GraphDelete(s_blend), 0);
    EXPECT_EQ(GraphDelete(s_gradient), 0);
}

}  // namespace DeviceFilterTest
