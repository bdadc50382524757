// Device loss, restore and the final shut-down of the Direct3D 9 back end.
#include "mxlib/graphics/d3d9/d3d9_restore.h"

#include "mxlib/core/handle.h"
#include "mxlib/graphics/buffer_handle.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/light.h"
#include "mxlib/graphics/mask_screen.h"
#include "mxlib/graphics/shader_handle.h"
#include "mxlib/graphics/shadow_map.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "mxlib/graphics/transform_state.h"
#include "mxlib/input/input_system.h"
#include "mxlib/movie/movie.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_buffer.h"
#include "mxlib/graphics/d3d9/d3d9_device.h"
#include "mxlib/graphics/d3d9/d3d9_filter.h"
#include "mxlib/graphics/d3d9/d3d9_graph.h"
#include "mxlib/graphics/d3d9/d3d9_pool.h"
#include "mxlib/graphics/d3d9/d3d9_screen.h"
#include "mxlib/graphics/d3d9/d3d9_shader.h"
#include "mxlib/graphics/d3d9/d3d9_shadow.h"
#include "mxlib/graphics/d3d9/d3d9_state.h"
#include "mxlib/model/model.h"

namespace MxLib {

namespace {

// Every live record of a handle type, in slot order.
template <typename Record, typename Visit>
void EachRecord(int type, Visit visit) {
    HANDLE_MANAGER& m = g_HandleManageArray[type];
    if (!m.initialised) return;
    for (int i = m.lowestIndex; m.count > 0 && i <= m.highestIndex; ++i)
        if (HANDLE_HEADER* h = m.slots[i]) visit(reinterpret_cast<Record*>(h));
}

}  // namespace

int D3D9Gfx_DeviceLostCheck() {
    if (!D3D9Api_DeviceExists()) return 0;
    D3D9Gfx_SceneEnd();
    return D3D9Api_TestCooperativeLevel() == D3D_OK ? 0 : 1;
}

int D3D9Gfx_DeviceObjectsRelease() {
    // Made again on first use on the new device.
    D3D9Filter_DeviceObjectsRelease();
    EachRecord<GRAPH_RECORD>(kHandleTypeGraph, [](GRAPH_RECORD* r) {
        HandleWaitAsyncLoad(r->header.handle);
        if (!r->orig) return;
        D3D9Gfx_GraphOrigTextureRelease(r->orig);
        // The frame surface of a movie playing into the graph belongs to the device too.
        if (r->orig->movie != -1) MovieSurfaceReleaseRequest(r->orig->movie);
    });
    EachRecord<SHADOWMAP_RECORD>(kHandleTypeShadowMap, [](SHADOWMAP_RECORD* r) { D3D9Gfx_ShadowMapRelease(r); });
    for (const int type : {kHandleTypeVertexBuffer, kHandleTypeIndexBuffer})
        EachRecord<VERTEXBUFFER_RECORD>(type, [](VERTEXBUFFER_RECORD* r) { D3D9Gfx_BufferObjectRelease(r->platform); });
    EachRecord<SHADER_RECORD>(kHandleTypeShader, [](SHADER_RECORD* r) { D3D9Gfx_UserShaderRelease(r->platform); });
    D3D9Gfx_SysMemPoolObjectsRelease();
    return 0;
}

int D3D9Gfx_DeviceObjectsCreate() {
    D3D9Gfx_SysMemPoolObjectsCreate();
    EachRecord<GRAPH_RECORD>(kHandleTypeGraph, [](GRAPH_RECORD* r) {
        if (r->orig) D3D9Gfx_GraphOrigTextureCreate(r->orig, 0);
    });
    EachRecord<SHADOWMAP_RECORD>(kHandleTypeShadowMap, [](SHADOWMAP_RECORD* r) { D3D9Gfx_ShadowMapCreate(r, 0); });
    // Buffers come back with what their handles keep, where the device runs vertex shaders.
    const D3D9GfxState& g = D3D9GfxStateGet();
    if (g.mixedVertexProcessing || g.vertexShader20)
        for (const int type : {kHandleTypeVertexBuffer, kHandleTypeIndexBuffer})
            EachRecord<VERTEXBUFFER_RECORD>(type, [type](VERTEXBUFFER_RECORD* r) {
                const int index = type == kHandleTypeIndexBuffer ? 1 : 0;
                if (!index && r->type != 0 && r->type != 1) return;
                D3D9Gfx_BufferObjectCreate(r, index, 0);
            });
    // A shader is made again from the code it keeps.
    EachRecord<SHADER_RECORD>(kHandleTypeShader, [](SHADER_RECORD* r) {
        D3D9ShaderObject* object = D3D9Gfx_ShaderObjectOf(r->platform);
        if (!r->codeCopy || !object || object->shader) return;
        const auto* tokens = static_cast<const DWORD*>(r->codeCopy);
        if (r->kind == kShaderKindPixel) {
            IDirect3DPixelShader9* pixel = nullptr;
            if (SUCCEEDED(D3D9Api_CreatePixelShader(tokens, &pixel))) object->shader = pixel;
        } else if (r->kind == kShaderKindVertex) {
            IDirect3DVertexShader9* vertex = nullptr;
            if (SUCCEEDED(D3D9Api_CreateVertexShader(tokens, &vertex))) object->shader = vertex;
        }
    });
    return 0;
}

int D3D9Gfx_GraphSystemTeardown() {
    MaskScreenRelease();
    D3D9Gfx_DeviceObjectsRelease();
    return D3D9Gfx_Shutdown();
}

int D3D9Gfx_GraphSystemRestore(int changeSize, int width, int height, int colorBits, int refreshRate) {
    D3D9Gfx_GraphSystemTeardown();
    GRAPHICS_STATE& gs = GraphicsStateGet();
    if (changeSize) {
        MainScreenSizeSet(width, height);
        gs.refreshRate = refreshRate;
        gs.colorBits = colorBits;
        MemImgDefaultColorTypeSet(colorBits == 32 ? 1 : 0);
    } else {
        // A lost device lost its input devices' window bindings with it.
        InputSystemTerm();
        InputSystemInit();
    }
    gs.fullScreenMode = gs.fullScreenModeRequested;
    D3D9Gfx_Startup();
    D3D9Gfx_DeviceObjectsCreate();
    // A lost device keeps the game's draw area and matrices.
    const MX_RECT area = DrawSettingsGet().drawArea;
    const TRANSFORM_STATE& t = TransformStateGet();
    const MAT4D view = t.view, projection = t.projection, viewport = t.viewport;
    DRAW_SETTINGS& settings = DrawSettingsGet();
    GRAPH_RECORD* screen = settings.drawScreen > 0 ? GraphRecordGet(settings.drawScreen, 0) : nullptr;
    D3D9Gfx_DrawScreenSet(settings.surfaceIndex[0], screen, nullptr, ShadowMapDrawingRecordGet());
    D3D9Gfx_DrawAreaApply();
    // The states the cache does not hold, as the first start-up gave them to its device; then
    // everything the cache holds (fog, ambient colour, texture transforms, matrices, lights) goes
    // to the new device as the game left it.
    D3D9Gfx_DeviceDefaultsSend();
    D3D9Gfx_StateBlendMirrorReset();
    D3D9Gfx_DrawStateRestore();
    // The new textures hold nothing: the graphs load again and the fonts are made again with
    // empty glyph caches.
    GraphDeviceLostDeleteRun();
    GraphsRestore();
    D3D9Gfx_StateReapplyAll();
    // Over the draw screen and the states just sent: the mask screen takes its place again while
    // masking is in use.
    MaskScreenRestore();
    MV1_BaseBuffersCreateAll(0);
    // The front end sends its lights again in its own order before the next lit draw.
    LightStateGet().resendAll = 1;
    if (!changeSize) {
        DrawAreaSet(area.left, area.top, area.right, area.bottom);
        const MAT4D world = TransformStateGet().world;
        WorldMatrixSet(&world);
        ViewMatrixSet(&view);
        ProjectionMatrixSet(&projection);
        ViewportMatrixSet(&viewport);
    }
    // The shadow-map constants follow the matrices and slots as they are now.
    D3D9Gfx_ShadowMapMatrixApply();
    D3D9Gfx_ShadowMapPixelConstantsApply();
    for (int slot = 1; slot < gs.renderTargetCount && slot < 8; ++slot)
        if (settings.renderTargets[slot - 1] > 0)
            D3D9Gfx_ShaderRenderTargetSet(slot, settings.renderTargets[slot - 1], settings.surfaceIndex[slot]);
    return 0;
}

int D3D9Gfx_PlatformShutdown() {
    D3D9Filter_Release();
    GfxFilterBackendSet(kGraphicsApiD3D9, nullptr);
    D3D9Gfx_SysMemPoolsClear();
    D3D9Gfx_Shutdown();
    D3D9Gfx_ShaderArchiveClose();
    return 0;
}

}  // namespace MxLib
