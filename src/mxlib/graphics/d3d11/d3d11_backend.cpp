// The Direct3D 11 back end's table of platform bodies.
#include "mxlib/graphics/d3d11/d3d11_backend.h"

#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/mask_screen.h"
#include "mxlib/model/model_backend.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_batch.h"
#include "mxlib/graphics/d3d11/d3d11_buffer.h"
#include "mxlib/graphics/d3d11/d3d11_constants.h"
#include "mxlib/graphics/d3d11/d3d11_device.h"
#include "mxlib/graphics/d3d11/d3d11_draw.h"
#include "mxlib/graphics/d3d11/d3d11_filter.h"
#include "mxlib/graphics/d3d11/d3d11_light.h"
#include "mxlib/graphics/d3d11/d3d11_mask.h"
#include "mxlib/graphics/d3d11/d3d11_model_draw.h"
#include "mxlib/graphics/d3d11/d3d11_output.h"
#include "mxlib/graphics/d3d11/d3d11_prepare.h"
#include "mxlib/graphics/d3d11/d3d11_shadow.h"
#include "mxlib/graphics/d3d11/d3d11_shape.h"
#include "mxlib/graphics/d3d11/d3d11_state.h"
#include "mxlib/graphics/d3d11/d3d11_target.h"
#include "mxlib/graphics/d3d11/d3d11_texture.h"
#include "mxlib/graphics/d3d11/d3d11_user_shader.h"

namespace MxLib {

namespace {

// Fills a GFX_BACKEND. Most slots take a D3D11Gfx_ or D3D11Api_ function directly. Where the front
// end's signature differs, a lambda with no captures adapts it by dropping unused arguments,
// turning a pointer into a flag, or copying a rectangle into a RECT.
GFX_BACKEND Build() {
    GFX_BACKEND b;
    b.PlatformStartup = &D3D11Gfx_PlatformStartup;
    b.PlatformShutdown = &D3D11Gfx_PlatformShutdown;
    b.GraphSystemRestore = &D3D11Gfx_GraphSystemRestore;
    // The lambda discards whatever D3D11Gfx_GraphSystemTeardown returns, so this slot's body has
    // no result.
    b.GraphSystemTeardown = [] { D3D11Gfx_GraphSystemTeardown(); };
    b.FramePresent = &D3D11Gfx_FramePresent;
    b.FullscreenStateSet = &D3D11Gfx_FullscreenStateSet;
    b.DeviceExists = &D3D11Api_DeviceExists;
    b.DeviceStateInit = [] {
        // Width and height start at 0, so if MainScreenSizeGet writes neither, the state is set up
        // for a 0 by 0 screen.
        int width = 0, height = 0;
        // The screen size is read each time the device state is initialised rather than once when
        // the table is built, so a changed size is picked up on the next init.
        MainScreenSizeGet(&width, &height);
        const int result = D3D11Gfx_StateInit(width, height);
        // The device's colour order is known now; a restored device keeps the draw colour.
        D3D11Gfx_DiffuseColorRefresh();
        // The init result is returned; the colour refresh adds nothing to it.
        return result;
    };
    b.StartupFinish = &D3D11Gfx_StartupFinish;
    b.DrawScreenSetFinish = &D3D11Gfx_DrawScreenSetFinish;
    b.SubBackBufferPrepare = &D3D11Gfx_SubBackBufferPrepare;
    // The rectangle is ignored because the D3D11 clear takes no area.
    b.DrawScreenClear = [](const MX_RECT*) { return D3D11Gfx_DrawScreenClear(); };
    b.DeviceStateRefresh = &D3D11Gfx_DrawSettingsReapply;
    b.DiffuseColorRefresh = &D3D11Gfx_DiffuseColorRefresh;
    b.ShaderModelGet = &D3D11Gfx_ShaderModelGet;
    // The creation context only decides a flag, true when non-null and false when null; its
    // contents are not passed on.
    b.GraphOrigTextureCreate = [](GRAPH_ORIG* orig, void* creation) {
        return D3D11Gfx_GraphOrigTextureCreate(orig, creation != nullptr);
    };
    b.GraphOrigTextureRelease = &D3D11Gfx_GraphOrigTextureRelease;
    b.ImageToGraphBlt = [](const MX_RECT* source, int destX, int destY, int graph, const BASEIMAGE* image,
                           const BASEIMAGE* alphaImage, int convertOption, int transparent, int wholeOrig,
                           void* asyncContext) {
        // asyncContext is treated the same way: only whether it is null reaches the blit.
        return D3D11Gfx_ImageToGraphBlt(source, destX, destY, graph, image, alphaImage, convertOption, transparent,
                                        wholeOrig, asyncContext != nullptr);
    };
    b.GraphFill = &D3D11Gfx_GraphFill;
    b.CompressedImageConvertCheck = [](GRAPH_ORIG* orig, int kind, int* convert, int alphaKind, int* alphaConvert) {
        return D3D11Gfx_ImageConvertNeedCheck(orig, kind, convert, alphaKind, alphaConvert);
    };
    b.DrawScreenPixelGet = &D3D11Gfx_DrawScreenPixelGet;
    // The sixth int is unused.
    b.DrawScreenLock = [](const MX_RECT* rect, BASEIMAGE* image, int screen, int face, int level, int, int piece) {
        // MX_RECT is copied field by field into a Windows RECT for the D3D11 body.
        const RECT area{rect->left, rect->top, rect->right, rect->bottom};
        // A negative screen means no graph record: screen -1 gives nullptr, while screen 3 looks
        // up GraphRecordGet(3, 0).
        const GRAPH_RECORD* graph = screen >= 0 ? GraphRecordGet(screen, 0) : nullptr;
        return D3D11Gfx_DrawScreenLock(&area, image, graph, face, level, piece);
    };
    b.DrawScreenUnlock = &D3D11Gfx_DrawScreenUnlock;
    b.DrawScreenSet = &D3D11Gfx_DrawScreenSet;
    b.ShaderRenderTargetSet = &D3D11Gfx_ShaderRenderTargetSet;
    b.DrawModeSet = &D3D11Gfx_DrawModeSet;
    b.BlendGraphSet = &D3D11Gfx_DrawBlendGraphSet;
    b.DepthBufferSelect = &D3D11Gfx_DepthBufferSelect;
    b.DrawTargetAlphaUpdate = &D3D11Gfx_DrawTargetAlphaUpdate;
    b.ProjectionMatrixApply = &D3D11Gfx_ProjectionMatrixApply;
    // The front end passes the source's size too, which the copy does not read.
    b.DrawScreenToGraphCopy = [](GRAPH_RECORD* dest, GRAPH_RECORD* source, int screen, int face, int level, int, int,
                                 int x1, int y1, int x2, int y2, int destX, int destY) {
        return D3D11Gfx_DrawScreenToGraphCopy(dest, source, screen, face, level, x1, y1, x2, y2, destX, destY);
    };
    b.DrawAreaApply = &D3D11Gfx_DrawAreaApply;
    b.DrawAddColorApply = &D3D11Gfx_DrawAddColorApply;
    // The front end's async flag reaches the flush as its second argument; the first is fixed at
    // -1 for every flush through this slot.
    b.VertexBatchFlush = [](int async) { return D3D11Gfx_VertexBatchFlush(-1, async); };
    b.FogEnableSet = &D3D11Gfx_FogEnableSet;
    b.FogEnableRefresh = &D3D11Gfx_FogEnableRefresh;
    b.FogVertexModeSet = &D3D11Gfx_FogVertexModeSet;
    b.FogColorSet = &D3D11Gfx_FogColorSet;
    b.FogStartEndSet = &D3D11Gfx_FogStartEndSet;
    b.LightingSet = &D3D11Gfx_StateLightingSet;
    b.LightEnableSet = &D3D11Gfx_LightEnableSet;
    b.LightSet = &D3D11Gfx_LightSet;
    b.ShadowMapRelease = &D3D11Gfx_ShadowMapRelease;
    b.ShadowMapPixelConstantsApply = &D3D11Gfx_ShadowMapPixelConstantsApply;
    b.ShadowMapMatrixApply = &D3D11Gfx_ShadowMapMatrixApply;
    b.ShadowMapUseRefresh = &D3D11Gfx_ShadowMapUseRefresh;
    b.WorldMatrixSet = &D3D11Gfx_WorldMatrixSet;
    b.StateWorldMatrixSet = &D3D11Gfx_StateWorldMatrixSet;
    b.ViewMatrixSet = &D3D11Gfx_ViewMatrixSet;
    b.StateViewMatrixSet = &D3D11Gfx_StateViewMatrixSet;
    // Every sampler slot alike: the front end's stage argument names none on this back end.
    b.TextureTransformSet = [](int use, const MAT4F* matrix, int) { return D3D11Gfx_TextureTransformSet(use, matrix); };
    b.TextureAddressUVSet = &D3D11Gfx_TextureAddressUVSet;
    // Vertex and index uploads share D3D11Gfx_BufferUpload, so that one body must handle either
    // kind of buffer through the same arguments.
    b.VertexBufferUpload = &D3D11Gfx_BufferUpload;
    b.IndexBufferUpload = &D3D11Gfx_BufferUpload;
    b.BufferObjectRelease = &D3D11Gfx_BufferObjectRelease;
    b.ShaderConstantBufferRelease = &D3D11Gfx_ShaderConstantBufferRelease;
    b.LineDraw = &D3D11Gfx_LineDraw;
    b.LineBoxDraw = &D3D11Gfx_LineBoxDraw;
    b.FillBoxDraw = &D3D11Gfx_FillBoxDraw;
    b.TriangleDraw = &D3D11Gfx_TriangleDraw;
    b.QuadrangleDrawF = &D3D11Gfx_QuadrangleDrawF;
    b.CircleDraw = &D3D11Gfx_CircleDraw;
    b.OvalDraw = &D3D11Gfx_OvalDraw;
    b.CircleThickDraw = &D3D11Gfx_CircleThickDraw;
    b.OvalThickDraw = &D3D11Gfx_OvalThickDraw;
    b.GraphDraw = &D3D11Gfx_GraphDraw;
    b.GraphExtendDraw = &D3D11Gfx_GraphExtendDraw;
    b.GraphModifyDrawF = &D3D11Gfx_GraphModifyDrawF;
    b.GraphRotateDraw = &D3D11Gfx_GraphRotateDraw;
    // The front end's last int is dropped; the other eleven values pass through in order.
    b.GraphRotateFastDraw = [](int x, int y, float fx, float fy, float scale, float angle, GRAPH_RECORD* graph,
                               GRAPH_RECORD* blend, int trans, int turnX, int turnY, int) {
        return D3D11Gfx_GraphRotateFastDraw(x, y, fx, fy, scale, angle, graph, blend, trans, turnX, turnY);
    };
    // The front end passes the blend graph's record as the third value.
    b.QuadrangleGraphDrawF = [](const void* quadrangles, GRAPH_RECORD* graph, const void* blend) {
        // The quadrangle list arrives untyped and is read as a GRAPH_QUAD_LIST. The blend
        // pointer's const is removed because the draw takes a mutable GRAPH_RECORD.
        return D3D11Gfx_QuadrangleGraphDrawF(static_cast<const GRAPH_QUAD_LIST*>(quadrangles), graph,
                                             static_cast<GRAPH_RECORD*>(const_cast<void*>(blend)));
    };
    // The front end passes the extra flag, two values no draw reads, and the piece index.
    b.UserPrimitive2DDraw = [](const void* vertices, int count, int primitive, GRAPH_RECORD* graph, int trans,
                               int extraFlag, int, int, int pieceIndex) {
        // const is likewise removed from the vertices for the draw's void* parameter; count,
        // primitive, graph and trans pass through unchanged.
        return D3D11Gfx_UserPrimitive2DDraw(const_cast<void*>(vertices), count, primitive, graph, trans, extraFlag,
                                            pieceIndex);
    };
    b.UserShaderCreate = &D3D11Gfx_UserShaderCreate;
    b.UserShaderRelease = &D3D11Gfx_UserShaderRelease;
    return b;
}

}  // namespace

// A function-local static, so Build runs on the first call only; C++11 makes that first
// initialisation thread-safe. Every call returns the same object, so the address given to
// GfxBackendSet stays valid for the rest of the program.
const GFX_BACKEND& D3D11Gfx_BackendGet() {
    static const GFX_BACKEND backend = Build();
    return backend;
}

// Registers the D3D11 tables under kGraphicsApiD3D11 with each front-end layer: drawing, mask,
// filter and model. Each table comes from its own getter.
void D3D11Gfx_BackendRegister() {
    GfxBackendSet(kGraphicsApiD3D11, &D3D11Gfx_BackendGet());
    GfxMaskBackendSet(kGraphicsApiD3D11, &D3D11Mask_BackendGet());
    GfxFilterBackendSet(kGraphicsApiD3D11, &D3D11Filter_BackendGet());
    MV1_BackEndSet(kGraphicsApiD3D11, &MV1_D3D11_BackEndGet());
}

}  // namespace MxLib
