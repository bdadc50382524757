#include "mxlib/graphics/graphics_platform.h"

namespace MxLib {

int GraphicsApiType = 0;

namespace {

GRAPHICS_PLATFORM_STATE g_gfxPlatformState;
GRAPHICS_SCREEN_STATE g_gfxScreenState;
const GFX_BACKEND* g_gfxBackends[3] = {};

// The back end GraphicsApiType names now; any other value is the software renderer.
const GFX_BACKEND* GfxBackendActive() {
    return GraphicsApiType == kGraphicsApiD3D9 || GraphicsApiType == kGraphicsApiD3D11 ? g_gfxBackends[GraphicsApiType]
                                                                                      : nullptr;
}

}  // namespace

GRAPHICS_PLATFORM_STATE& GraphicsPlatformStateGet() {
    return g_gfxPlatformState;
}

GRAPHICS_SCREEN_STATE& GraphicsScreenStateGet() {
    return g_gfxScreenState;
}

void GfxBackendSet(int apiType, const GFX_BACKEND* backend) {
    if (apiType == kGraphicsApiD3D9 || apiType == kGraphicsApiD3D11) g_gfxBackends[apiType] = backend;
}

const GFX_BACKEND* GfxBackendGet(int apiType) {
    return apiType == kGraphicsApiD3D9 || apiType == kGraphicsApiD3D11 ? g_gfxBackends[apiType] : nullptr;
}

// Each operation reads GraphicsApiType once and hands its arguments on unchanged.
#define MX_GFX_CALL(op, ...)                     \
    const GFX_BACKEND* backend = GfxBackendActive(); \
    return backend && backend->op ? backend->op(__VA_ARGS__) : 0
#define MX_GFX_CALL_VOID(op)                     \
    const GFX_BACKEND* backend = GfxBackendActive(); \
    if (backend && backend->op) backend->op()

int Gfx_DeviceExists() {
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
    MX_GFX_CALL_VOID(DeviceLostCheck);
}
void Gfx_GraphSystemTeardown() {
    MX_GFX_CALL_VOID(GraphSystemTeardown);
}
int Gfx_DialogBoxModeSet(int flag) {
    // Always Direct3D 9's body, which acts only while its device exists.
    const GFX_BACKEND* backend = g_gfxBackends[kGraphicsApiD3D9];
    return backend && backend->DialogBoxModeSet ? backend->DialogBoxModeSet(flag) : 0;
}
void Gfx_SysMemPoolsTrim() {
    const GFX_BACKEND* backend = GfxBackendActive();
    if (!backend || GraphicsApiType != kGraphicsApiD3D9) return;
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
    MX_GFX_CALL(CompressedImageConvertCheck, orig, kind, convert, alphaKind, alphaConvert);
}
int Gfx_GraphOrigTextureCreate(GRAPH_ORIG* orig, void* creation) {
    MX_GFX_CALL(GraphOrigTextureCreate, orig, creation);
}
int Gfx_GraphOrigTextureRelease(GRAPH_ORIG* orig) {
    MX_GFX_CALL(GraphOrigTextureRelease, orig);
}
int Gfx_GraphFill(GRAPH_RECORD* graph, int red, int green, int blue, int alpha) {
    MX_GFX_CALL(GraphFill, graph, red, green, blue, alpha);
}
int Gfx_DrawScreenPixelGet(int x, int y) {
    MX_GFX_CALL(DrawScreenPixelGet, x, y);
}
int Gfx_DrawScreenLock(const MX_RECT* rect, BASEIMAGE* image, int target, int face, int level, int flags) {
    MX_GFX_CALL(DrawScreenLock, rect, image, target, face, level, flags);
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

#undef MX_GFX_CALL
#undef MX_GFX_CALL_VOID

}  // namespace MxLib
