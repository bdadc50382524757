#pragma once
// The graphics platform layer: the choice of back end, the dispatch of every Gfx_ operation
// to it, start-up and restore, the display list and the display-mode change, and the
// software present. The screen values it reads and writes are the front end's GRAPHICS_STATE.
#include <cstdint>
#include <vector>

#include "mxlib/core/math.h"
#include "mxlib/graphics/soft/memimg.h"
#include "platform/window.h"

namespace MxLib {

struct BASEIMAGE;
struct GRAPH_RECORD;
struct GRAPH_ORIG;
struct SHADOWMAP_RECORD;
struct LIGHT_PARAMS;

inline constexpr int kGraphicsApiSoftware = 0;
inline constexpr int kGraphicsApiD3D9 = 1;
inline constexpr int kGraphicsApiD3D11 = 2;

inline constexpr int kDisplayModeErrorColorBits = 16908291;
inline constexpr int kDisplayModeErrorChange = 16908292;

inline constexpr uint32_t kFrontScreenTimerId = 0x7FFF;
inline constexpr uint32_t kFrontScreenTimerMs = 32;

// 0 software renderer, 1 Direct3D 9, 2 Direct3D 11; written only by GraphicsInitPlatform.
extern int GraphicsApiType;

struct GRAPHICS_PLATFORM_STATE {
    int displayModeChanged = 0;
    int direct3D11Forbidden = 0;
    int blackFillCountdown = 0;
    int gdiUse = 0;
    int vblankObject = 0;  // the vertical-blank service is open
};
GRAPHICS_PLATFORM_STATE& GraphicsPlatformStateGet();

struct DISPLAY_MODE {
    int width;
    int height;
    int colorBits;
    int refreshRate;
};
inline constexpr DISPLAY_MODE kDisplayModeNone{-1, -1, -1, -1};

struct DISPLAY_INFO {
    uint32_t primary = 0;
    uintptr_t monitor = 0;
    uint32_t dpiX = 0, dpiY = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    // The desktop less the task bar and other docked bars.
    int32_t workLeft = 0, workTop = 0, workRight = 0, workBottom = 0;
    int32_t width = 0, height = 0;
    int32_t desktopWidth = 0, desktopHeight = 0;
    int32_t colorBits = 0;
    int32_t refreshRate = 0;
    char16_t deviceName[128] = {};
    // 16 or more colour bits, each combination once, in the system's order.
    std::vector<DISPLAY_MODE> modes;
};

// The display list: built on first use, freed by GraphicsTermPlatform and by every Direct3D 9
// shut-down (so that a restored device sees the monitors as they are then).
int DisplayInfoSetup();
int DisplayListBuilt();
void DisplayListFree();
int DisplayListCount();
int DisplayPrimaryIndex();
const DISPLAY_INFO* DisplayInfoGet(int index);
// The display in use: the chosen one, else the primary one; null without a list.
const DISPLAY_INFO* DisplayInUseGet();
// The chosen display's desktop for the window part (the list is built when it is not);
// 0 when no display is chosen or it is not in the list.
int ChosenDisplayDesktopGet(Platform::DesktopInfo* out);

// The vertical-blank service of the software renderer where a back end owns one (on Windows the
// DirectDraw object of the Direct3D 9 back end): made and measured at each start of the graphics
// part, waited on before each software present. Without one the display seam's service stands in.
struct GFX_VBLANK_BACKEND {
    int (*ObjectCreate)() = nullptr;
    int (*ObjectRelease)() = nullptr;
    void (*VSyncCalibrate)() = nullptr;
    void (*VSyncWait)() = nullptr;
    // Whether the object exists, whoever made it: the Direct3D 9 start-up makes one too.
    int (*ObjectExists)() = nullptr;
};
void GfxVBlankBackendSet(const GFX_VBLANK_BACKEND* backend);
const GFX_VBLANK_BACKEND* GfxVBlankBackendGet();
// The wait before a software present.
void GfxVBlankWait();

// Start-up, restore and end.
int GraphicsInitPlatform();
int GraphicsTermPlatform();
int Gfx_GraphSystemRestore(int changeFlag, int width, int height, int colorBits, int refreshRate);
int DisplayModeChange();
int Direct3D11UseSet(int flag);
int Direct3DVersionSet(int kind);
int HardwareUseSet(int flag);
int GdiUseFlagSet(int flag);
int GdiUseFlagGet();
// 1 while the DirectDraw object exists: made for the software renderer or by the Direct3D 9
// start-up (the window part's full-screen deactivation asks).
int DirectDrawObjectExists();
int DisplayRefreshRateGet();

// Presentation.
int Gfx_FramePresent();
int Gfx_DrawScreenSetFinish(int drawScreen);
void FrontScreenTimerProc(void* user);

// The bodies of one hardware back end. A null entry behaves as in software mode.
struct GFX_BACKEND {
    int (*PlatformStartup)() = nullptr;
    int (*PlatformShutdown)() = nullptr;
    int (*GraphSystemRestore)(int changeFlag, int width, int height, int colorBits, int refreshRate) = nullptr;
    int (*FramePresent)() = nullptr;
    int (*DrawScreenSetFinish)(int drawScreen) = nullptr;
    int (*DialogBoxModeSet)(int flag) = nullptr;
    // Before start-up: Direct3D 9 asked for, with (1) or without (0) 9Ex.
    int (*UseDirect3D9ExSet)(int flag) = nullptr;
    void (*SysMemTexturePoolTrim)() = nullptr;
    void (*SysMemSurfacePoolTrim)() = nullptr;
    // Direct3D 11: exclusive full-screen output left (0) or taken again (1).
    int (*FullscreenStateSet)(int flag) = nullptr;

    int (*DeviceExists)() = nullptr;
    int (*DeviceStateInit)() = nullptr;
    int (*StartupFinish)() = nullptr;
    int (*DeviceStateRefresh)() = nullptr;
    void (*DeviceLostCheck)() = nullptr;
    void (*GraphSystemTeardown)() = nullptr;
    int (*SysMemPoolsClear)() = nullptr;
    int (*ShaderModelGet)() = nullptr;
    int (*SubBackBufferPrepare)() = nullptr;
    int (*CompressedImageConvertCheck)(GRAPH_ORIG* orig, int kind, int* convert, int alphaKind,
                                       int* alphaConvert) = nullptr;

    int (*GraphOrigTextureCreate)(GRAPH_ORIG* orig, void* creation) = nullptr;
    int (*GraphOrigTextureRelease)(GRAPH_ORIG* orig) = nullptr;
    int (*GraphFill)(GRAPH_RECORD* graph, int red, int green, int blue, int alpha) = nullptr;
    int (*DrawScreenPixelGet)(int x, int y) = nullptr;
    // A graph's rectangle (graph coordinates) lies inside its texture piece `piece`.
    int (*DrawScreenLock)(const MX_RECT* rect, BASEIMAGE* image, int target, int face, int level, int flags,
                          int piece) = nullptr;
    int (*DrawScreenUnlock)() = nullptr;
    int (*RenderTargetGraphCheck)(int graph, GRAPH_RECORD* record) = nullptr;
    int (*ShaderConstantBufferRelease)(void* record) = nullptr;

    int (*DrawScreenSet)(int drawScreen, int face, int level, GRAPH_RECORD* next, GRAPH_RECORD* previous,
                         SHADOWMAP_RECORD* nextShadow, SHADOWMAP_RECORD* previousShadow) = nullptr;
    int (*ShaderRenderTargetSet)(int slot, int graph, int face, int level) = nullptr;
    int (*DepthBufferSelect)() = nullptr;
    int (*DrawAreaApply)() = nullptr;
    int (*DrawModeSet)(int mode) = nullptr;
    int (*DrawAddColorApply)(int red, int green, int blue) = nullptr;
    int (*DiffuseColorRefresh)() = nullptr;
    int (*BlendGraphSet)(GRAPH_RECORD* blend, int kind, const int* params) = nullptr;
    int (*DrawTargetAlphaUpdate)() = nullptr;
    int (*ProjectionMatrixApply)() = nullptr;
    int (*MaxAnisotropySet)(int value) = nullptr;
    int (*LightingSet)(int flag) = nullptr;
    int (*LightEnableSet)(int index, int flag) = nullptr;
    int (*FogEnableSet)(int flag) = nullptr;
    int (*FogEnableRefresh)() = nullptr;
    int (*FogColorSet)(uint32_t color) = nullptr;
    int (*FogVertexModeSet)(int mode) = nullptr;
    int (*FogStartEndSet)(float start, float end) = nullptr;

    int (*VertexBatchFlush)(int async) = nullptr;
    int (*DrawScreenClear)(const MX_RECT* rect) = nullptr;
    int (*GraphDraw)(int x, int y, float fx, float fy, GRAPH_RECORD* graph, GRAPH_RECORD* blend, int trans,
                     int integerPosition) = nullptr;
    int (*GraphExtendDraw)(int left, int top, int right, int bottom, float fl, float ft, float fr, float fb,
                           GRAPH_RECORD* graph, GRAPH_RECORD* blend, int trans, int integerPosition) = nullptr;
    int (*LineDraw)(int x1, int y1, int x2, int y2, uint32_t color) = nullptr;
    int (*LineBoxDraw)(int left, int top, int right, int bottom, uint32_t color) = nullptr;
    int (*FillBoxDraw)(int left, int top, int right, int bottom, uint32_t color) = nullptr;
    int (*CircleDraw)(int x, int y, int radius, uint32_t color, int fill, int adjustA, int adjustB) = nullptr;
    int (*OvalDraw)(int x, int y, int rx, int ry, uint32_t color, int fill, int adjustA, int adjustB) = nullptr;
    int (*TriangleDraw)(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill) = nullptr;
    int (*ImageToGraphBlt)(const MX_RECT* source, int destX, int destY, int graph, const BASEIMAGE* image,
                           const BASEIMAGE* alphaImage, int valueA, int valueB, int valueC, void* last) = nullptr;
    int (*DrawScreenToGraphCopy)(GRAPH_RECORD* dest, GRAPH_RECORD* source, int sourceHandle, int sourceFace,
                                 int sourceLevel, int sourceWidth, int sourceHeight, int x1, int y1, int x2, int y2,
                                 int destX, int destY) = nullptr;
    int (*MovieFrameToGraphCopy)(void* movie, GRAPH_RECORD* graph) = nullptr;
    int (*VertexBufferUpload)(void* buffer, int first, const void* data, int count) = nullptr;
    int (*IndexBufferUpload)(void* buffer, int first, const void* data, int count) = nullptr;
    int (*BufferObjectRelease)(void* buffer) = nullptr;
    int (*UserShaderCreate)(int shader, int kind, const void* code, int size, int valueA, int async) = nullptr;
    int (*UserShaderRelease)(void* shader) = nullptr;
    int (*ShadowMapRelease)(SHADOWMAP_RECORD* shadowMap) = nullptr;
    int (*StateViewMatrixSet)(const MAT4F* matrix) = nullptr;
    int (*StateWorldMatrixSet)(const MAT4F* matrix) = nullptr;
    int (*ViewMatrixSet)(const MAT4F* matrix) = nullptr;
    int (*WorldMatrixSet)(const MAT4F* matrix) = nullptr;
    int (*TextureTransformSet)(int use, const MAT4F* matrix, int sampler) = nullptr;
    int (*TextureAddressUVSet)(int modeU, int modeV, int sampler) = nullptr;
    int (*LightSet)(int index, const LIGHT_PARAMS* light) = nullptr;
    int (*ShadowMapDrawEnd)() = nullptr;
    void (*ShadowMapPixelConstantsApply)() = nullptr;
    void (*ShadowMapMatrixApply)() = nullptr;
    int (*ShadowMapUseRefresh)() = nullptr;
    int (*GraphModifyDrawF)(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                            GRAPH_RECORD* graph, GRAPH_RECORD* blend, int trans, int flag) = nullptr;
    int (*GraphRotateDraw)(int x, int y, float fx, float fy, double scale, double angle, GRAPH_RECORD* graph,
                           GRAPH_RECORD* blend, int trans, int turnX, int turnY, int integerPosition) = nullptr;
    int (*GraphRotateFastDraw)(int x, int y, float fx, float fy, float scale, float angle, GRAPH_RECORD* graph,
                               GRAPH_RECORD* blend, int trans, int turnX, int turnY, int integerPosition) = nullptr;
    int (*QuadrangleGraphDrawF)(const void* quadrangles, GRAPH_RECORD* graph, const void* params) = nullptr;
    int (*UserPrimitive2DDraw)(const void* vertices, int count, int primitive, GRAPH_RECORD* graph, int trans,
                               int valueA, int valueB, int valueC, int valueD) = nullptr;
    int (*CircleThickDraw)(int x, int y, int radius, uint32_t color, int thickness) = nullptr;
    int (*OvalThickDraw)(int x, int y, int rx, int ry, uint32_t color, int thickness) = nullptr;
    int (*QuadrangleDrawF)(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                           uint32_t color, int fill) = nullptr;
};

// Installs the bodies of back end 1 (Direct3D 9) or 2 (Direct3D 11); null removes them.
// A back end without bodies refuses to start.
void GfxBackendSet(int apiType, const GFX_BACKEND* backend);
const GFX_BACKEND* GfxBackendGet(int apiType);

// The dispatch: by GraphicsApiType at each call; software (or a missing body) does nothing.
int Gfx_DeviceExists();
int Gfx_DeviceStateInit();
int Gfx_StartupFinish();
int Gfx_DeviceStateRefresh();
void Gfx_DeviceLostCheck();
void Gfx_GraphSystemTeardown();
int Gfx_DialogBoxModeSet(int flag);
void Gfx_SysMemPoolsTrim();
int Gfx_SysMemPoolsClear();
int Gfx_ShaderModelGet();
int Gfx_SubBackBufferPrepare();
int Gfx_CompressedImageConvertCheck(GRAPH_ORIG* orig, int kind, int* convert, int alphaKind, int* alphaConvert);
int Gfx_GraphOrigTextureCreate(GRAPH_ORIG* orig, void* creation);
int Gfx_GraphOrigTextureRelease(GRAPH_ORIG* orig);
// 0, -1, or 2 when the graph is to be filled through an image (its textures are no render
// targets, or the back end has no fill of its own).
int Gfx_GraphFill(GRAPH_RECORD* graph, int red, int green, int blue, int alpha);
int Gfx_DrawScreenPixelGet(int x, int y);
int Gfx_DrawScreenLock(const MX_RECT* rect, BASEIMAGE* image, int target, int face, int level, int flags, int piece);
int Gfx_DrawScreenUnlock();
int Gfx_RenderTargetGraphCheck(int graph, GRAPH_RECORD* record);
int Gfx_ShaderConstantBufferRelease(void* record);
int Gfx_DrawScreenSet(int drawScreen, int face, int level, GRAPH_RECORD* next, GRAPH_RECORD* previous,
                      SHADOWMAP_RECORD* nextShadow, SHADOWMAP_RECORD* previousShadow);
int Gfx_ShaderRenderTargetSet(int slot, int graph, int face, int level);
int Gfx_DepthBufferSelect();
int Gfx_DrawAreaApply();
int Gfx_DrawModeSet(int mode);
int Gfx_DrawAddColorApply(int red, int green, int blue);
int Gfx_DiffuseColorRefresh();
int Gfx_BlendGraphSet(GRAPH_RECORD* blend, int kind, const int* params);
int Gfx_DrawTargetAlphaUpdate();
int Gfx_ProjectionMatrixApply();
int Gfx_MaxAnisotropySet(int value);
int Gfx_LightingSet(int flag);
int Gfx_LightEnableSet(int index, int flag);
int Gfx_FogEnableSet(int flag);
int Gfx_FogEnableRefresh();
int Gfx_FogColorSet(uint32_t color);
int Gfx_FogVertexModeSet(int mode);
int Gfx_FogStartEndSet(float start, float end);
int Gfx_VertexBatchFlush(int async);
int Gfx_DrawScreenClear(const MX_RECT* rect);
int Gfx_GraphDraw(int x, int y, float fx, float fy, GRAPH_RECORD* graph, GRAPH_RECORD* blend, int trans,
                  int integerPosition);
int Gfx_GraphExtendDraw(int left, int top, int right, int bottom, float fl, float ft, float fr, float fb,
                        GRAPH_RECORD* graph, GRAPH_RECORD* blend, int trans, int integerPosition);
int Gfx_LineDraw(int x1, int y1, int x2, int y2, uint32_t color);
int Gfx_LineBoxDraw(int left, int top, int right, int bottom, uint32_t color);
int Gfx_FillBoxDraw(int left, int top, int right, int bottom, uint32_t color);
int Gfx_CircleDraw(int x, int y, int radius, uint32_t color, int fill, int adjustA, int adjustB);
int Gfx_OvalDraw(int x, int y, int rx, int ry, uint32_t color, int fill, int adjustA, int adjustB);
int Gfx_TriangleDraw(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill);

int Gfx_ImageToGraphBlt(const MX_RECT* source, int destX, int destY, int graph, const BASEIMAGE* image,
                        const BASEIMAGE* alphaImage, int valueA, int valueB, int valueC, void* last);
int Gfx_DrawScreenToGraphCopy(GRAPH_RECORD* dest, GRAPH_RECORD* source, int sourceHandle, int sourceFace,
                              int sourceLevel, int sourceWidth, int sourceHeight, int x1, int y1, int x2, int y2,
                              int destX, int destY);
int Gfx_MovieFrameToGraphCopy(void* movie, GRAPH_RECORD* graph);
int Gfx_VertexBufferUpload(void* buffer, int first, const void* data, int count);
int Gfx_IndexBufferUpload(void* buffer, int first, const void* data, int count);
int Gfx_BufferObjectRelease(void* buffer);
int Gfx_UserShaderCreate(int shader, int kind, const void* code, int size, int valueA, int async);
int Gfx_UserShaderRelease(void* shader);
int Gfx_ShadowMapRelease(SHADOWMAP_RECORD* shadowMap);
int Gfx_StateViewMatrixSet(const MAT4F* matrix);
int Gfx_StateWorldMatrixSet(const MAT4F* matrix);
int Gfx_ViewMatrixSet(const MAT4F* matrix);
int Gfx_WorldMatrixSet(const MAT4F* matrix);
int Gfx_TextureTransformSet(int use, const MAT4F* matrix, int sampler);
int Gfx_TextureAddressUVSet(int modeU, int modeV, int sampler);
int Gfx_LightSet(int index, const LIGHT_PARAMS* light);
int Gfx_ShadowMapDrawEnd();
void Gfx_ShadowMapPixelConstantsApply();
void Gfx_ShadowMapMatrixApply();
int Gfx_ShadowMapUseRefresh();
int Gfx_GraphModifyDrawF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                         GRAPH_RECORD* graph, GRAPH_RECORD* blend, int trans, int flag);
int Gfx_GraphRotateDraw(int x, int y, float fx, float fy, double scale, double angle, GRAPH_RECORD* graph,
                        GRAPH_RECORD* blend, int trans, int turnX, int turnY, int integerPosition);
int Gfx_GraphRotateFastDraw(int x, int y, float fx, float fy, float scale, float angle, GRAPH_RECORD* graph,
                            GRAPH_RECORD* blend, int trans, int turnX, int turnY, int integerPosition);
int Gfx_QuadrangleGraphDrawF(const void* quadrangles, GRAPH_RECORD* graph, const void* params);
int Gfx_UserPrimitive2DDraw(const void* vertices, int count, int primitive, GRAPH_RECORD* graph, int trans, int valueA,
                            int valueB, int valueC, int valueD);
int Gfx_CircleThickDraw(int x, int y, int radius, uint32_t color, int thickness);
int Gfx_OvalThickDraw(int x, int y, int rx, int ry, uint32_t color, int thickness);
int Gfx_QuadrangleDrawF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, uint32_t color,
                        int fill);

// Puts every value of this layer back to its process-start state (tests).
void GraphicsPlatformReset();

}  // namespace MxLib
