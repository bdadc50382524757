/*
 * Keeps the table of installed hardware back ends and GraphicsApiType, and turns each Gfx_
 * operation into a call through the active back end's function pointer. The active back end is
 * looked up from GraphicsApiType on every call, so changing that value redirects all later calls
 * at once with nothing to reinstall. In software mode, or when the back end leaves an entry null,
 * an int operation returns 0 and a void one does nothing. Gfx_DialogBoxModeSet,
 * Gfx_SysMemPoolsTrim and Gfx_GraphFill depart from that pattern, as noted on each.
 */
#include "mxlib/graphics/graphics_platform.h"

namespace MxLib {

// Used as an index into g_gfxBackends, but only when it is 1 or 2.
int GraphicsApiType = 0;

namespace {

// A single process-wide instance, handed out by reference from GraphicsPlatformStateGet.
GRAPHICS_PLATFORM_STATE g_gfxPlatformState;
// Slots are indexed by API type. Slot 0, the software renderer, is never written, so it stays
// null.
const GFX_BACKEND* g_gfxBackends[3] = {};

// The back end GraphicsApiType names now; any other value is the software renderer.
const GFX_BACKEND* GfxBackendActive() {
    // Only 1 and 2 index the table, so any other value, even one out of range, yields null and
    // dispatches as software.
    return GraphicsApiType == kGraphicsApiD3D9 || GraphicsApiType == kGraphicsApiD3D11 ? g_gfxBackends[GraphicsApiType]
                                                                                      : nullptr;
}

}  // namespace

GRAPHICS_PLATFORM_STATE& GraphicsPlatformStateGet() {
    return g_gfxPlatformState;
}

// Other API types are ignored. Passing null clears the slot, so that type then dispatches as
// software.
void GfxBackendSet(int apiType, const GFX_BACKEND* backend) {
    if (apiType == kGraphicsApiD3D9 || apiType == kGraphicsApiD3D11) g_gfxBackends[apiType] = backend;
}

// Returns the installed table even when another API type is active, and null for any other type.
const GFX_BACKEND* GfxBackendGet(int apiType) {
    return apiType == kGraphicsApiD3D9 || apiType == kGraphicsApiD3D11 ? g_gfxBackends[apiType] : nullptr;
}

// Each operation reads GraphicsApiType once and hands its arguments on unchanged.
#define MX_GFX_CALL(op, ...)                     \
    const GFX_BACKEND* backend = GfxBackendActive(); \
    return backend && backend->op ? backend->op(__VA_ARGS__) : 0
// The void form of MX_GFX_CALL, for bodies with no arguments. Both macros declare a local named
// backend, so each may appear only once per function body. MX_GFX_CALL also returns, so no
// statement after it runs.
#define MX_GFX_CALL_VOID(op)                     \
    const GFX_BACKEND* backend = GfxBackendActive(); \
    if (backend && backend->op) backend->op()

int Gfx_DeviceExists() {
    // 0 when software is active or the back end has no body.
    MX_GFX_CALL(DeviceExists);
}
int Gfx_DeviceStateInit() {
    MX_GFX_CALL(DeviceStateInit);
}
int Gfx_StartupFinish() {
    MX_GFX_CALL(StartupFinish);
}
int Gfx_DeviceStateRefresh() {
    MX_GFX_CALL(DeviceStateRefresh);
}
void Gfx_DeviceLostCheck() {
    // Does nothing in software mode.
    MX_GFX_CALL_VOID(DeviceLostCheck);
}
void Gfx_GraphSystemTeardown() {
    MX_GFX_CALL_VOID(GraphSystemTeardown);
}
int Gfx_DialogBoxModeSet(int flag) {
    // Always Direct3D 9's body, which acts only while its device exists.
    const GFX_BACKEND* backend = g_gfxBackends[kGraphicsApiD3D9];
    // The result is 0 when no Direct3D 9 table is installed or it has no body, whichever API is
    // active.
    return backend && backend->DialogBoxModeSet ? backend->DialogBoxModeSet(flag) : 0;
}
void Gfx_SysMemPoolsTrim() {
    const GFX_BACKEND* backend = GfxBackendActive();
    // The trims run only while Direct3D 9 is active; a Direct3D 11 table with trim bodies is
    // skipped.
    if (!backend || GraphicsApiType != kGraphicsApiD3D9) return;
    // Each trim is checked and called on its own, texture pool first.
    if (backend->SysMemTexturePoolTrim) backend->SysMemTexturePoolTrim();
    if (backend->SysMemSurfacePoolTrim) backend->SysMemSurfacePoolTrim();
}
int Gfx_SysMemPoolsClear() {
    MX_GFX_CALL(SysMemPoolsClear);
}
int Gfx_ShaderModelGet() {
    MX_GFX_CALL(ShaderModelGet);
}
int Gfx_SubBackBufferPrepare() {
    MX_GFX_CALL(SubBackBufferPrepare);
}
int Gfx_CompressedImageConvertCheck(GRAPH_ORIG* orig, int kind, int* convert, int alphaKind, int* alphaConvert) {
    // In software mode or without a body, *convert and *alphaConvert are left unwritten and the
    // result is 0. Callers must therefore set them first, as ImageToGraphBlt does with 0.
    MX_GFX_CALL(CompressedImageConvertCheck, orig, kind, convert, alphaKind, alphaConvert);
}
int Gfx_GraphOrigTextureCreate(GRAPH_ORIG* orig, void* creation) {
    MX_GFX_CALL(GraphOrigTextureCreate, orig, creation);
}
int Gfx_GraphOrigTextureRelease(GRAPH_ORIG* orig) {
    MX_GFX_CALL(GraphOrigTextureRelease, orig);
}
int Gfx_GraphFill(GRAPH_RECORD* graph, int red, int green, int blue, int alpha) {
    // A back end without a fill of its own fills through an image, as for textures that are no
    // render targets.
    const GFX_BACKEND* backend = GfxBackendActive();
    // 2, not 0, is the default here, so GraphFill goes on to fill through an image rather than
    // treating the graph as already filled.
    return backend && backend->GraphFill ? backend->GraphFill(graph, red, green, blue, alpha) : 2;
}
int Gfx_DrawScreenPixelGet(int x, int y) {
    MX_GFX_CALL(DrawScreenPixelGet, x, y);
}
int Gfx_DrawScreenLock(const MX_RECT* rect, BASEIMAGE* image, int target, int face, int level, int flags, int piece) {
    // With no body, the image is left unfilled and the result is 0.
    MX_GFX_CALL(DrawScreenLock, rect, image, target, face, level, flags, piece);
}
int Gfx_DrawScreenUnlock() {
    MX_GFX_CALL(DrawScreenUnlock);
}
int Gfx_RenderTargetGraphCheck(int graph, GRAPH_RECORD* record) {
    MX_GFX_CALL(RenderTargetGraphCheck, graph, record);
}
int Gfx_ShaderConstantBufferRelease(void* record) {
    MX_GFX_CALL(ShaderConstantBufferRelease, record);
}
int Gfx_DrawScreenSet(int drawScreen, int face, int level, GRAPH_RECORD* next, GRAPH_RECORD* previous,
                      SHADOWMAP_RECORD* nextShadow, SHADOWMAP_RECORD* previousShadow) {
    // The new and the old draw-screen records and shadow maps are passed in that order, unchanged.
    MX_GFX_CALL(DrawScreenSet, drawScreen, face, level, next, previous, nextShadow, previousShadow);
}
int Gfx_ShaderRenderTargetSet(int slot, int graph, int face, int level) {
    MX_GFX_CALL(ShaderRenderTargetSet, slot, graph, face, level);
}
int Gfx_DepthBufferSelect() {
    MX_GFX_CALL(DepthBufferSelect);
}
int Gfx_DrawAreaApply() {
    MX_GFX_CALL(DrawAreaApply);
}
int Gfx_DrawModeSet(int mode) {
    MX_GFX_CALL(DrawModeSet, mode);
}
int Gfx_DrawAddColorApply(int red, int green, int blue) {
    MX_GFX_CALL(DrawAddColorApply, red, green, blue);
}
int Gfx_DiffuseColorRefresh() {
    MX_GFX_CALL(DiffuseColorRefresh);
}
int Gfx_BlendGraphSet(GRAPH_RECORD* blend, int kind, const int* params) {
    MX_GFX_CALL(BlendGraphSet, blend, kind, params);
}
int Gfx_DrawTargetAlphaUpdate() {
    MX_GFX_CALL(DrawTargetAlphaUpdate);
}
int Gfx_ProjectionMatrixApply() {
    MX_GFX_CALL(ProjectionMatrixApply);
}
int Gfx_MaxAnisotropySet(int value) {
    MX_GFX_CALL(MaxAnisotropySet, value);
}
int Gfx_LightingSet(int flag) {
    MX_GFX_CALL(LightingSet, flag);
}
int Gfx_LightEnableSet(int index, int flag) {
    MX_GFX_CALL(LightEnableSet, index, flag);
}
int Gfx_FogEnableSet(int flag) {
    MX_GFX_CALL(FogEnableSet, flag);
}
int Gfx_FogEnableRefresh() {
    MX_GFX_CALL(FogEnableRefresh);
}
int Gfx_FogColorSet(uint32_t color) {
    MX_GFX_CALL(FogColorSet, color);
}
int Gfx_FogVertexModeSet(int mode) {
    MX_GFX_CALL(FogVertexModeSet, mode);
}
int Gfx_FogStartEndSet(float start, float end) {
    MX_GFX_CALL(FogStartEndSet, start, end);
}
int Gfx_VertexBatchFlush(int async) {
    MX_GFX_CALL(VertexBatchFlush, async);
}
int Gfx_DrawScreenClear(const MX_RECT* rect) {
    MX_GFX_CALL(DrawScreenClear, rect);
}
int Gfx_GraphDraw(int x, int y, float fx, float fy, GRAPH_RECORD* graph, GRAPH_RECORD* blend, int trans,
                  int integerPosition) {
    // The int and float positions are passed together unchanged.
    MX_GFX_CALL(GraphDraw, x, y, fx, fy, graph, blend, trans, integerPosition);
}
int Gfx_GraphExtendDraw(int left, int top, int right, int bottom, float fl, float ft, float fr, float fb,
                        GRAPH_RECORD* graph, GRAPH_RECORD* blend, int trans, int integerPosition) {
    MX_GFX_CALL(GraphExtendDraw, left, top, right, bottom, fl, ft, fr, fb, graph, blend, trans, integerPosition);
}
int Gfx_LineDraw(int x1, int y1, int x2, int y2, uint32_t color) {
    MX_GFX_CALL(LineDraw, x1, y1, x2, y2, color);
}
int Gfx_LineBoxDraw(int left, int top, int right, int bottom, uint32_t color) {
    MX_GFX_CALL(LineBoxDraw, left, top, right, bottom, color);
}
int Gfx_FillBoxDraw(int left, int top, int right, int bottom, uint32_t color) {
    MX_GFX_CALL(FillBoxDraw, left, top, right, bottom, color);
}
int Gfx_CircleDraw(int x, int y, int radius, uint32_t color, int fill, int adjustA, int adjustB) {
    MX_GFX_CALL(CircleDraw, x, y, radius, color, fill, adjustA, adjustB);
}
int Gfx_OvalDraw(int x, int y, int rx, int ry, uint32_t color, int fill, int adjustA, int adjustB) {
    MX_GFX_CALL(OvalDraw, x, y, rx, ry, color, fill, adjustA, adjustB);
}
int Gfx_TriangleDraw(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill) {
    MX_GFX_CALL(TriangleDraw, x1, y1, x2, y2, x3, y3, color, fill);
}

int Gfx_ImageToGraphBlt(const MX_RECT* source, int destX, int destY, int graph, const BASEIMAGE* image,
                        const BASEIMAGE* alphaImage, int valueA, int valueB, int valueC, void* last) {
    // ImageToGraphBlt calls this only for a hardware graph with a non-empty clipped rectangle. It
    // passes blendImage, transFlag, wholeOrig and asyncContext as valueA, valueB, valueC and last.
    MX_GFX_CALL(ImageToGraphBlt, source, destX, destY, graph, image, alphaImage, valueA, valueB, valueC, last);
}
int Gfx_DrawScreenToGraphCopy(GRAPH_RECORD* dest, GRAPH_RECORD* source, int sourceHandle, int sourceFace,
                              int sourceLevel, int sourceWidth, int sourceHeight, int x1, int y1, int x2, int y2,
                              int destX, int destY) {
    // source is null when DrawScreenToGraphCopyBase copies from something that is not a graph.
    // sourceHandle and the face and level still go through.
    MX_GFX_CALL(DrawScreenToGraphCopy, dest, source, sourceHandle, sourceFace, sourceLevel, sourceWidth, sourceHeight,
                x1, y1, x2, y2, destX, destY);
}
int Gfx_MovieFrameToGraphCopy(void* movie, GRAPH_RECORD* graph) {
    MX_GFX_CALL(MovieFrameToGraphCopy, movie, graph);
}
int Gfx_VertexBufferUpload(void* buffer, int first, const void* data, int count) {
    MX_GFX_CALL(VertexBufferUpload, buffer, first, data, count);
}
int Gfx_IndexBufferUpload(void* buffer, int first, const void* data, int count) {
    MX_GFX_CALL(IndexBufferUpload, buffer, first, data, count);
}
int Gfx_BufferObjectRelease(void* buffer) {
    MX_GFX_CALL(BufferObjectRelease, buffer);
}
int Gfx_UserShaderCreate(int shader, int kind, const void* code, int size, int valueA, int async) {
    MX_GFX_CALL(UserShaderCreate, shader, kind, code, size, valueA, async);
}
int Gfx_UserShaderRelease(void* shader) {
    MX_GFX_CALL(UserShaderRelease, shader);
}
int Gfx_ShadowMapRelease(SHADOWMAP_RECORD* shadowMap) {
    MX_GFX_CALL(ShadowMapRelease, shadowMap);
}
int Gfx_StateViewMatrixSet(const MAT4F* matrix) {
    MX_GFX_CALL(StateViewMatrixSet, matrix);
}
int Gfx_StateWorldMatrixSet(const MAT4F* matrix) {
    MX_GFX_CALL(StateWorldMatrixSet, matrix);
}
int Gfx_ViewMatrixSet(const MAT4F* matrix) {
    MX_GFX_CALL(ViewMatrixSet, matrix);
}
int Gfx_WorldMatrixSet(const MAT4F* matrix) {
    MX_GFX_CALL(WorldMatrixSet, matrix);
}
int Gfx_TextureTransformSet(int use, const MAT4F* matrix, int sampler) {
    MX_GFX_CALL(TextureTransformSet, use, matrix, sampler);
}
int Gfx_TextureAddressUVSet(int modeU, int modeV, int sampler) {
    MX_GFX_CALL(TextureAddressUVSet, modeU, modeV, sampler);
}
int Gfx_LightSet(int index, const LIGHT_PARAMS* light) {
    MX_GFX_CALL(LightSet, index, light);
}
int Gfx_ShadowMapDrawEnd() {
    MX_GFX_CALL(ShadowMapDrawEnd);
}
void Gfx_ShadowMapPixelConstantsApply() {
    // Does nothing in software mode, and neither does Gfx_ShadowMapMatrixApply.
    MX_GFX_CALL_VOID(ShadowMapPixelConstantsApply);
}
void Gfx_ShadowMapMatrixApply() {
    MX_GFX_CALL_VOID(ShadowMapMatrixApply);
}
int Gfx_ShadowMapUseRefresh() {
    MX_GFX_CALL(ShadowMapUseRefresh);
}
int Gfx_GraphModifyDrawF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                         GRAPH_RECORD* graph, GRAPH_RECORD* blend, int trans, int flag) {
    MX_GFX_CALL(GraphModifyDrawF, x1, y1, x2, y2, x3, y3, x4, y4, graph, blend, trans, flag);
}
int Gfx_GraphRotateDraw(int x, int y, float fx, float fy, double scale, double angle, GRAPH_RECORD* graph,
                        GRAPH_RECORD* blend, int trans, int turnX, int turnY, int integerPosition) {
    // scale and angle stay double here, while Gfx_GraphRotateFastDraw takes them as float.
    MX_GFX_CALL(GraphRotateDraw, x, y, fx, fy, scale, angle, graph, blend, trans, turnX, turnY, integerPosition);
}
int Gfx_GraphRotateFastDraw(int x, int y, float fx, float fy, float scale, float angle, GRAPH_RECORD* graph,
                            GRAPH_RECORD* blend, int trans, int turnX, int turnY, int integerPosition) {
    MX_GFX_CALL(GraphRotateFastDraw, x, y, fx, fy, scale, angle, graph, blend, trans, turnX, turnY, integerPosition);
}
int Gfx_QuadrangleGraphDrawF(const void* quadrangles, GRAPH_RECORD* graph, const void* params) {
    MX_GFX_CALL(QuadrangleGraphDrawF, quadrangles, graph, params);
}
int Gfx_UserPrimitive2DDraw(const void* vertices, int count, int primitive, GRAPH_RECORD* graph, int trans,
                            int valueA, int valueB, int valueC, int valueD) {
    MX_GFX_CALL(UserPrimitive2DDraw, vertices, count, primitive, graph, trans, valueA, valueB, valueC, valueD);
}
int Gfx_CircleThickDraw(int x, int y, int radius, uint32_t color, int thickness) {
    MX_GFX_CALL(CircleThickDraw, x, y, radius, color, thickness);
}
int Gfx_OvalThickDraw(int x, int y, int rx, int ry, uint32_t color, int thickness) {
    MX_GFX_CALL(OvalThickDraw, x, y, rx, ry, color, thickness);
}
int Gfx_QuadrangleDrawF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                        uint32_t color, int fill) {
    // The last forward. Both macros are undefined right after it, so they do not reach code that
    // follows.
    MX_GFX_CALL(QuadrangleDrawF, x1, y1, x2, y2, x3, y3, x4, y4, color, fill);
}

#undef MX_GFX_CALL
#undef MX_GFX_CALL_VOID

}  // namespace MxLib
