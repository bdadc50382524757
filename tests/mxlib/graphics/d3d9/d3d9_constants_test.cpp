/*
 * Checks the shader-constant bookkeeping and the state cache that feeds it. D3D9ShaderConstantArea
 * keeps sorted, half-open [first, end) ranges that merge when marked and split when cleared,
 * holding at most 256 ranges. The manager keeps per-set values, which set owns each register, and
 * what the device last received. It sends to the device only the enabled, highest-owning set's
 * values. Its tests run on a native device whose recorded calls show what was sent. The last tests
 * check that lights, material, ambient and fog reach constant registers, and that the highest
 * enabled light and anisotropy are kept as asked.
 */
#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_fixture.h"

namespace d3d9_constants_test {

using namespace MxLib;
using TestSupport::D3D9Calls;

using Ranges = std::vector<std::pair<int, int>>;

// Turns the area's range array into (first, end) pairs, the form the expectations use.
Ranges RangesOf(const D3D9ShaderConstantArea& area) {
    Ranges out;
    for (int i = 0; i < area.rangeCount; ++i) out.emplace_back(area.ranges[i][0], area.ranges[i][1]);
    return out;
}

TEST(D3D9ConstantRangesTest, MarkingMergesAndClearingCutsAndSplits) {
    // mark 1 adds the registers [first, first + count) and mark 0 clears them.
    struct Step {
        int mark, first, count;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        Ranges expect;
    };
    // For example, [0,3) and [6,9) marked over by [2,7) become one [0,9).
    const Case cases[] = {
        {"separate ranges stay sorted", {{1, 10, 2}, {1, 0, 2}, {1, 5, 1}}, {{0, 2}, {5, 6}, {10, 12}}},
        {"touching ranges merge", {{1, 0, 2}, {1, 4, 2}, {1, 2, 2}}, {{0, 6}}},
        {"an overlapping range swallows two", {{1, 0, 3}, {1, 6, 3}, {1, 2, 5}}, {{0, 9}}},
        {"a count of 0 does nothing", {{1, 3, 0}}, {}},
        {"clearing the middle splits", {{1, 0, 10}, {0, 4, 2}}, {{0, 4}, {6, 10}}},
        {"clearing cuts the ends and deletes what it covers",
         {{1, 0, 4}, {1, 6, 2}, {1, 10, 4}, {0, 2, 10}},
         {{0, 2}, {12, 14}}},
    };
    for (const Case& c : cases) {
        D3D9ShaderConstantArea area{};
        for (const Step& s : c.steps) EXPECT_EQ(D3D9Gfx_ShaderConstantUseAreaMark(&area, s.mark, s.first, s.count), 0);
        EXPECT_EQ(RangesOf(area), c.expect) << c.name;
    }
}

// No more than 256 separate ranges fit: the next one is refused and the list stays whole.
TEST(D3D9ConstantRangesTest, ARangePastTheListIsRefused) {
    auto area = std::make_unique<D3D9ShaderConstantArea>();
    // The ranges [0,1), [2,3), …, [510,511) have gaps between them, so none merge and 256 separate
    // ranges exist.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(D3D9Gfx_ShaderConstantUseAreaMark(area.get(), 1, 2 * i, 1), 0);
    EXPECT_EQ(area->rangeCount, 256);
    EXPECT_EQ(D3D9Gfx_ShaderConstantUseAreaMark(area.get(), 1, 1000, 1), -1);
    EXPECT_EQ(area->rangeCount, 256);
    // The refused mark left the list as it was, so the last range still starts at 510.
    EXPECT_EQ(area->ranges[255][0], 510);
    // Clearing one register out of the middle of a range would also need a 257th.
    D3D9ShaderConstantArea wide{};
    for (int i = 0; i < 255; ++i) ASSERT_EQ(D3D9Gfx_ShaderConstantUseAreaMark(&wide, 1, 2 * i, 1), 0);
    // [600,610) is the 256th range.
    ASSERT_EQ(D3D9Gfx_ShaderConstantUseAreaMark(&wide, 1, 600, 10), 0);
    // Clearing [603,605) would leave [600,603) and [605,610), one range too many, so the whole
    // clear is refused.
    EXPECT_EQ(D3D9Gfx_ShaderConstantUseAreaMark(&wide, 0, 603, 2), -1);
    EXPECT_EQ(RangesOf(wide).back(), std::make_pair(600, 610));
}

class D3D9ConstantTest : public TestSupport::D3D9NativeTest {
protected:
    void SetUp() override {
        Open(64, 48);
        // Open can fail or skip on machines without a device; the test body then finds nothing
        // started.
        if (HasFatalFailure() || IsSkipped()) return;
        Start();
        GraphicsStateGet().shadersUsable = 1;
        // Start-up sends calls of its own; clearing them lets each test count only the calls it
        // makes.
        D3D9Calls().calls.clear();
    }
    static D3D9ShaderConstantManager& M() { return D3D9ShaderConstantManagerGet(); }
    // Register r of the vertex float constants as the device last got it.
    static float Sent(int r) {
        float v;
        std::memcpy(&v, M().device[kD3D9ConstVertexFloat].values + r * 16, 4);
        return v;
    }
    // Every component of count registers is filled with value. keep = 0 writes without keeping the
    // range, as the unkept-write test needs.
    static void Write(int set, int first, int count, float value, int keep = 1) {
        std::vector<float> v(size_t(count) * 4, value);
        EXPECT_EQ(D3D9Gfx_ShaderConstantWrite(&M(), kD3D9ConstVertexFloat, set, first, v.data(), count, keep), 0);
    }
};

TEST_F(D3D9ConstantTest, HigherSetsWinAndErasingGivesRegistersBack) {
    Write(0, 0, 4, 1.0f);  // set 0 alone is enabled after start-up
    EXPECT_EQ(D3D9Calls().Count("SetVertexShaderConstantF"), 1);
    // Mask 3 turns on sets 0 and 1, as the owners seen below show.
    ASSERT_EQ(D3D9Gfx_ShaderConstantUseMaskApply(&M(), 3), 0);
    Write(1, 2, 4, 2.0f);
    // Set 1 now holds registers 2 to 5, so only 0 and 1 keep set 0's value.
    for (int r = 0; r < 6; ++r) EXPECT_EQ(Sent(r), r < 2 ? 1.0f : 2.0f) << r;
    EXPECT_EQ(M().owner[kD3D9ConstVertexFloat][3], 1);
    // Set 0 writing under set 1 changes only what set 1 does not hold.
    Write(0, 0, 4, 3.0f);
    for (int r = 0; r < 6; ++r) EXPECT_EQ(Sent(r), r < 2 ? 3.0f : 2.0f) << r;
    // Erasing set 1: set 0's registers come back; those nobody else used keep their values.
    ASSERT_EQ(D3D9Gfx_ShaderConstantErase(&M(), kD3D9ConstVertexFloat, 1, 2, 4), 0);
    for (int r = 0; r < 6; ++r) EXPECT_EQ(Sent(r), r < 4 ? 3.0f : 2.0f) << r;
    EXPECT_EQ(M().owner[kD3D9ConstVertexFloat][3], 0);
    EXPECT_EQ(M().owner[kD3D9ConstVertexFloat][4], kD3D9ConstNoOwner);
}

TEST_F(D3D9ConstantTest, AWriteToADisabledSetSendsNothing) {
    Write(0, 8, 2, 1.0f);
    D3D9Calls().calls.clear();
    // Only set 0 is enabled, so set 2's write is stored without reaching the device.
    Write(2, 8, 2, 5.0f);
    EXPECT_EQ(D3D9Calls().calls.size(), 0u);
    EXPECT_EQ(Sent(8), 1.0f);
    EXPECT_EQ(M().owner[kD3D9ConstVertexFloat][8], 0);
    // Enabling set 2 sends its range, one run, from its own values.
    ASSERT_EQ(D3D9Gfx_ShaderConstantUseMaskApply(&M(), 5), 0);
    EXPECT_EQ(D3D9Calls().Count("SetVertexShaderConstantF"), 1);
    EXPECT_EQ(Sent(9), 5.0f);
    // The same mask again does nothing.
    D3D9Calls().calls.clear();
    ASSERT_EQ(D3D9Gfx_ShaderConstantUseMaskApply(&M(), 5), 0);
    EXPECT_EQ(D3D9Calls().calls.size(), 0u);
}

// A write without its range kept (as the filters write) is forgotten by the next mask change,
// which looks only at the kept ranges.
TEST_F(D3D9ConstantTest, UnkeptWritesAreForgottenByTheNextMaskChange) {
    Write(0, 20, 2, 1.0f);
    ASSERT_EQ(D3D9Gfx_ShaderConstantUseMaskApply(&M(), 3), 0);
    // keep = 0: the value reaches the device, but set 1 keeps no range for it.
    Write(1, 20, 2, 7.0f, 0);
    EXPECT_EQ(Sent(20), 7.0f);
    ASSERT_EQ(D3D9Gfx_ShaderConstantUseMaskApply(&M(), 1), 0);
    // After set 1 is turned off and on again, register 20 belongs to set 0 and holds its 1.0,
    // because set 1 kept no range there.
    ASSERT_EQ(D3D9Gfx_ShaderConstantUseMaskApply(&M(), 3), 0);
    EXPECT_EQ(M().owner[kD3D9ConstVertexFloat][20], 0);
    EXPECT_EQ(Sent(20), 1.0f);
}

// Ranges past the kind's registers are refused and touch nothing.
TEST_F(D3D9ConstantTest, RangesPastTheRegistersAreRefused) {
    struct Case {
        int kind, first, count;
    };
    // Each case reaches past the kind's last register or starts below 0. Pixel floats at 220 are
    // refused for 8 registers but accepted for 4.
    const Case cases[] = {
        {kD3D9ConstVertexFloat, 250, 10}, {kD3D9ConstVertexFloat, 256, 1}, {kD3D9ConstPixelFloat, 220, 8},
        {kD3D9ConstVertexInt, 15, 2},     {kD3D9ConstPixelBool, -1, 2},
    };
    // A byte copy of the whole manager, so the memcmp below can show that no refused call changed
    // any field.
    const auto before = std::make_unique<D3D9ShaderConstantManager>(M());
    std::vector<float> values(4 * 300, 9.0f);
    for (const Case& c : cases) {
        EXPECT_EQ(D3D9Gfx_ShaderConstantWrite(&M(), c.kind, 0, c.first, values.data(), c.count, 1), -1) << c.first;
        EXPECT_EQ(D3D9Gfx_ShaderConstantErase(&M(), c.kind, 0, c.first, c.count), -1) << c.first;
        EXPECT_EQ(D3D9Gfx_ShaderConstantUpload(&M(), c.kind, c.first, values.data(), c.count), -1) << c.first;
    }
    EXPECT_EQ(std::memcmp(before.get(), &M(), sizeof(D3D9ShaderConstantManager)), 0);
    EXPECT_EQ(D3D9Calls().calls.size(), 0u);
    // The last registers themselves are fine.
    EXPECT_EQ(D3D9Gfx_ShaderConstantWrite(&M(), kD3D9ConstPixelFloat, 0, 220, values.data(), 4, 1), 0);
}

// ---- the state cache's mirrors

class D3D9StateMirrorTest : public D3D9ConstantTest {
protected:
    // Points at register r's four floats in the device mirror of the given kind.
    static const float* Register(int kind, int r) {
        return reinterpret_cast<const float*>(M().device[kind].values + r * 16);
    }
    // Only as many components as want lists are compared; the fog terms check two.
    static void ExpectRegister(int kind, int r, std::initializer_list<float> want, const char* what) {
        const float* got = Register(kind, r);
        int i = 0;
        for (float w : want) EXPECT_FLOAT_EQ(got[i++], w) << what << ", register " << r;
    }
};

TEST_F(D3D9StateMirrorTest, LightsMaterialAndFogReachTheShaderConstants) {
    ASSERT_EQ(D3D9Gfx_DeviceStateInit(), 0);
    D3DMATERIAL9 material{};
    material.Ambient = {0.5f, 0.5f, 0.5f, 1.0f};
    material.Emissive = {0.0f, 0.25f, 0.0f, 0.0f};
    material.Power = 8.0f;
    ASSERT_EQ(D3D9Gfx_StateMaterialSet(material), 0);
    D3DMATRIX view{};
    for (int i = 0; i < 4; ++i) view.m[i][i] = 1.0f;
    // Row 3 holds the translation, so view space adds 10 to x and the light at (1,2,3) lands at
    // (11,2,3).
    view.m[3][0] = 10.0f;  // moves everything 10 along x
    D3D9Gfx_StateViewMatrixSet(view);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_SPOT;
    light.Position = {1, 2, 3};
    light.Direction = {0, 0, 1};
    light.Ambient = {1.0f, 0.5f, 0.25f, 1.0f};
    light.Range = 10;
    light.Falloff = 1;
    light.Attenuation0 = 1;
    light.Theta = light.Phi = 0.5f;  // equal cones: the reciprocal is capped
    ASSERT_EQ(D3D9Gfx_StateLightSet(1, light), 0);
    ASSERT_EQ(D3D9Gfx_StateLightEnableSet(1, 1), 0);
    ExpectRegister(kD3D9ConstVertexFloat, 21, {11, 2, 3, 1}, "position in view space");
    ExpectRegister(kD3D9ConstVertexFloat, 22, {0, 0, 1, 0}, "direction");
    // The light's ambient (1, 0.5, 0.25) times the material's 0.5 gives (0.5, 0.25, 0.125).
    ExpectRegister(kD3D9ConstVertexFloat, 25, {0.5f, 0.25f, 0.125f, 1.0f}, "light ambient times material ambient");
    ExpectRegister(kD3D9ConstVertexFloat, 26, {100, 1, 1, 0}, "range and attenuation");
    // Theta equal to Phi makes the cone difference zero, and its reciprocal comes out as 100000.
    EXPECT_FLOAT_EQ(Register(kD3D9ConstVertexFloat, 27)[2], 100000.0f);
    ExpectRegister(kD3D9ConstPixelFloat, 39, {11, 2, 3, 1}, "pixel block");
    ExpectRegister(kD3D9ConstPixelFloat, 14, {0.5f, 0.25f, 0.125f, 1.0f}, "pixel ambient");
    // Light 1's three flags sit at vertex bool registers 7, 8 and 9.
    const auto flags = reinterpret_cast<const int*>(M().device[kD3D9ConstVertexBool].values);
    EXPECT_EQ(flags[7], 1);  // enabled
    EXPECT_EQ(flags[8], 1);  // point or spot
    EXPECT_EQ(flags[9], 1);  // spot
    ExpectRegister(kD3D9ConstVertexFloat, 11 + 2, {8, 0, 0, 0}, "material power");
    D3D9Gfx_StateAmbientSet(0xFF804020u);
    // The scene ambient 0x804020 times the material ambient 0.5, plus the emissive 0.25 in green.
    ExpectRegister(kD3D9ConstVertexFloat, 1, {128 / 255.0f * 0.5f, 64 / 255.0f * 0.5f + 0.25f, 32 / 255.0f * 0.5f, 1},
                   "scene ambient");
    D3D9Gfx_StateFogStartEndSet(10.0f, 110.0f);
    // For start 10 and end 110, 110 / 100 = 1.1 and -1 / 100 = -0.01.
    ExpectRegister(kD3D9ConstVertexFloat, 10, {1.1f, -0.01f}, "fog terms");
    D3D9Gfx_StateFogColorSet(0x00FF8000u);
    // The w component is 1 even though the colour's top byte is 0.
    ExpectRegister(kD3D9ConstPixelFloat, 8, {1, 128 / 255.0f, 0, 1}, "fog colour");
}

// Disabling the highest enabled light falls back to the next enabled one, or to 0 when there
// is none, even when light 0 is off.
TEST_F(D3D9StateMirrorTest, TheHighestEnabledLightFollowsEnables) {
    struct Step {
        int index, flag, highest;
    };
    // Each step is {light, enable flag, expected highest}. Light 0 is never enabled, yet the
    // highest falls back to 0 once no light is enabled.
    const Step steps[] = {{3, 1, 3}, {1, 1, 3}, {3, 0, 1}, {1, 0, 0}, {5, 1, 5}, {5, 0, 0}};
    for (const Step& s : steps) {
        D3D9Gfx_StateLightEnableSet(s.index, s.flag);
        EXPECT_EQ(D3D9DeviceStateGet().highestLight, s.highest) << s.index << " " << s.flag;
    }
}

TEST_F(D3D9StateMirrorTest, AnisotropyIsKeptWithinTheDevicesRange) {
    ASSERT_EQ(D3D9Gfx_DeviceStateInit(), 0);
    const int most = int(D3D9GfxStateGet().caps.MaxAnisotropy);
    struct Case {
        int asked, kept;
    };
    // 0 and negative requests become 1, and requests above the device's MaxAnisotropy are cut to
    // it.
    const Case cases[] = {{0, 1}, {-3, 1}, {2, std::min(2, most)}, {most + 5, most}};
    for (const Case& c : cases) {
        D3D9Gfx_StateMaxAnisotropySet(c.asked, -1);
        EXPECT_EQ(D3D9DeviceStateGet().maxAnisotropy, c.kept) << c.asked;
        // Sampler 2 takes the same value as the global setting.
        EXPECT_EQ(D3D9DeviceStateGet().samplers[2].maxAnisotropy, c.kept) << c.asked;
    }
    // With a second argument of 7 instead of -1, the global value becomes -1.
    D3D9Gfx_StateMaxAnisotropySet(1, 7);
    EXPECT_EQ(D3D9DeviceStateGet().maxAnisotropy, -1);  // per sampler from now on
}

}  // namespace d3d9_constants_test
#endif
