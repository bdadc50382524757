/*
 * Tests shader, vertex-buffer and shadow-map handles against a fake D3D11 back end whose callbacks
 * report through file-level counters. Before each test the fixture installs that back end, selects
 * the D3D11 API and marks shaders usable; TearDown undoes this so no later test sees a device. The
 * tests create handles, put them into the shared shader bind state or the shadow-map use slots,
 * and check that deleting a handle clears whatever slot held it.
 */
#include "mxlib/graphics/shader_handle.h"

#include "graphics_fixture.h"
#include "mxlib/core/memory.h"
#include "mxlib/graphics/buffer_handle.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/shadow_map.h"

namespace MxLib {

namespace {

// The back-end lambdas capture nothing, so they can only report through these globals, which SetUp
// zeroes before each test.
int g_uploads = 0;
int g_releases = 0;

// A back end with a device and programmable shaders that takes any code but a null one.
class ShaderHandleTest : public GfxTest::GraphicsFixture {
protected:
    void SetUp() override {
        Start(64, 48, 32);
        g_uploads = g_releases = 0;
        backend.DeviceExists = [] { return 1; };
        // Only null code is rejected; on success the requested kind is written into the handle's
        // record, which the first test reads back.
        backend.UserShaderCreate = [](int shader, int kind, const void* code, int, int, int) {
            if (!code) return -1;
            ShaderRecordGet(shader, 1)->kind = kind;
            return 0;
        };
        backend.UserShaderRelease = [](void*) {
            ++g_releases;
            return 0;
        };
        backend.VertexBufferUpload = [](void*, int, const void*, int) {
            ++g_uploads;
            return 0;
        };
        // Creation needs all three settings here, the back end, the API type and shadersUsable;
        // the first test clears shadersUsable and then switches to software to show each one
        // matters.
        GfxBackendSet(kGraphicsApiD3D11, &backend);
        GraphicsApiType = kGraphicsApiD3D11;
        GraphicsStateGet().shadersUsable = 1;
    }
    void TearDown() override {
        // The API type and back end go back before the base fixture tears down, so these callbacks
        // cannot leak into other tests.
        GraphicsApiType = kGraphicsApiSoftware;
        GfxBackendSet(kGraphicsApiD3D11, nullptr);
        GfxTest::GraphicsFixture::TearDown();
    }
    GFX_BACKEND backend;
    // The fake back end never reads these bytes; only a non-null pointer matters to it.
    const char code[4] = {1, 2, 3, 4};
};

TEST_F(ShaderHandleTest, CreationNeedsADeviceWithShaders) {
    const HANDLE_ID pixel = PixelShaderCreate(code, 4);
    ASSERT_GE(pixel, 0);
    const SHADER_RECORD* r = ShaderRecordGet(pixel, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, kShaderKindPixel);
    EXPECT_EQ(r->platform, static_cast<const void*>(r->platformArea));
    // Bad code: the handle the failed creation took is gone again.
    const int count = g_HandleManageArray[kHandleTypeShader].count;
    // Null code reaches the fake back end, which returns -1.
    EXPECT_EQ(ShaderHandleCreate(kShaderKindVertex, nullptr, 4, 0, 0, nullptr), -1);
    EXPECT_EQ(g_HandleManageArray[kHandleTypeShader].count, count);
    GraphicsStateGet().shadersUsable = 0;
    EXPECT_EQ(PixelShaderCreate(code, 4), -1);
    // The software renderer has no device.
    GraphicsStateGet().shadersUsable = 1;
    GraphicsApiType = kGraphicsApiSoftware;
    EXPECT_EQ(PixelShaderCreate(code, 4), -1);
}

TEST_F(ShaderHandleTest, BindingChecksTheKindAndDeletionUnbinds) {
    const HANDLE_ID pixel = PixelShaderCreate(code, 4);
    const HANDLE_ID vertex = ShaderHandleCreate(kShaderKindVertex, code, 4, 0, 0, nullptr);
    ASSERT_GE(pixel, 0);
    ASSERT_GE(vertex, 0);
    SHADER_BIND_STATE& b = ShaderBindStateGet();
    ASSERT_EQ(PixelShaderBind(pixel), 0);
    EXPECT_EQ(PixelShaderBind(vertex), -1);
    EXPECT_EQ(b.pixelShader, pixel);
    EXPECT_EQ(VertexShaderBind(pixel), -1);
    ASSERT_EQ(VertexShaderBind(vertex), 0);
    EXPECT_EQ(b.vertexShader, vertex);
    // Zero and a negative id both unbind and return 0 rather than failing; each pass binds the
    // pixel shader again first so the clear can be seen.
    for (const HANDLE_ID none : {0, -5}) {
        ASSERT_EQ(PixelShaderBind(pixel), 0);
        EXPECT_EQ(PixelShaderBind(none), 0);
        EXPECT_EQ(b.pixelShader, 0);
    }
    ASSERT_EQ(PixelShaderBind(pixel), 0);
    // Deleting the bound pixel shader clears only the pixel slot and calls the release callback
    // once; the stale id can then no longer be bound.
    ASSERT_EQ(HandleDelete(pixel, 0, 0), 0);
    EXPECT_EQ(b.pixelShader, 0);
    EXPECT_EQ(b.vertexShader, vertex);
    EXPECT_EQ(g_releases, 1);
    EXPECT_EQ(PixelShaderBind(pixel), -1);
}

TEST_F(ShaderHandleTest, TextureSlotsHoldGraphs) {
    const HANDLE_ID graph = GraphCreateBlank(8, 8, 0);
    ASSERT_GE(graph, 0);
    SHADER_BIND_STATE& b = ShaderBindStateGet();
    ASSERT_EQ(ShaderTextureBind(3, graph), 0);
    EXPECT_EQ(b.textures[3], graph);
    // Slot 3 works but 16 and -1 fail; a non-live id and a shader handle are refused too, and
    // every failed bind leaves slot 4 at zero.
    EXPECT_EQ(ShaderTextureBind(16, graph), -1);
    EXPECT_EQ(ShaderTextureBind(-1, graph), -1);
    EXPECT_EQ(ShaderTextureBind(4, graph + 1), -1);
    EXPECT_EQ(ShaderTextureBind(4, PixelShaderCreate(code, 4)), -1);
    EXPECT_EQ(b.textures[4], 0);
    // A negative id empties the slot instead of failing.
    ASSERT_EQ(ShaderTextureBind(3, -1), 0);
    EXPECT_EQ(b.textures[3], 0);
}

TEST_F(ShaderHandleTest, VertexBufferWritesStayInsideTheBuffer) {
    // The record is filled by hand: 3 elements of 4 bytes give a 12-byte zeroed buffer.
    const HANDLE_ID handle = HandleAdd(kHandleTypeVertexBuffer, 0, -1);
    ASSERT_GE(handle, 0);
    auto* r = reinterpret_cast<VERTEXBUFFER_RECORD*>(HandleLookup(handle));
    EXPECT_EQ(r->platform, static_cast<void*>(r->platformArea));
    r->elementSize = 4;
    r->elementCount = 3;
    r->contents = MX_ALLOC_ZEROED(12);
    const uint32_t data[4] = {11, 22, 33, 44};
    // Start 0 plus count 3 fills exactly the 12 bytes and triggers one upload.
    ASSERT_EQ(VertexBufferWrite(0, data, 3, handle), 0);
    EXPECT_EQ(static_cast<uint32_t*>(r->contents)[2], 33u);
    EXPECT_EQ(g_uploads, 1);
    const uint32_t other[4] = {7, 7, 7, 7};
    // Start plus count beyond 3, a negative start or a negative count is refused before any copy
    // or upload: element 0 stays 11 and uploads stay at 1.
    EXPECT_EQ(VertexBufferWrite(0, other, 4, handle), -1);
    EXPECT_EQ(VertexBufferWrite(1, other, 3, handle), -1);
    EXPECT_EQ(VertexBufferWrite(-1, other, 1, handle), -1);
    EXPECT_EQ(VertexBufferWrite(0, other, -1, handle), -1);
    EXPECT_EQ(static_cast<uint32_t*>(r->contents)[0], 11u);
    EXPECT_EQ(g_uploads, 1);
    // An index-buffer write does not take a vertex buffer.
    EXPECT_EQ(IndexBufferWrite(0, data, 1, handle), -1);
    ASSERT_EQ(HandleDelete(handle, 0, 0), 0);
}

TEST_F(ShaderHandleTest, ShadowMapRecordStartsWithItsDefaults) {
    const HANDLE_ID handle = HandleAdd(kHandleTypeShadowMap, 0, -1);
    const SHADOWMAP_RECORD* r = ShadowMapRecordGet(handle, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->width, -1);
    // These checks compare for exact float equality, so the defaults must be stored as these same
    // literals.
    EXPECT_EQ(r->params[0], 0.002f);
    EXPECT_EQ(r->params[2], 0.0007f);
    EXPECT_EQ(r->lightDirection.y, -1.0f);
    // Straight down: the first axis comes from the Z axis instead of the Y axis.
    EXPECT_FLOAT_EQ(
        r->viewAxes[0].x * r->viewAxes[0].x + r->viewAxes[0].y * r->viewAxes[0].y + r->viewAxes[0].z * r->viewAxes[0].z,
        1.0f);
    // A handle of another type yields null rather than a record.
    EXPECT_EQ(ShadowMapRecordGet(HandleAdd(kHandleTypeShader, 0, -1), 0), nullptr);
    // A shadow map can be a shader texture; no draw into one is in progress.
    EXPECT_EQ(ShaderTextureBind(0, handle), 0);
    // No shadow-map draw was begun, so ending one fails.
    EXPECT_EQ(ShadowMapDrawEnd(), -1);
}

// A map in a use slot: the back end chooses its shaders again and rewrites both kinds of
// shadow constants; a deleted map leaves its slot the same way.
TEST_F(ShaderHandleTest, ShadowMapsEnterAndLeaveTheirUseSlots) {
    // The use slots are global, so the state is saved here and put back at the end.
    const SHADOWMAP_USE_STATE saved = ShadowMapUseStateGet();
    // Static so the captureless callbacks can count.
    static int refreshes, pixels, matrices;
    refreshes = pixels = matrices = 0;
    backend.ShadowMapUseRefresh = [] { return ++refreshes, 0; };
    backend.ShadowMapPixelConstantsApply = [] { ++pixels; };
    backend.ShadowMapMatrixApply = [] { ++matrices; };
    const HANDLE_ID first = HandleAdd(kHandleTypeShadowMap, 0, -1), second = HandleAdd(kHandleTypeShadowMap, 0, -1);
    // Each successful set calls all three callbacks once, while the refused slots 3 and -1 call
    // none, which gives the counts of 2.
    ASSERT_EQ(ShadowMapUseSet(0, first), 0);
    ASSERT_EQ(ShadowMapUseSet(2, second), 0);
    EXPECT_EQ(ShadowMapUseStateGet().count, 2);
    EXPECT_EQ(ShadowMapUseSet(3, first), -1);
    EXPECT_EQ(ShadowMapUseSet(-1, first), -1);
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(pixels, 2);
    EXPECT_EQ(matrices, 2);
    // Deleting a map in use empties its slot, lowers the count and runs each callback one more
    // time.
    ASSERT_EQ(HandleDelete(second, 0, 0), 0);
    EXPECT_EQ(ShadowMapUseStateGet().slots[2], 0);
    EXPECT_EQ(ShadowMapUseStateGet().slots[0], first);
    EXPECT_EQ(ShadowMapUseStateGet().count, 1);
    EXPECT_EQ(refreshes, 3);
    EXPECT_EQ(pixels, 3);
    EXPECT_EQ(matrices, 3);
    ASSERT_EQ(HandleDelete(first, 0, 0), 0);
    EXPECT_EQ(ShadowMapUseStateGet().count, 0);
    ShadowMapUseStateGet() = saved;
}

}  // namespace
}  // namespace MxLib
