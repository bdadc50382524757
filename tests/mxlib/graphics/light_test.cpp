/*
 * Tests the light system against a back end that turns each light setup and enable call into a
 * string, so every test compares the calls it caused against an exact list. SetUp registers that
 * back end for D3D11 and makes D3D11 the active API. TearDown switches back to software and
 * unregisters it before the base fixture ends graphics. The tests check the defaults of lights,
 * the order in which lights get device indices, handle check values, delete-all and the lighting
 * switch.
 */
#include "mxlib/graphics/light.h"

#include <string>
#include <vector>

#include "graphics_fixture.h"
#include "mxlib/graphics/graphics_platform.h"

namespace MxLib {
namespace {

// The back end's hooks are captureless lambdas used as function pointers, so they reach the
// fixture's vector through this global; it is set in SetUp and cleared in TearDown.
std::vector<std::string>* g_lightCalls = nullptr;

// A back end that only records what the light system sends.
class LightTest : public GfxTest::GraphicsFixture {
protected:
    void SetUp() override {
        Start(64, 48, 32);
        g_lightCalls = &calls;
        // The expected lists in the tests rely on this exact "set <index> type <type>" text.
        backend.LightSet = [](int index, const LIGHT_PARAMS* p) {
            g_lightCalls->push_back("set " + std::to_string(index) + " type " + std::to_string(p->type));
            return 0;
        };
        backend.LightEnableSet = [](int index, int flag) {
            g_lightCalls->push_back("enable " + std::to_string(index) + " " + std::to_string(flag));
            return 0;
        };
        GfxBackendSet(kGraphicsApiD3D11, &backend);
        GraphicsApiType = kGraphicsApiD3D11;
    }
    void TearDown() override {
        GraphicsApiType = kGraphicsApiSoftware;
        GfxBackendSet(kGraphicsApiD3D11, nullptr);
        g_lightCalls = nullptr;
        GfxTest::GraphicsFixture::TearDown();
    }
    GFX_BACKEND backend;
    std::vector<std::string> calls;
};

TEST_F(LightTest, DefaultLightAndNewLightDefaults) {
    const HANDLE_ID defaultLight = GraphicsStateGet().defaultLight;
    const LIGHT_RECORD* d = LightRecordGet(defaultLight);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->params.type, kLightTypeDirectional);
    EXPECT_FLOAT_EQ(d->params.direction[0], 0.57735026f);
    EXPECT_FLOAT_EQ(d->params.direction[1], -0.57735026f);
    // The five bits from bit 26 up sit above the check and slot fields that the later tests read;
    // for the default light they hold 11.
    EXPECT_EQ((uint32_t(defaultLight) >> 26) & 31, 11u);

    const LIGHT_RECORD* r = LightRecordGet(LightHandleCreate());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->params.type, 0);
    EXPECT_EQ(r->params.diffuse[3], 1.0f);
    EXPECT_EQ(r->params.specular[0], 1.0f);
    EXPECT_EQ(r->params.ambient[2], 0.33f);
    EXPECT_EQ(r->params.attenuation[0], 0.1f);
    EXPECT_EQ(r->params.attenuation[1], 0.0f);
    EXPECT_EQ(r->params.falloff, 1.0f);
    EXPECT_EQ(r->params.theta, 2.0f);
    EXPECT_EQ(r->params.phi, 2.0f);
    EXPECT_EQ(r->params.range, 2000.0f);
    EXPECT_EQ(r->deviceIndex, -1);
    EXPECT_EQ(r->enabled, 1);
}

TEST_F(LightTest, SendOrderIsDirectionalThenPointInSlotOrder) {
    // Only the lights this test makes.
    ASSERT_EQ(LightHandleDelete(GraphicsStateGet().defaultLight), 0);
    const HANDLE_ID point = LightHandleCreate();
    LightRecordGet(point)->params.type = kLightTypePoint;
    const HANDLE_ID dir1 = DirLightHandleCreate(0, 0, 2);
    const HANDLE_ID dir2 = DirLightHandleCreate(1, 0, 0);
    ASSERT_EQ(LightsRefresh(), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"set 0 type 3", "enable 0 1", "set 1 type 3", "enable 1 1",
                                               "set 2 type 1", "enable 2 1"}));
    // The low 18 bits of a handle are its slot; the point light is sent last, at device index 2.
    EXPECT_EQ(LightStateGet().deviceOrder[2], int((uint32_t(point) & 0x3FFFF)));
    // Nothing changed: nothing is sent.
    calls.clear();
    ASSERT_EQ(LightsRefresh(), 0);
    EXPECT_TRUE(calls.empty());
    // The first directional light goes: the others move down and index 2 is switched off.
    ASSERT_EQ(LightHandleDelete(dir1), 0);
    // The handle is stale once deleted, so a second delete is refused.
    EXPECT_EQ(LightHandleDelete(dir1), -1);
    ASSERT_EQ(LightsRefresh(), 0);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"set 0 type 3", "enable 0 1", "set 1 type 1", "enable 1 1", "enable 2 0"}));
    EXPECT_EQ(LightRecordGet(dir2)->deviceIndex, 0);
    // Resend-all sends every light again.
    calls.clear();
    LightStateGet().resendAll = 1;
    ASSERT_EQ(LightsRefresh(), 0);
    // Two lights remain, each sent as one set and one enable.
    EXPECT_EQ(calls.size(), 4u);
}

// The device order as a golden over every kind: directional lights first, then spot lights,
// then point lights, each kind in slot order; a light whose type was never set is not sent.
TEST_F(LightTest, SpotLightsGoBetweenDirectionalAndPointLights) {
    ASSERT_EQ(LightHandleDelete(GraphicsStateGet().defaultLight), 0);
    const int types[] = {kLightTypePoint,      kLightTypeSpot, kLightTypeDirectional, kLightTypeSpot, 0,
                         kLightTypeDirectional};
    for (const int type : types) LightRecordGet(LightHandleCreate())->params.type = type;
    ASSERT_EQ(LightsRefresh(), 0);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"set 0 type 3", "enable 0 1", "set 1 type 3", "enable 1 1", "set 2 type 2",
                                        "enable 2 1", "set 3 type 2", "enable 3 1", "set 4 type 1", "enable 4 1"}));
    const LIGHT_STATE& l = LightStateGet();
    EXPECT_EQ(l.sentCount, 5);
    // Slots 0..5 hold point, spot, directional, spot, unset, directional: directional slots 2 and
    // 5 come first, then spot slots 1 and 3, then point slot 0; slot 4 is skipped, so 5 are sent.
    EXPECT_EQ(std::vector<int>(l.deviceOrder, l.deviceOrder + 5), (std::vector<int>{2, 5, 1, 3, 0}));
}

TEST_F(LightTest, CheckValuesCycleAndHandlesAreChecked) {
    LightSystemReset();
    HANDLE_ID last = -1;
    // After the reset, each create reuses slot 0 and its check value rises by one: the 255th
    // handle has 254, and the next create wraps to 0.
    for (int i = 0; i < 255; ++i) {
        last = LightHandleCreate();
        ASSERT_GE(last, 0);
        LightHandleDelete(last);
    }
    EXPECT_EQ((uint32_t(last) >> 18) & 0xFF, 254u);
    const HANDLE_ID next = LightHandleCreate();
    EXPECT_EQ((uint32_t(next) >> 18) & 0xFF, 0u);
    // The mark fell back to slot 0, which is reused.
    EXPECT_EQ(uint32_t(next) & 0x3FFFF, 0u);
    // A stale handle of the same slot, another type, a negative value: all refused.
    EXPECT_EQ(LightHandleDelete(last), -1);
    EXPECT_EQ(LightHandleDelete(HandleMake(kHandleTypeGraph, 0, 0)), -1);
    EXPECT_EQ(LightHandleDelete(-1), -1);
}

TEST_F(LightTest, DeleteAllKeepsTheDefaultLightAndTheMarkFalls) {
    const HANDLE_ID keep = GraphicsStateGet().defaultLight;
    for (int i = 0; i < 5; ++i) LightHandleCreate();
    EXPECT_EQ(LightStateGet().count, 6);
    // Both are 6: the default light plus the five made here; after delete-all only the default
    // light is left.
    EXPECT_EQ(LightStateGet().mark, 6);
    ASSERT_EQ(LightHandleDeleteAll(), 0);
    EXPECT_EQ(LightStateGet().count, 1);
    EXPECT_EQ(LightStateGet().mark, 1);
    EXPECT_NE(LightRecordGet(keep), nullptr);
}

TEST_F(LightTest, LightingSwitchIsSentWithTheLights) {
    int lighting = -1;
    // Static, because the captureless lambda can only reach the local through a variable with
    // static storage.
    static int* s_lighting;
    s_lighting = &lighting;
    backend.LightingSet = [](int flag) {
        *s_lighting = flag;
        return 0;
    };
    GfxBackendSet(kGraphicsApiD3D11, &backend);
    ASSERT_EQ(LightingEnableSet(0), 0);
    EXPECT_EQ(lighting, 0);
    // The switch goes to the back end at once and also marks the lights as changed, so the next
    // refresh sends it again.
    EXPECT_EQ(LightStateGet().lightsChanged, 1);
    lighting = -1;
    LightsRefresh();
    EXPECT_EQ(lighting, 0);
    LightingEnableSet(1);
    EXPECT_EQ(lighting, 1);
}

}  // namespace
}  // namespace MxLib
