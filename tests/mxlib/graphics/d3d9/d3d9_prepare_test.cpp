/*
 * Tests how D3D9Gfx_DrawPrepare turns draw flags and the front end's draw, light and transform
 * settings into the back end's cached device state and into the device's own render, sampler and
 * stage states. The fixture opens a native device, starts the back end and initialises the device
 * state cache, then puts the draw settings into a known plain state: white brightness, blend mode
 * 0, draw mode 0, solid fill and no 2D depth. Each test changes settings, calls the preparation,
 * and reads the result either from D3D9DeviceStateGet() or back from the device.
 */
#ifdef _WIN32
#include <gtest/gtest.h>

#include <cstring>

#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/light.h"
#include "mxlib/graphics/transform_state.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_fixture.h"
// The back end's own headers follow the fixture's.
#include "mxlib/graphics/d3d9/d3d9_prepare.h"

namespace d3d9_prepare_test {

using namespace MxLib;
using TestSupport::D3D9Calls;

// Fixture shared by every test here; tests that change light or transform state save and restore
// it themselves.
class D3D9PrepareTest : public TestSupport::D3D9NativeTest {
protected:
    void SetUp() override {
        Open(64, 48);
        if (HasFatalFailure() || IsSkipped()) return;
        Start();
        // Every test reads the cache this fills, so its failure stops the test before any
        // preparation runs.
        ASSERT_EQ(D3D9Gfx_DeviceStateInit(), 0);
        // Copied before the edits below so TearDown can put the game's settings back.
        saved_ = DrawSettingsGet();
        DRAW_SETTINGS& s = DrawSettingsGet();
        s.brightR = s.brightG = s.brightB = 255;
        s.blendMode = 0;
        s.drawMode = 0;
        s.alphaTestMode = -1;
        s.fillMode = D3DFILL_SOLID;
        // A zero first entry keeps 2D depth off; the settings test shows {1, 1, LESSEQUAL, 3}
        // switching the z test on with bias 3.
        s.depth2D[0] = 0;
    }
    void TearDown() override {
        // A skipped or failed Open returns before saved_ is filled, so restoring then would
        // overwrite the settings with a default struct.
        if (installed_ && !IsSkipped()) DrawSettingsGet() = saved_;
        D3D9NativeTest::TearDown();
    }
    DRAW_SETTINGS saved_{};
};

// The flags of an ordinary textured, transparent graph draw; most cases add one bit to it.
constexpr uint32_t kGraph = kD3D9DrawTextured | kD3D9DrawTransparent;

TEST_F(D3D9PrepareTest, TheGraphsAlphaBecomesTheBlendRecordsFlags) {
    struct Case {
        const char* name;
        int mode, drawMode;
        uint32_t flags;
        int textureAlpha, alphaTestGraph;
    };
    const Case cases[] = {
        {"an alpha-test graph in mode 1 counts as alpha", 1, 0, kGraph | kD3D9DrawGraphAlphaTest, 1, 0},
        {"mode 0, plain opaque graph", 0, 0, kGraph, 0, 0},
        {"mode 0, alpha-test graph, nearest", 0, 0, kGraph | kD3D9DrawGraphAlphaTest, 0, 1},
        {"mode 0, alpha-test graph, bilinear", 0, 1, kGraph | kD3D9DrawGraphAlphaTest, 1, 0},
        {"mode 0, bilinear, whole pixels", 0, 1, kGraph | kD3D9DrawGraphAlphaTest | kD3D9DrawWholePixelAlphaTest, 0, 1},
        {"mode 8 keeps the graph's own kind", 8, 0, kGraph | kD3D9DrawGraphAlpha, 1, 0},
        {"not transparent", 1, 0, kD3D9DrawTextured | kD3D9DrawGraphAlpha, 0, 0},
    };
    // Cases run in order on the same device state, so each one also shows that the preparation
    // overwrites what the case before it left.
    for (const Case& c : cases) {
        DrawSettingsGet().blendMode = c.mode;
        DrawSettingsGet().drawMode = c.drawMode;
        // With mode 0 and an alpha-test graph, nearest drawing gives alphaTestGraph 1; bilinear
        // drawing (draw mode 1) gives textureAlpha 1 instead, unless the whole-pixel flag is set.
        D3D9Gfx_DrawPrepare(c.flags);
        EXPECT_EQ(D3D9DeviceStateGet().textureAlpha, c.textureAlpha) << c.name;
        EXPECT_EQ(D3D9DeviceStateGet().alphaTestGraph, c.alphaTestGraph) << c.name;
        // The blend mode reaches the cache as given, whatever the flags.
        EXPECT_EQ(D3D9DeviceStateGet().blendMode, c.mode) << c.name;
    }
}

// A preparation that changed the device's state has the next draw prepared again; one that
// changed nothing does not, and a preparation with nothing changed sends nothing.
TEST_F(D3D9PrepareTest, AnUnchangedDrawPreparesOnce) {
    DrawSettingsGet().blendMode = 1;
    DrawSettingsGet().blendParam = 128;
    const uint32_t flags = kGraph | kD3D9DrawGraphAlpha;
    ASSERT_TRUE(D3D9Gfx_DrawPrepareNeeded(flags));
    D3D9Gfx_DrawPrepare(flags);
    // The first preparation changes blend mode 1 and the alpha flags, so a second one is still
    // called for.
    EXPECT_TRUE(D3D9Gfx_DrawPrepareNeeded(flags)) << "the blend mode and the alpha flags changed";
    D3D9Gfx_DrawPrepare(flags);
    // The state settled after the second preparation, so the same flags need nothing more.
    EXPECT_FALSE(D3D9Gfx_DrawPrepareNeeded(flags));
    // A different flag set always needs preparing, even with settled state.
    EXPECT_TRUE(D3D9Gfx_DrawPrepareNeeded(flags | kD3D9DrawGouraud));
    D3D9Calls().calls.clear();
    D3D9Gfx_DrawPrepare(flags);
    // A preparation that finds nothing to change issues no device calls at all.
    EXPECT_EQ(D3D9Calls().calls.size(), 0u);
    // The front end's change flag forces a preparation on its own.
    DrawSettingsGet().stateChanged = 1;
    EXPECT_TRUE(D3D9Gfx_DrawPrepareNeeded(flags));
    // The diffuse colour carries the blend parameter while blending.
    DrawSettingsGet().brightR = 0x10;
    D3D9Gfx_DiffuseColorRefresh();
    // Alpha 0x80 is blendParam 128, red 0x10 is brightR, and green and blue 0xFF come from the
    // fixture's white brightness.
    EXPECT_EQ(D3D9DeviceStateGet().batch.diffuse, 0x8010FFFFu);
}

// Whether the texture colour is multiplied by the draw colour follows the brightness, so a
// brightness change across white calls for a preparation with nothing else changed; one that
// stays on the same side of white does not.
TEST_F(D3D9PrepareTest, ABrightnessChangeAcrossWhiteCallsForAPreparation) {
    struct Case {
        const char* name;
        uint8_t prepared, now;
        bool needed;
    } cases[] = {
        {"white, then tinted", 255, 128, true},
        {"white, then white", 255, 255, false},
        {"tinted, then white", 128, 255, true},
        {"tinted, then tinted otherwise", 128, 64, false},
    };
    const uint32_t flags = kGraph;
    for (const Case& c : cases) {
        DRAW_SETTINGS& s = DrawSettingsGet();
        s.brightR = s.brightG = s.brightB = c.prepared;
        D3D9Gfx_DiffuseColorRefresh();
        D3D9Gfx_DrawPrepare(flags);
        // As the test above shows, one preparation can leave the need set; the second settles it,
        // so each case starts from a settled state.
        D3D9Gfx_DrawPrepare(flags);
        ASSERT_FALSE(D3D9Gfx_DrawPrepareNeeded(flags)) << c.name;
        // Only the brightness and the diffuse colour change between the two checks, so any need
        // comes from crossing white.
        s.brightR = s.brightG = s.brightB = c.now;  // as the front end's brightness setter does
        D3D9Gfx_DiffuseColorRefresh();
        EXPECT_EQ(D3D9Gfx_DrawPrepareNeeded(flags), c.needed) << c.name;
        D3D9Gfx_DrawPrepare(flags);
        // Only full white (255) leaves the texture colour unmultiplied.
        EXPECT_EQ(D3D9DeviceStateGet().useDiffuseColor, c.now == 255 ? 0 : 1) << c.name;
    }
}

TEST_F(D3D9PrepareTest, SamplersEndClampedUnlessTheSettingsAddressThem) {
    // Sets wrap addressing first so the clamping below is the preparation's doing.
    ASSERT_EQ(D3D9Gfx_StateTextureAddressSet(D3DTADDRESS_WRAP, -1), 0);
    for (int i = 0; i < 8; ++i) {
        DrawSettingsGet().textureAddressU[i] = D3DTADDRESS_MIRROR;
        DrawSettingsGet().textureAddressV[i] = D3DTADDRESS_WRAP;
    }
    // Without kD3D9DrawAddressFromSettings, samplers 0-3 are clamped in U, V and W, while sampler
    // 4 keeps the wrap set above.
    D3D9Gfx_DrawPrepare(kGraph);
    for (int i = 0; i < 4; ++i) {
        const D3D9SamplerCache& c = D3D9DeviceStateGet().samplers[i];
        EXPECT_EQ(c.addressU, D3DTADDRESS_CLAMP) << i;
        EXPECT_EQ(c.addressV, D3DTADDRESS_CLAMP) << i;
        EXPECT_EQ(c.addressW, D3DTADDRESS_CLAMP) << i;
    }
    EXPECT_EQ(D3D9DeviceStateGet().samplers[4].addressU, D3DTADDRESS_WRAP);
    // With the flag, all eight samplers take the per-sampler settings instead.
    D3D9Gfx_DrawPrepare(kGraph | kD3D9DrawAddressFromSettings);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(D3D9DeviceStateGet().samplers[i].addressU, D3DTADDRESS_MIRROR) << i;
        EXPECT_EQ(D3D9DeviceStateGet().samplers[i].addressV, D3DTADDRESS_WRAP) << i;
    }
}

// The draw colour modulates the texture when the draw asks for it, when the draw brightness is
// not white, or while the font part draws glyphs (their colour is the draw colour).
TEST_F(D3D9PrepareTest, TheDiffuseColourIsUsedWhenAskedDimmedOrDrawingText) {
    struct Case {
        const char* name;
        uint32_t flags;
        int bright, text;
        int use;
    } cases[] = {
        {"a plain graph", kGraph, 255, 0, 0},    {"asked by the draw", kGraph | kD3D9DrawDiffuseColour, 255, 0, 1},
        {"a dimmed draw", kGraph, 128, 0, 1},    {"glyphs", kGraph, 255, 1, 1},
        {"after the glyphs", kGraph, 255, 0, 0},
    };
    for (const Case& c : cases) {
        DRAW_SETTINGS& s = DrawSettingsGet();
        s.brightR = s.brightG = s.brightB = uint8_t(c.bright);
        // The flag is on only around the preparation, so the "after the glyphs" case checks that
        // useDiffuseColor drops back to 0.
        TextDrawingFlag = c.text;
        D3D9Gfx_DrawPrepare(c.flags);
        TextDrawingFlag = 0;
        EXPECT_EQ(D3D9DeviceStateGet().useDiffuseColor, c.use) << c.name;
    }
}

// A lit draw switches device lighting on with the vertex colours as the material's, sending the
// front end's lights when its list changed; lighting switched off by the game, or a draw without
// lighting, switches it off.
TEST_F(D3D9PrepareTest, LitDrawsTakeTheFrontEndsLightsAndTheVertexColours) {
    LIGHT_STATE& lights = LightStateGet();
    // Restored at the end, since the cases overwrite both fields.
    const int savedDisabled = lights.lightingDisabled, savedChanged = lights.lightsChanged;
    // Sources start at 0, so the value 1 expected for lit cases shows the preparation set them.
    ASSERT_EQ(D3D9Gfx_StateDiffuseSourceSet(0), 0);
    ASSERT_EQ(D3D9Gfx_StateSpecularSourceSet(0), 0);
    struct Case {
        const char* name;
        uint32_t flags;
        int disabled;
        int lighting;
    } cases[] = {
        {"unlit draw", kGraph, 0, 0},
        {"lit draw", kGraph | kD3D9DrawLighting, 0, 1},
        {"lighting switched off", kGraph | kD3D9DrawLighting, 1, 0},
        {"lit again", kGraph | kD3D9DrawLighting, 0, 1},
    };
    for (const Case& c : cases) {
        lights.lightingDisabled = c.disabled;
        D3D9Gfx_DrawPrepare(c.flags);
        EXPECT_EQ(D3D9DeviceStateGet().lighting, c.lighting) << c.name;
        // Starts at 2, neither TRUE nor FALSE, so a failed read can match neither expectation.
        DWORD device = 2;
        D3D9ApiGlobalsGet().device->GetRenderState(D3DRS_LIGHTING, &device);
        EXPECT_EQ(int(device), c.lighting) << c.name;
        if (c.lighting) {
            EXPECT_EQ(D3D9DeviceStateGet().diffuseSource, 1) << c.name;
            EXPECT_EQ(D3D9DeviceStateGet().specularSource, 1) << c.name;
        }
    }
    // A changed light list is sent before the lit draw: the device then holds the front end's
    // default light.
    lights.lightsChanged = 1;
    // Both flags are set so the whole light list is sent by the next lit preparation.
    lights.resendAll = 1;
    D3D9Gfx_DrawPrepare(kGraph | kD3D9DrawLighting | kD3D9DrawGouraud);
    // Sending the list clears the change flag.
    EXPECT_EQ(lights.lightsChanged, 0);
    lights.lightingDisabled = savedDisabled;
    lights.lightsChanged = savedChanged;
}

// What a preparation leaves on the device from the front end's settings: the material (taken
// once, by lit draws), the material sources, the depth bias, the anisotropy of the samplers and
// the texture transform.
TEST_F(D3D9PrepareTest, TheSettingsReachTheDevice) {
    IDirect3DDevice9* device = D3D9ApiGlobalsGet().device;
    // 0xDEAD marks a state the device did not report, so it fails any comparison.
    const auto state = [device](D3DRENDERSTATETYPE which) {
        DWORD v = 0xDEAD;
        device->GetRenderState(which, &v);
        return v;
    };
    // The cases change the light state and the sync flag, so both are put back after the loop.
    const LIGHT_STATE savedLights = LightStateGet();
    TRANSFORM_STATE& transform = TransformStateGet();
    const int savedSynced = transform.textureTransformSynced;
    LightStateGet().lightingDisabled = 0;
    LightStateGet().lightsChanged = LightStateGet().resendAll = 0;
    // Expected anisotropy is 4 clipped to the device's maximum when that lies between 1 and 3; for
    // example a maximum of 2 gives 2, while 0 or 16 gives 4.
    const int most = int(D3D9GfxStateGet().caps.MaxAnisotropy);
    struct Case {
        const char* name;
        uint32_t flags;
        float diffuseRed;  // the material's diffuse red; it is marked changed
        int diffuseSource, specularSource;
        int depth2D[4], depth3D[4];
        int anisotropy;
        int transformSynced;
        // What the device holds afterwards.
        float deviceDiffuseRed;
        int materialChanged;
        DWORD diffuseFrom, specularFrom;
        DWORD zEnable, bias;
        DWORD deviceAnisotropy;
        DWORD transformFlags;  // stages 0-3
    };
    const uint32_t lit = kGraph | kD3D9DrawLighting;
    // Lit cases take the material and clear materialChanged; the unlit case leaves the flag at 1,
    // and the device keeps 0.5 red from the previous case instead of 0.125. The 3D case uses
    // depth3D's bias 9, which the device still holds in later cases with z off.
    const Case cases[] = {
        {"lit: material and vertex colours", lit, 0.25f, 0, 0, {0}, {0}, 1, 1, 0.25f, 0, D3DMCS_COLOR1, D3DMCS_COLOR2, 0,
         0, 1, D3DTTFF_COUNT3},
        {"lit: the material's own colours", lit, 0.75f, 1, 1, {0}, {0}, 1, 1, 0.75f, 0, D3DMCS_MATERIAL,
         D3DMCS_MATERIAL, 0, 0, 1, D3DTTFF_COUNT3},
        {"lit: diffuse from the vertex only", lit, 0.5f, 0, 1, {0}, {0}, 1, 1, 0.5f, 0, D3DMCS_COLOR1, D3DMCS_MATERIAL,
         0, 0, 1, D3DTTFF_COUNT3},
        {"unlit: the material waits", kGraph, 0.125f, 1, 1, {0}, {0}, 1, 1, 0.5f, 1, D3DMCS_COLOR1, D3DMCS_MATERIAL, 0,
         0, 1, D3DTTFF_COUNT3},
        {"2D depth with a bias", kGraph, 0.5f, 1, 1, {1, 1, D3DCMP_LESSEQUAL, 3}, {1, 1, D3DCMP_LESS, 9}, 1, 1, 0.5f, 1,
         D3DMCS_COLOR1, D3DMCS_MATERIAL, 1, 3, 1, D3DTTFF_COUNT3},
        {"3D depth with a bias", kGraph | kD3D9Draw3DDepth, 0.5f, 1, 1, {1, 1, D3DCMP_LESSEQUAL, 3},
         {1, 1, D3DCMP_LESS, 9}, 1, 1, 0.5f, 1, D3DMCS_COLOR1, D3DMCS_MATERIAL, 1, 9, 1, D3DTTFF_COUNT3},
        {"anisotropy 4", kGraph, 0.5f, 1, 1, {0}, {0}, 4, 1, 0.5f, 1, D3DMCS_COLOR1, D3DMCS_MATERIAL, 0, 9,
         DWORD(most > 0 && most < 4 ? most : 4), D3DTTFF_COUNT3},
        {"a texture transform left by the model part goes", kGraph, 0.5f, 1, 1, {0}, {0}, 4, 0, 0.5f, 1, D3DMCS_COLOR1,
         D3DMCS_MATERIAL, 0, 9, DWORD(most > 0 && most < 4 ? most : 4), 0},
    };
    D3DMATRIX scale{};
    // A 2x scale on u and v, sent before each case so every case starts with the same texture
    // transform on the device.
    scale._11 = 2.0f, scale._22 = 2.0f, scale._33 = scale._44 = 1.0f;
    for (const Case& c : cases) {
        DRAW_SETTINGS& s = DrawSettingsGet();
        s.material = MATERIAL_PARAMS{};
        s.material.diffuse[0] = c.diffuseRed;
        s.material.diffuse[3] = 1.0f;
        s.materialChanged = 1;
        s.diffuseMaterialSource = c.diffuseSource;
        s.specularMaterialSource = c.specularSource;
        std::memcpy(s.depth2D, c.depth2D, sizeof s.depth2D);
        std::memcpy(s.depth3D, c.depth3D, sizeof s.depth3D);
        s.maxAnisotropy = c.anisotropy;
        // Re-sent each pass, so a case that sees flags 0 shows the preparation removed the
        // transform because textureTransformSynced was 0.
        ASSERT_EQ(D3D9Gfx_StateTextureTransformSet(1, scale, -1), 0);
        transform.textureTransformSynced = c.transformSynced;
        D3D9Gfx_DrawPrepare(c.flags);
        D3DMATERIAL9 material{};
        device->GetMaterial(&material);
        EXPECT_EQ(material.Diffuse.r, c.deviceDiffuseRed) << c.name;
        EXPECT_EQ(s.materialChanged, c.materialChanged) << c.name;
        // Material sources are only checked for lit draws.
        if (c.flags & kD3D9DrawLighting) {
            EXPECT_EQ(state(D3DRS_DIFFUSEMATERIALSOURCE), c.diffuseFrom) << c.name;
            EXPECT_EQ(state(D3DRS_SPECULARMATERIALSOURCE), c.specularFrom) << c.name;
        }
        EXPECT_EQ(state(D3DRS_ZENABLE), c.zEnable) << c.name;
        if (c.zEnable) {
            EXPECT_EQ(state(D3DRS_DEPTHBIAS), c.bias) << c.name;
        }
        for (DWORD sampler = 0; sampler < 4; ++sampler) {
            DWORD v = 0;
            device->GetSamplerState(sampler, D3DSAMP_MAXANISOTROPY, &v);
            EXPECT_EQ(v, c.deviceAnisotropy) << c.name << " sampler " << sampler;
            device->GetTextureStageState(sampler, D3DTSS_TEXTURETRANSFORMFLAGS, &v);
            EXPECT_EQ(v, c.transformFlags) << c.name << " stage " << sampler;
        }
        // Whatever the case, the preparation leaves the transform marked as synced.
        EXPECT_EQ(transform.textureTransformSynced, 1) << c.name;
    }
    D3DMATRIX identity{};
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
    // Resets the texture transform to identity, with the first argument 0, so later tests do not
    // inherit the scale.
    D3D9Gfx_StateTextureTransformSet(0, identity, -1);
    transform.textureTransformSynced = savedSynced;
    LightStateGet() = savedLights;
}

}  // namespace d3d9_prepare_test
#endif
