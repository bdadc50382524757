// The Direct3D 9 back end's table of platform bodies.
#include "mxlib/graphics/d3d9/d3d9_backend.h"

#include <cstring>

#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/light.h"
#include "mxlib/graphics/mask_screen.h"
#include "mxlib/model/model_backend.h"
#include "mxlib/movie/movie.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_buffer.h"
#include "mxlib/graphics/d3d9/d3d9_device.h"
#include "mxlib/graphics/d3d9/d3d9_draw.h"
#include "mxlib/graphics/d3d9/d3d9_graph.h"
#include "mxlib/graphics/d3d9/d3d9_mask.h"
#include "mxlib/graphics/d3d9/d3d9_model_draw.h"
#include "mxlib/graphics/d3d9/d3d9_pool.h"
#include "mxlib/graphics/d3d9/d3d9_prepare.h"
#include "mxlib/graphics/d3d9/d3d9_restore.h"
#include "mxlib/graphics/d3d9/d3d9_screen.h"
#include "mxlib/graphics/d3d9/d3d9_shader.h"
#include "mxlib/graphics/d3d9/d3d9_shadow.h"
#include "mxlib/graphics/d3d9/d3d9_shape.h"
#include "mxlib/graphics/d3d9/d3d9_state.h"
#include "mxlib/graphics/d3d9/d3d9_vsync.h"

namespace MxLib {

namespace {

// Copies 64 bytes (16 floats) from `m->m` into a D3DMATRIX, so the front end's matrix must hold
// its elements in the same row order as the device's.
D3DMATRIX MatrixOf(const MAT4F* m) {
    D3DMATRIX d;
    std::memcpy(&d, m->m, sizeof(d));
    return d;
}

// The front end's light record has the device's layout.
static_assert(sizeof(LIGHT_PARAMS) == sizeof(D3DLIGHT9), "a light as the device takes it");
// The size check above only guards the byte count; fields must also match in order, because the
// whole record is copied byte for byte.
D3DLIGHT9 LightOf(const LIGHT_PARAMS* light) {
    D3DLIGHT9 d;
    std::memcpy(&d, light, sizeof(d));
    return d;
}

// Fills each slot of the back-end table exactly once. Captureless lambdas convert to plain
// function pointers and adapt slots whose front-end signature differs from the body, by dropping
// unused arguments, turning pointers into flags or converting matrices and lights. Only
// D3D9Gfx_BackendGet calls it, once.
GFX_BACKEND Build() {
    GFX_BACKEND b;
    b.PlatformStartup = &D3D9Gfx_PlatformStartup;
    b.PlatformShutdown = &D3D9Gfx_PlatformShutdown;
    b.FramePresent = &D3D9Gfx_FramePresent;
    b.DeviceExists = &D3D9Api_DeviceExists;
    b.DeviceStateInit = &D3D9Gfx_DeviceStateInit;
    b.DeviceStateRefresh = &D3D9Gfx_DeviceStateRefresh;
    b.StartupFinish = &D3D9Gfx_PixelOffsetCalibrate;
    b.DrawScreenSetFinish = &D3D9Gfx_DrawScreenSetFinish;
    b.DialogBoxModeSet = &D3D9Gfx_DialogBoxModeSet;
    b.UseDirect3D9ExSet = &D3D9Gfx_UseDirect3D9ExSet;
    b.SysMemTexturePoolTrim = [] { D3D9Gfx_SysMemTexturePoolTrim(); };
    b.SysMemSurfacePoolTrim = [] { D3D9Gfx_SysMemSurfacePoolTrim(); };
    b.SysMemPoolsClear = &D3D9Gfx_SysMemPoolsClear;
    b.ShaderModelGet = &D3D9Gfx_ShaderModelGet;
    b.SubBackBufferPrepare = &D3D9Gfx_SubBackBufferPrepare;
    // A lost device is rebuilt through the front end, which first lets pending loads finish.
    b.DeviceLostCheck = [] {
        if (D3D9Gfx_DeviceLostCheck()) Gfx_GraphSystemRestore(0, 0, 0, 0, 0);
    };
    b.GraphSystemTeardown = [] { D3D9Gfx_GraphSystemTeardown(); };
    b.GraphSystemRestore = &D3D9Gfx_GraphSystemRestore;
    b.UserShaderCreate = &D3D9Gfx_UserShaderCreate;
    b.UserShaderRelease = &D3D9Gfx_UserShaderRelease;
    // The three colour values the slot carries are dropped, because the body takes no arguments.
    b.DrawAddColorApply = [](int, int, int) { return D3D9Gfx_DrawAddColorApply(); };
    b.DrawModeSet = &D3D9Gfx_StateDrawModeSet;
    b.DrawTargetAlphaUpdate = &D3D9Gfx_DrawTargetAlphaUpdate;
    // The slot carries one value; the body's second argument is always fixed at -1 here.
    b.MaxAnisotropySet = [](int value) { return D3D9Gfx_StateMaxAnisotropySet(value, -1); };
    b.LightingSet = &D3D9Gfx_StateLightingSet;
    b.LightEnableSet = &D3D9Gfx_StateLightEnableSet;
    // The front end's light is turned into a D3DLIGHT9 by LightOf before it reaches the device
    // state.
    b.LightSet = [](int index, const LIGHT_PARAMS* light) { return D3D9Gfx_StateLightSet(index, LightOf(light)); };
    b.FogEnableSet = &D3D9Gfx_StateFogEnableSet;
    b.FogEnableRefresh = [] {
        // Only touches the device when the setting and the device's cached state differ, for
        // example setting 1 with device 0 calls StateFogEnableSet(1), while 1 with 1 returns 0
        // without a device call.
        const int fog = DrawSettingsGet().fogEnable;
        return fog != D3D9DeviceStateGet().fogEnable ? D3D9Gfx_StateFogEnableSet(fog) : 0;
    };
    b.FogColorSet = &D3D9Gfx_StateFogColorSet;
    b.FogVertexModeSet = &D3D9Gfx_StateFogVertexModeSet;
    b.FogStartEndSet = &D3D9Gfx_StateFogStartEndSet;
    // Sets U and then V on the same sampler; both results are ignored, so this slot always returns
    // 0.
    b.TextureAddressUVSet = [](int modeU, int modeV, int sampler) {
        D3D9Gfx_StateTextureAddressUSet(modeU, sampler);
        D3D9Gfx_StateTextureAddressVSet(modeV, sampler);
        return 0;
    };
    b.TextureTransformSet = [](int use, const MAT4F* matrix, int stage) {
        return D3D9Gfx_StateTextureTransformSet(use, MatrixOf(matrix), stage);
    };
    // The chained assignment gives both slots the same converting lambda, and the view matrix
    // below is set up the same way.
    b.WorldMatrixSet = b.StateWorldMatrixSet = [](const MAT4F* m) { return D3D9Gfx_StateWorldMatrixSet(MatrixOf(m)); };
    b.ViewMatrixSet = b.StateViewMatrixSet = [](const MAT4F* m) { return D3D9Gfx_StateViewMatrixSet(MatrixOf(m)); };
    b.GraphOrigTextureCreate = [](GRAPH_ORIG* orig, void* creation) {
        // Only whether a creation record was given reaches the body, as a true or false flag.
        return D3D9Gfx_GraphOrigTextureCreate(orig, creation != nullptr);
    };
    b.GraphOrigTextureRelease = &D3D9Gfx_GraphOrigTextureRelease;
    // The conversion options come from the formats alone; the transfer takes no other values.
    b.ImageToGraphBlt = [](const MX_RECT* source, int destX, int destY, int graph, const BASEIMAGE* image,
                           const BASEIMAGE* alphaImage, int, int transparent, int wholeOrig, void* asyncContext) {
        // The seventh argument is dropped, and the async context is reduced to a flag for whether
        // the transfer is posted.
        return D3D9Gfx_ImageToGraphBlt(source, destX, destY, graph, image, alphaImage, transparent, wholeOrig,
                                       asyncContext != nullptr);
    };
    b.GraphFill = [](GRAPH_RECORD* graph, int red, int green, int blue, int alpha) {
        // The body's last argument is always 0 from this slot.
        return D3D9Gfx_GraphFill(graph, red, green, blue, alpha, 0);
    };
    b.CompressedImageConvertCheck = [](GRAPH_ORIG* orig, int kind, int* convert, int alphaKind, int* alphaConvert) {
        return D3D9Gfx_DxtDecodeNeedCheck(orig, kind, convert, alphaKind, alphaConvert);
    };
    b.DrawScreenPixelGet = &D3D9Gfx_DrawScreenPixelGet;
    b.DrawScreenClear = [](const MX_RECT* rect) {
        // MX_RECT is copied field by field into a Win32 RECT; a null rect stays null, and the
        // empty RECT is then never read.
        const RECT r = rect ? RECT{rect->left, rect->top, rect->right, rect->bottom} : RECT{};
        return D3D9Gfx_DrawScreenClear(rect ? &r : nullptr);
    };
    // A graph is read from the surface of the piece that holds the rectangle, else the current
    // draw screen is.
    b.DrawScreenLock = [](const MX_RECT* rect, BASEIMAGE* image, int screen, int, int, int readOnly, int pieceIndex) {
        // `rect` is read unconditionally, so this slot needs a non-null rectangle even when the
        // current draw screen is locked.
        RECT r{rect->left, rect->top, rect->right, rect->bottom};
        // A negative handle, or a handle that GraphRecordGet cannot resolve, falls back to locking
        // the current draw screen.
        const GRAPH_RECORD* graph = screen >= 0 ? GraphRecordGet(screen, 0) : nullptr;
        if (!graph) return D3D9Gfx_DrawScreenLock(r, image, readOnly);
        // A graph without an original, or a piece index outside [0, drawPieceCount), fails with -1
        // before any surface is touched.
        if (!graph->orig || pieceIndex < 0 || pieceIndex >= graph->drawPieceCount) return -1;
        const GRAPH_DRAW_PIECE& piece = GraphDrawPiecesGet(graph)[pieceIndex];
        const D3D9GraphTexture* t = D3D9Gfx_PieceTextureGet(piece.origPiece);
        if (!t || !t->surfaces[0]) return -1;
        // Moves the rectangle from graph coordinates into the piece's texture: with dest (256,0)
        // and source (0,0), the rect (300,10)-(310,20) becomes (44,10)-(54,20).
        OffsetRect(&r, piece.sourceX - piece.destX, piece.sourceY - piece.destY);
        // A multisample surface is locked in preference to the texture's first surface whenever it
        // exists.
        return D3D9Gfx_DrawScreenLock(r, image, readOnly, t->multisample ? t->multisample : t->surfaces[0]);
    };
    b.DrawScreenUnlock = &D3D9Gfx_DrawScreenUnlock;
    b.MovieFrameToGraphCopy = [](void* movie, GRAPH_RECORD* graph) {
        return D3D9Gfx_MovieFrameToGraphCopy(static_cast<const MOVIE_REC*>(movie), graph);
    };
    // Only the face, the next and previous graphs and the first shadow map reach the body; the
    // other three arguments are dropped.
    b.DrawScreenSet = [](int, int face, int, GRAPH_RECORD* next, GRAPH_RECORD* previous, SHADOWMAP_RECORD* shadowMap,
                         SHADOWMAP_RECORD*) { return D3D9Gfx_DrawScreenSet(face, next, previous, shadowMap); };
    b.ShaderRenderTargetSet = [](int slot, int graph, int face, int) {
        return D3D9Gfx_ShaderRenderTargetSet(slot, graph, face);
    };
    b.DepthBufferSelect = &D3D9Gfx_DepthBufferSelect;
    b.RenderTargetGraphCheck = [](int, GRAPH_RECORD* record) { return D3D9Gfx_RenderTargetGraphCheck(record); };
    // Of the thirteen arguments, the three unnamed values after `face` and the one before it are
    // dropped; the rest keep their order.
    b.DrawScreenToGraphCopy = [](GRAPH_RECORD* dest, GRAPH_RECORD* source, int, int face, int, int, int, int x1, int y1,
                                 int x2, int y2, int destX, int destY) {
        return D3D9Gfx_DrawScreenToGraphCopy(dest, source, face, x1, y1, x2, y2, destX, destY);
    };
    b.DrawAreaApply = &D3D9Gfx_DrawAreaApply;
    b.VertexBatchFlush = &D3D9Gfx_VertexBatchFlush;
    b.DiffuseColorRefresh = &D3D9Gfx_DiffuseColorRefresh;
    b.GraphDraw = &D3D9Gfx_GraphDraw;
    b.GraphExtendDraw = &D3D9Gfx_GraphExtendDraw;
    // The front end's last flag (integer corners) is passed on and read by neither four-corner body.
    b.GraphModifyDrawF = &D3D9Gfx_GraphModifyDrawF;
    b.GraphRotateDraw = &D3D9Gfx_GraphRotateDraw;
    // The trailing flag is dropped; every other argument is passed on in order.
    b.GraphRotateFastDraw = [](int x, int y, float fx, float fy, float scale, float angle, GRAPH_RECORD* graph,
                               GRAPH_RECORD* blend, int trans, int turnX, int turnY, int) {
        return D3D9Gfx_GraphRotateFastDraw(x, y, fx, fy, scale, angle, graph, blend, trans, turnX, turnY);
    };
    b.QuadrangleGraphDrawF = [](const void* quadrangles, GRAPH_RECORD* graph, const void* blend) {
        // The opaque pointers are cast back to the layer's types, and const is removed from the
        // blend graph because the body takes a mutable record.
        return D3D9Gfx_QuadrangleGraphDrawF(static_cast<const GRAPH_QUAD_LIST*>(quadrangles), graph,
                                            static_cast<GRAPH_RECORD*>(const_cast<void*>(blend)));
    };
    b.BlendGraphSet = &D3D9Gfx_BlendGraphSet;
    b.LineDraw = &D3D9Gfx_LineDraw;
    b.LineBoxDraw = &D3D9Gfx_LineBoxDraw;
    b.FillBoxDraw = &D3D9Gfx_FillBoxDraw;
    b.TriangleDraw = &D3D9Gfx_TriangleDraw;
    b.QuadrangleDrawF = &D3D9Gfx_QuadrangleDrawF;
    b.CircleDraw = &D3D9Gfx_CircleDraw;
    b.OvalDraw = &D3D9Gfx_OvalDraw;
    b.CircleThickDraw = &D3D9Gfx_CircleThickDraw;
    b.OvalThickDraw = &D3D9Gfx_OvalThickDraw;
    // The front end passes the alpha-blend flag, two values no draw reads, and the piece index.
    b.UserPrimitive2DDraw = [](const void* vertices, int count, int primitive, GRAPH_RECORD* graph, int trans,
                               int alphaBlend, int, int, int pieceIndex) {
        return D3D9Gfx_UserPrimitive2DDraw(vertices, count, primitive, graph, trans, alphaBlend, pieceIndex);
    };
    // A single upload body serves both vertex and index buffers.
    b.VertexBufferUpload = b.IndexBufferUpload = &D3D9Gfx_BufferUpload;
    b.BufferObjectRelease = &D3D9Gfx_BufferObjectRelease;
    // Direct3D 9 has no constant-buffer handles.
    b.ShaderConstantBufferRelease = [](void*) { return -1; };
    b.ShadowMapRelease = &D3D9Gfx_ShadowMapRelease;
    b.ShadowMapDrawEnd = &D3D9Gfx_ShadowMapDrawEnd;
    b.ShadowMapPixelConstantsApply = &D3D9Gfx_ShadowMapPixelConstantsApply;
    b.ShadowMapMatrixApply = &D3D9Gfx_ShadowMapMatrixApply;
    b.ShadowMapUseRefresh = &D3D9Gfx_ShadowMapUseRefresh;
    b.ProjectionMatrixApply = &D3D9Gfx_ProjectionMatrixApply;
    return b;
}

}  // namespace

// The table is built on the first call and kept in a function-local static, so every caller, and
// every registry that keeps the pointer, sees the same object for the life of the program.
const GFX_BACKEND& D3D9Gfx_BackendGet() {
    static const GFX_BACKEND backend = Build();
    return backend;
}

const GFX_VBLANK_BACKEND& D3D9Gfx_VBlankBackendGet() {
    // The vertical-blank slots are served by DirectDraw, and the last slot reports 1 only while a
    // DirectDraw object exists.
    static const GFX_VBLANK_BACKEND backend{&DDrawApi_ObjectCreate, &DDrawApi_ObjectRelease, &DDrawApi_VSyncCalibrate,
                                            &DDrawApi_VSyncWait, [] { return DirectDrawObjectGet() ? 1 : 0; }};
    return backend;
}

void D3D9Gfx_BackendRegister() {
    // Registers the graphics, vertical-blank, mask and model tables; each pointer refers to a
    // static, so it stays valid after registration.
    GfxBackendSet(kGraphicsApiD3D9, &D3D9Gfx_BackendGet());
    GfxVBlankBackendSet(&D3D9Gfx_VBlankBackendGet());
    GfxMaskBackendSet(kGraphicsApiD3D9, &D3D9Mask_BackendGet());
    MV1_BackEndSet(kGraphicsApiD3D9, &MV1_D3D9_BackendGet());
}

}  // namespace MxLib
