#ifdef _WIN32
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mxlib/core/handle.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/shader_handle.h"
#include "mxlib/graphics/shadow_map.h"
#include "mxlib/graphics/transform_state.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_fixture.h"
// The back end's own headers follow the fixture's.
#include "mxlib/graphics/d3d9/d3d9_prepare.h"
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

// A shadow map's objects come in the kinds its bit depth and float flag ask for, are made once,
// and are made again, in the same kinds, when a lost device is rebuilt under the same handle.
TEST_F(D3D9RestoreTest, ShadowMapsAreMadeInTheirKindsAndAgainWithTheDevice) {
    const bool ownTable = !g_HandleManageArray[kHandleTypeShadowMap].initialised;
    if (ownTable) {
        ASSERT_EQ(HandleManageInit(kHandleTypeShadowMap, sizeof(SHADOWMAP_RECORD), 16, ShadowMapHandleInitCallback,
                                   ShadowMapHandleTerminateCallback, nullptr, "ShadowMap"),
                  0);
    }
    struct Case {
        int bitDepth, floatFlag, colourIndex, depthIndex;
    };
    const Case cases[] = {{16, 0, 42, 0}, {16, 1, 43, 0}, {32, 0, 44, 2}, {32, 1, 44, 2}, {24, 0, 44, 2}};
    std::vector<HANDLE_ID> handles;
    for (const Case& c : cases) {
        const HANDLE_ID handle = HandleAdd(kHandleTypeShadowMap, 0, -1);
        ASSERT_GE(handle, 0);
        SHADOWMAP_RECORD* r = ShadowMapRecordGet(handle, 0);
        r->bitDepth = c.bitDepth, r->floatFlag = c.floatFlag;
        r->width = 32, r->height = 16;
        handles.push_back(handle);
    }
    // Each map holds a render-target texture of its colour kind at its size, the texture's level 0,
    // and a depth surface of its depth kind.
    const auto check = [&](const char* when) {
        const D3D9GfxState& g = D3D9GfxStateGet();
        for (size_t i = 0; i < handles.size(); ++i) {
            const Case& c = cases[i];
            SHADOWMAP_RECORD* r = ShadowMapRecordGet(handles[i], 0);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->colorFormatIndex, c.colourIndex) << when << " " << i;
            EXPECT_EQ(r->depthFormatIndex, c.depthIndex) << when << " " << i;
            const D3D9ShadowMapSurfaces* s = D3D9Gfx_ShadowMapSurfacesOf(r);
            ASSERT_NE(s->texture, nullptr) << when << " " << i << "\n" << folder_.ReadLog();
            ASSERT_NE(s->depth, nullptr) << when << " " << i;
            D3DSURFACE_DESC desc{};
            ASSERT_EQ(s->texture->GetLevelDesc(0, &desc), S_OK);
            EXPECT_EQ(desc.Format, g.textureFormats[c.colourIndex]) << when << " " << i;
            EXPECT_EQ(desc.Usage, DWORD(D3DUSAGE_RENDERTARGET)) << when << " " << i;
            EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT) << when << " " << i;
            EXPECT_EQ(int(desc.Width) * 100 + int(desc.Height), 3216) << when << " " << i;
            IDirect3DSurface9* level = nullptr;
            ASSERT_EQ(s->texture->GetSurfaceLevel(0, &level), S_OK);
            EXPECT_EQ(level, s->surface) << when << " " << i;
            level->Release();
            ASSERT_EQ(s->depth->GetDesc(&desc), S_OK);
            EXPECT_EQ(desc.Format, g.depthFormats[c.depthIndex]) << when << " " << i;
            EXPECT_EQ(int(desc.Width) * 100 + int(desc.Height), 3216) << when << " " << i;
        }
    };
    for (const HANDLE_ID handle : handles) ASSERT_EQ(D3D9Gfx_ShadowMapCreate(ShadowMapRecordGet(handle, 0), 0), 0);
    check("made");
    // A second call finds everything made and makes nothing.
    const D3D9ShadowMapSurfaces kept = *D3D9Gfx_ShadowMapSurfacesOf(ShadowMapRecordGet(handles[0], 0));
    TestSupport::D3D9Calls().calls.clear();
    EXPECT_EQ(D3D9Gfx_ShadowMapCreate(ShadowMapRecordGet(handles[0], 0), 0), 0);
    EXPECT_EQ(TestSupport::D3D9Calls().calls, std::vector<std::string>{});
    EXPECT_EQ(std::memcmp(&kept, D3D9Gfx_ShadowMapSurfacesOf(ShadowMapRecordGet(handles[0], 0)), sizeof(kept)), 0);

    ASSERT_EQ(D3D9Gfx_GraphSystemRestore(0, 0, 0, 0, 0), 0);
    check("after the rebuild");

    // A map given to the user's shaders as a texture is bound to that stage for a shader draw.
    ASSERT_EQ(ShaderTextureBind(2, handles[2]), 0);
    D3D9Gfx_ShaderDrawPrepare(0, -1, 1, 1);
    ASSERT_EQ(ShaderTextureBind(2, -1), 0);
    IDirect3DBaseTexture9* bound = nullptr;
    ASSERT_EQ(D3D9ApiGlobalsGet().device->GetTexture(2, &bound), S_OK);
    EXPECT_EQ(bound, static_cast<IDirect3DBaseTexture9*>(
                         D3D9Gfx_ShadowMapSurfacesOf(ShadowMapRecordGet(handles[2], 0))->texture));
    if (bound) bound->Release();

    // A refused texture is logged; the depth surface made before it stays, and the next call makes
    // only what is missing.
    SHADOWMAP_RECORD* first = ShadowMapRecordGet(handles[0], 0);
    ASSERT_EQ(D3D9Gfx_ShadowMapRelease(first), 0);
    TestSupport::D3D9Calls().failures["CreateTexture"] = 1;
    EXPECT_EQ(D3D9Gfx_ShadowMapCreate(first, 0), -1);
    EXPECT_NE(folder_.ReadLog().find("シャドウマップ用テクスチャの作成に失敗しました"), std::string::npos);
    IDirect3DSurface9* depth = D3D9Gfx_ShadowMapSurfacesOf(first)->depth;
    EXPECT_NE(depth, nullptr);
    EXPECT_EQ(D3D9Gfx_ShadowMapSurfacesOf(first)->texture, nullptr);
    TestSupport::D3D9Calls().calls.clear();
    EXPECT_EQ(D3D9Gfx_ShadowMapCreate(first, 0), 0);
    EXPECT_EQ(TestSupport::D3D9Calls().Count("CreateDepthStencilSurface"), 0);
    EXPECT_EQ(D3D9Gfx_ShadowMapSurfacesOf(first)->depth, depth);
    check("made again");
    // A colour kind the device offers nothing for is refused before anything is made; a map not
    // set up yet has nothing to make.
    ASSERT_EQ(D3D9Gfx_ShadowMapRelease(first), 0);
    D3D9GfxStateGet().textureFormats[42] = D3DFMT_UNKNOWN;
    EXPECT_EQ(D3D9Gfx_ShadowMapCreate(first, 0), -1);
    EXPECT_NE(folder_.ReadLog().find(
                  "シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした"),
              std::string::npos);
    EXPECT_EQ(D3D9Gfx_ShadowMapSurfacesOf(first)->depth, nullptr);
    SHADOWMAP_RECORD* second = ShadowMapRecordGet(handles[1], 0);
    ASSERT_EQ(D3D9Gfx_ShadowMapRelease(second), 0);
    second->width = second->height = -1;
    EXPECT_EQ(D3D9Gfx_ShadowMapCreate(second, 0), 0);
    EXPECT_EQ(D3D9Gfx_ShadowMapSurfacesOf(second)->depth, nullptr);
    EXPECT_EQ(D3D9Gfx_ShadowMapSurfacesOf(second)->texture, nullptr);

    // The back end is not the front end's here: the objects go by hand before the handles.
    for (const HANDLE_ID handle : handles) {
        D3D9Gfx_ShadowMapRelease(ShadowMapRecordGet(handle, 0));
        EXPECT_EQ(HandleDelete(handle, 0, 0), 0);
    }
    if (ownTable) HandleManageTerm(kHandleTypeShadowMap);
}

}  // namespace d3d9_restore_test
#endif
