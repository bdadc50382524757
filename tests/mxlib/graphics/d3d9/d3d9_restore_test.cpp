#ifdef _WIN32
#include <gtest/gtest.h>

#include <cstring>

#include "mxlib/core/handle.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/shadow_map.h"
#include "mxlib/graphics/transform_state.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_fixture.h"
// The back end's own headers follow the fixture's.
#include "mxlib/graphics/d3d9/d3d9_screen.h"
#include "mxlib/graphics/d3d9/d3d9_shadow.h"

namespace d3d9_restore_test {

using namespace MxLib;

class D3D9RestoreTest : public TestSupport::D3D9NativeTest {
protected:
    void SetUp() override {
        savedTransform_ = TransformStateGet();
        savedSettings_ = DrawSettingsGet();
        Open(64, 48);
        if (HasFatalFailure() || IsSkipped()) return;
        Start();
    }
    void TearDown() override {
        D3D9NativeTest::TearDown();
        TransformStateGet() = savedTransform_;
        DrawSettingsGet() = savedSettings_;
    }
    TRANSFORM_STATE savedTransform_{};
    DRAW_SETTINGS savedSettings_{};
};

MAT4F Matrix(float first) {
    MAT4F m{};
    for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = first + float(i % 5) - float(i / 7);
    return m;
}

// The device's projection is the front end's projection times its viewport matrix, in the
// transform and transposed in vertex constants 2-5; a change of draw area hands it over again,
// a refresh without either flag does not.
TEST_F(D3D9RestoreTest, TheProjectionIsTheFrontEndsProjectionTimesItsViewport) {
    IDirect3DDevice9* device = D3D9ApiGlobalsGet().device;
    TRANSFORM_STATE& t = TransformStateGet();
    const auto expected = [&] {
        D3DMATRIX product{};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                for (int k = 0; k < 4; ++k) product.m[r][c] += t.projectionF.m[r][k] * t.viewportF.m[k][c];
        return product;
    };
    const auto check = [&](const char* what) {
        const D3DMATRIX want = expected();
        D3DMATRIX got{};
        ASSERT_EQ(device->GetTransform(D3DTS_PROJECTION, &got), S_OK);
        float constants[16] = {};
        ASSERT_EQ(device->GetVertexShaderConstantF(2, constants, 4), S_OK);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                EXPECT_EQ(got.m[r][c], want.m[r][c]) << what << " " << r << c;
                EXPECT_EQ(constants[c * 4 + r], want.m[r][c]) << what << " constant " << r << c;
            }
    };
    t.projectionF = Matrix(1), t.viewportF = Matrix(-2);
    ASSERT_EQ(D3D9Gfx_ProjectionMatrixApply(), 0);
    check("apply");
    t.projectionF = Matrix(3);
    const D3DMATRIX before = expected();
    t.viewportF = Matrix(5);
    EXPECT_EQ(D3D9Gfx_ProjectionMatrixRefresh(0, 0), 0);
    D3DMATRIX kept{};
    ASSERT_EQ(device->GetTransform(D3DTS_PROJECTION, &kept), S_OK);
    EXPECT_NE(std::memcmp(&kept, &before, sizeof(kept)), 0) << "a refresh without flags hands nothing over";
    DrawSettingsGet().drawArea = {0, 0, 64, 48};
    ASSERT_EQ(D3D9Gfx_DrawAreaApply(), 0);
    check("draw area");
}

// A shadow map's texture bound to a stage (8-10 take them) and its surfaces all go with the
// device objects: the stage is unbound, so the device holds nothing of it either.
TEST_F(D3D9RestoreTest, ShadowMapObjectsGoWithTheDeviceObjects) {
    const bool ownTable = !g_HandleManageArray[kHandleTypeShadowMap].initialised;
    if (ownTable) {
        ASSERT_EQ(HandleManageInit(kHandleTypeShadowMap, sizeof(SHADOWMAP_RECORD), 16, ShadowMapHandleInitCallback,
                                   ShadowMapHandleTerminateCallback, nullptr, "ShadowMap"),
                  0);
    }
    const HANDLE_ID handle = HandleAdd(kHandleTypeShadowMap, 0, -1);
    ASSERT_GE(handle, 0);
    SHADOWMAP_RECORD* record = ShadowMapRecordGet(handle, 0);
    ASSERT_NE(record, nullptr);
    D3D9ShadowMapSurfaces* s = D3D9Gfx_ShadowMapSurfacesOf(record);
    IDirect3DDevice9* device = D3D9ApiGlobalsGet().device;
    ASSERT_EQ(
        D3D9Api_CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &s->texture, nullptr),
        S_OK);
    ASSERT_EQ(s->texture->GetSurfaceLevel(0, &s->surface), S_OK);
    ASSERT_EQ(device->CreateDepthStencilSurface(16, 16, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, FALSE, &s->depth, nullptr),
              S_OK);
    IDirect3DTexture9* texture = s->texture;
    texture->AddRef();
    D3D9BlendInfo info{-1, -1, -1, -1, -1, 0, -1, -1, -1, -1, -1, -1, 10, {}};
    for (D3D9TextureStageInfo& stage : info.stages) stage = kD3D9StageLeftAlone;
    info.stages[9].texture = texture;
    ASSERT_EQ(D3D9Gfx_StateBlendInfoSet(info, 1, 0, 0), 0);
    IDirect3DBaseTexture9* bound = nullptr;
    ASSERT_EQ(device->GetTexture(9, &bound), S_OK);
    EXPECT_EQ(bound, static_cast<IDirect3DBaseTexture9*>(texture));
    if (bound) bound->Release();

    ASSERT_EQ(D3D9Gfx_DeviceObjectsRelease(), 0);
    EXPECT_EQ(s->texture, nullptr);
    EXPECT_EQ(s->surface, nullptr);
    EXPECT_EQ(s->depth, nullptr);
    EXPECT_EQ(D3D9DeviceStateGet().blend.stages[9].texture, nullptr);
    ASSERT_EQ(device->GetTexture(9, &bound), S_OK);
    EXPECT_EQ(bound, nullptr);
    if (bound) bound->Release();
    EXPECT_EQ(texture->Release(), 0u) << "the last reference was the test's";
    ASSERT_EQ(HandleDelete(handle, 0, 0), 0);
    if (ownTable) HandleManageTerm(kHandleTypeShadowMap);
}

}  // namespace d3d9_restore_test
#endif
