/*
 * Keeps the one graphics state record and runs graphics start-up, shut-down and frame presentation
 * around it. GraphicsInit registers the handle tables, starts the platform back end, then builds
 * either the device state or the software screen images, and the sub-systems that draw through
 * them. GraphicsTerminate undoes this in dependency order: records first, then the platform, then
 * the handle tables. The rest holds small getters and setters, colour conversion for the screen
 * format, and the hooks the window part calls back through, which GraphicsHooksInstall fills in.
 */
#include "mxlib/graphics/graphics_state.h"

#include <cstring>

#include "mxlib/core/clock.h"
#include "mxlib/core/handle.h"
#include "mxlib/core/library.h"
#include "mxlib/core/log.h"
#include "mxlib/core/math.h"
#include "mxlib/core/memory.h"
#include "mxlib/core/screen_log.h"
#include "mxlib/core/window_hooks.h"
#include "mxlib/core/window_state.h"
#include "mxlib/font/font_handle.h"
#include "mxlib/graphics/buffer_handle.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/light.h"
#include "mxlib/graphics/mask_screen.h"
#include "mxlib/graphics/screen_mode.h"
#include "mxlib/graphics/shader_handle.h"
#include "mxlib/graphics/shadow_map.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "mxlib/live2d/live2d_module.h"
#include "mxlib/model/model.h"
#include "platform/services.h"

namespace MxLib {

namespace {

// The single state record that GraphicsStateGet hands out and every function here reads or writes.
GRAPHICS_STATE g_graphicsState{};

// The handle types whose records belong to the shader, buffer and shadow-map parts: started
// and ended here so their tables exist whenever graphics do.
struct GfxHandleTypeEntry {
    int type;
    uint32_t recordSize;
    int maximum;
    HandleInitCallback init;
    HandleDeleteCallback terminate;
    const char* name;
};
// Table sizes and callbacks for each type. Constant buffers keep only a bare header and have no
// init or delete callback.
constexpr GfxHandleTypeEntry kGfxOtherHandleTypes[] = {
    {kHandleTypeShader, sizeof(SHADER_RECORD), 4096, ShaderHandleInitCallback, ShaderHandleTerminateCallback, "Shader"},
    {kHandleTypeShaderConstantBuffer, sizeof(HANDLE_HEADER), 0x8000, nullptr, nullptr, "ShaderConstantBuffer"},
    {kHandleTypeVertexBuffer, sizeof(VERTEXBUFFER_RECORD), 0x4000, BufferHandleInitCallback,
     BufferHandleTerminateCallback, "VertexBuffer"},
    {kHandleTypeIndexBuffer, sizeof(VERTEXBUFFER_RECORD), 0x4000, BufferHandleInitCallback,
     BufferHandleTerminateCallback, "IndexBuffer"},
    {kHandleTypeShadowMap, sizeof(SHADOWMAP_RECORD), 8192, ShadowMapHandleInitCallback,
     ShadowMapHandleTerminateCallback, "ShadowMap"},
};

// Graph handles are registered on their own because they alone take a dump callback and no init
// callback. Every other type comes from the table.
void GfxRegisterHandleTypes() {
    HandleManageInit(kHandleTypeGraph, kGraphRecordDataSize, 0x40000, nullptr, GraphTerminateCallback,
                     GraphHandleDumpCallback, "Graph");
    for (const GfxHandleTypeEntry& e : kGfxOtherHandleTypes)
        HandleManageInit(e.type, e.recordSize, e.maximum, e.init, e.terminate, nullptr, e.name);
}

// Reports 1 while the library is still starting or while a present is in progress (inPresent).
// Otherwise it reports 0.
int GfxStartingOrPresentingHook() {
    const LIB_SYSTEM_STATE& s = LibSystemStateGet();
    return (s.initialising || g_graphicsState.inPresent) ? 1 : 0;
}

// Unlike VSyncWaitSet, this path does not check whether the library has started, so the window
// part can change the setting at any time.
void GfxVSyncWaitSetHook(int wait) {
    g_graphicsState.vsyncOff = wait ? 0 : 1;
}

// Only the window mode changed: the restart is forced.
int GfxScreenModeChangeHook() {
    return ScreenModeChange(-1, -1, -1, 1, -1, 0);
}

// The output pointers are written only while a mode change is marked. The 0 answer leaves them
// untouched.
int GfxScreenModeChangingHook(int* previousWidth, int* previousHeight) {
    if (!g_graphicsState.screenModeChanging) return 0;
    *previousWidth = g_graphicsState.previousWidth;
    *previousHeight = g_graphicsState.previousHeight;
    return 1;
}

void GfxGdiUseSetHook(int use) {
    GdiUseFlagSet(use);
}

// Always answers 0, whatever the lost-device check finds.
int GfxDeviceRecoverHook() {
    Gfx_DeviceLostCheck();
    return 0;
}

// Exclusive full screen left as the window loses activation (0) and taken again as it regains it
// (1): Direct3D 11 switches its output, the other back ends end their device and make it again.
int GfxFullScreenOutputHook(int on) {
    if (GraphicsApiType == kGraphicsApiD3D11) {
        const GFX_BACKEND* backend = GfxBackendGet(kGraphicsApiD3D11);
        // Answers 0 when the Direct3D 11 back end or its full-screen entry is missing.
        return backend && backend->FullscreenStateSet ? backend->FullscreenStateSet(on) : 0;
    }
    if (on) return GraphicsDeviceRestore();
    Gfx_GraphSystemTeardown();
    return 0;
}

}  // namespace

GRAPHICS_STATE& GraphicsStateGet() {
    return g_graphicsState;
}

// The background channels stay in the state as separate integers and are packed only here, so one
// setting serves any pixel format.
uint32_t BackgroundPixel(const COLOR_FORMAT* format) {
    const GRAPHICS_STATE& g = g_graphicsState;
    return PixelFromRgba(format, g.backgroundR, g.backgroundG, g.backgroundB, g.backgroundA);
}

namespace {

// Colour type 0 for a 16-bit screen and 1 otherwise, the same rule SoftScreenImagesCreate and
// GraphicsInit use.
const COLOR_FORMAT* GfxScreenSoftFormat() {
    return MemImgColorDataGet(ScreenColorBitsGet() == 16 ? 0 : 1, 0, 0);
}

}  // namespace

// The software path looks up the format on every call and always fixes alpha at 255.
uint32_t ScreenColorFromRgb(int r, int g, int b) {
    // A hardware back end takes ARGB8888; g and b are not masked there.
    if (g_graphicsState.hardwareActive) return 0xFF000000u + (uint32_t(r) << 16) + (uint32_t(g) << 8) + uint32_t(b);
    return PixelFromRgba(GfxScreenSoftFormat(), r, g, b, 255);
}

// Always returns 0. A null output pointer is skipped, so a caller can ask for one channel only.
int ScreenColorToRgb(uint32_t color, int* r, int* g, int* b) {
    int red, green, blue;
    if (g_graphicsState.hardwareActive) {
        red = int(color >> 16 & 0xFF);
        green = int(color >> 8 & 0xFF);
        blue = int(color & 0xFF);
    } else {
        const COLOR_FORMAT* f = GfxScreenSoftFormat();
        auto channel = [color](uint32_t mask, int shift, int width) {
            // Scales the masked field up to 0-255. For example, a 5-bit field holding 16 gives 16
            // * 255 / 31 = 131, and 31 gives 255.
            return int(((color & mask) >> shift) * 255u / ((1u << width) - 1u));
        };
        red = channel(f->redMask, f->redShift, f->redWidth);
        green = channel(f->greenMask, f->greenShift, f->greenWidth);
        blue = channel(f->blueMask, f->blueShift, f->blueWidth);
    }
    if (r) *r = red;
    if (g) *g = green;
    if (b) *b = blue;
    return 0;
}

// Builds the four software images at the main screen size. It needs mainWidth, mainHeight and
// colorBits set first.
int SoftScreenImagesCreate() {
    GRAPHICS_STATE& g = g_graphicsState;
    const int colorType = g.colorBits == 16 ? 0 : 1;
    // A failure is reported as one, whatever the log call answers.
    if (MemImgScreenInit(&g.mainScreen, g.mainWidth, g.mainHeight, colorType) < 0) {
        LogPutUtf16(u"仮画面用の MEMIMG の作成に失敗しました\n");
        return -1;
    }
    if (MemImgScreenInit(&g.auxScreen, g.mainWidth, g.mainHeight, colorType) < 0) {
        LogPutUtf16(u"補助用の MEMIMG の作成に失敗しました\n");
        return -1;
    }
    // The two font work images are zeroed before MemImgInit, so that MemImgInit starts from an
    // empty record.
    std::memset(&g.fontWork, 0, sizeof g.fontWork);
    std::memset(&g.fontWorkAlpha, 0, sizeof g.fontWorkAlpha);
    MemImgInit(&g.fontWork, g.mainWidth, g.mainHeight, -1, 0, colorType, 0, 0, 0, nullptr);
    MemImgInit(&g.fontWorkAlpha, g.mainWidth, g.mainHeight, -1, 0, colorType, 0, 1, 0, nullptr);
    // Only the main screen is cleared, to the background colour in its own format. Drawing then
    // goes to it.
    MemImgClear(&g.mainScreen, nullptr, BackgroundPixel(g.mainScreen.store->colorFormat));
    g.drawTarget = &g.mainScreen;
    return 0;
}

// Releases all four images whether or not creation got that far. GraphicsTerminate depends on this
// after a partial start.
int SoftScreenImagesRelease() {
    GRAPHICS_STATE& g = g_graphicsState;
    MemImgTerminate(&g.mainScreen);
    MemImgTerminate(&g.auxScreen);
    MemImgTerminate(&g.fontWork);
    MemImgTerminate(&g.fontWorkAlpha);
    g.drawTarget = nullptr;
    return 0;
}

int GraphicsInit() {
    GRAPHICS_STATE& g = g_graphicsState;
    // A second call while started does nothing and reports success.
    if (g.initialised) return 0;
    GraphicsHooksInstall();
    // A zero width or height falls back to 640 x 480.
    if (g.mainWidth == 0 || g.mainHeight == 0) MainScreenSizeSet(640, 480);
    // An unset colour depth becomes 16 bits, colour type 0.
    if (g.colorBits == 0) {
        g.colorBits = 16;
        MemImgDefaultColorTypeSet(0);
    } else {
        MemImgDefaultColorTypeSet(g.colorBits == 16 ? 0 : 1);
    }
    GfxRegisterHandleTypes();
    if (GraphicsInitPlatform() < 0) {
        // The handle types are registered: the end takes them down again.
        g.initialised = 1;
        GraphicsTerminate();
        return -1;
    }
    g.initialised = 1;
    // A hardware back end keeps its own device state, so the software screen images are made only
    // when no back end is active.
    if (g.hardwareActive) {
        Gfx_DeviceStateInit();
    } else if (SoftScreenImagesCreate() != 0) {
        GraphicsTerminate();
        return -1;
    }
    DrawSettingsInit();
    MemImgTablesInit();
    // Font caches are graphs of this device: the fonts start with it and end with it.
    FontSystemInit();
    MaskSystemInit();
    if (Gfx_StartupFinish() < 0) {
        GraphicsTerminate();
        return -1;
    }
    // Clears and presents six frames. Each present is bracketed by inPresent, so
    // GfxStartingOrPresentingHook answers 1 during it.
    for (int i = 0; i < 6; ++i) {
        DrawScreenClear(nullptr);
        g.inPresent = 1;
        Gfx_FramePresent();
        ++g.presentCount;
        g.inPresent = 0;
    }
    return 0;
}

// Always returns 0. It also ends the fonts when graphics never started, before the started check.
int GraphicsTerminate() {
    GRAPHICS_STATE& g = g_graphicsState;
    // Also when graphics never started: a failed start leaves no fonts behind.
    FontSystemTerm();
    if (!g.initialised) return 0;
    // Stays set through the whole shut-down and is cleared only at the end.
    g.terminating = 1;
    MaskSystemTerm();
    // Models are deleted before graphs and buffers, the records they use.
    MV1_ModelDeleteAll();
    MV1_ModelBaseDeleteAll();
    Live2D_ModelDeleteAll();
    // Graph deletion goes through GraphKeepOnDeleteAllCheck. Shadow maps are deleted before the
    // system-memory pools are cleared, and buffers and shaders are deleted after that.
    HandleDeleteAll(kHandleTypeGraph, GraphKeepOnDeleteAllCheck);
    HandleDeleteAll(kHandleTypeShadowMap, nullptr);
    Gfx_SysMemPoolsClear();
    HandleDeleteAll(kHandleTypeVertexBuffer, nullptr);
    HandleDeleteAll(kHandleTypeIndexBuffer, nullptr);
    HandleDeleteAll(kHandleTypeShaderConstantBuffer, nullptr);
    HandleDeleteAll(kHandleTypeShader, nullptr);
    LightSystemReset();
    g.defaultLight = -1;
    ShaderBindStateGet() = SHADER_BIND_STATE{};
    // The software images go before the platform ends. The handle tables themselves are ended only
    // once the platform is down.
    SoftScreenImagesRelease();
    // The front-screen refresh must not tick into a part that has ended.
    Platform::Displays().TimerKill();
    GraphicsTermPlatform();
    // The vertex copy and the three work buffers are freed and their sizes zeroed, so the next
    // start grows them again from nothing.
    MX_FREE(g.vertexCopy);
    g.vertexCopy = nullptr;
    g.vertexCopySize = 0;
    GraphSpecialHandlesForget();
    HandleManageTerm(kHandleTypeShadowMap);
    HandleManageTerm(kHandleTypeVertexBuffer);
    HandleManageTerm(kHandleTypeIndexBuffer);
    HandleManageTerm(kHandleTypeShader);
    HandleManageTerm(kHandleTypeShaderConstantBuffer);
    HandleManageTerm(kHandleTypeGraph);
    for (int i = 0; i < 3; ++i) {
        MX_FREE(g.workBuffers[i]);
        g.workBuffers[i] = nullptr;
        g.workBufferSizes[i] = 0;
    }
    g.blendImage = nullptr;
    // These flags are cleared last, so that a later GraphicsInit runs the full start-up again.
    g.hardwareActive = 0;
    g.terminating = 0;
    g.initialised = 0;
    return 0;
}

int FramePresentBase() {
    GRAPHICS_STATE& g = g_graphicsState;
    g.inPresent = 1;
    int result = -1;
    // Returns -1 without presenting when the library has not started, an end was requested, or
    // graphics are down. inPresent is still set and cleared around the check.
    if (LibSystemStateGet().initialised && !EndRequestGet() && g.initialised) {
        ModelMaskedDrawClose();
        result = Gfx_FramePresent();
        ++g.presentCount;
    }
    g.inPresent = 0;
    return result;
}

int FramePresent() {
    return FramePresentBase();
}

int FramePresentForWindow() {
    // Only the hardware path prepares the sub back buffer before the shared present.
    if (g_graphicsState.hardwareActive) Gfx_SubBackBufferPrepare();
    return FramePresentBase();
}

// mainWidth and mainHeight keep a zero exactly as given. The query size and the math part get 640
// or 480 in its place.
void MainScreenSizeSet(int width, int height) {
    GRAPHICS_STATE& g = g_graphicsState;
    g.mainWidth = width;
    g.mainHeight = height;
    g.queryWidth = width == 0 ? 640 : width;
    g.queryHeight = height == 0 ? 480 : height;
    MathScreenSizeSet(g.queryWidth, g.queryHeight);
}

// Always returns 0. A zero size is never reported: it is replaced with 640 or 480 even if the
// query fields were never set.
int MainScreenSizeGet(int* width, int* height) {
    const GRAPHICS_STATE& g = g_graphicsState;
    if (width) *width = g.queryWidth == 0 ? 640 : g.queryWidth;
    if (height) *height = g.queryHeight == 0 ? 480 : g.queryHeight;
    return 0;
}

int ScreenColorBitsGet() {
    return g_graphicsState.colorBits == 0 ? 16 : g_graphicsState.colorBits;
}

// Returns the raw fields, which can still be 0 before start-up, unlike MainScreenSizeGet and
// ScreenColorBitsGet.
int ScreenModeGet(int* width, int* height, int* colorBits) {
    const GRAPHICS_STATE& g = g_graphicsState;
    if (width) *width = g.mainWidth;
    if (height) *height = g.mainHeight;
    if (colorBits) *colorBits = g.colorBits;
    return 0;
}

// Accepted only before the library starts, with -1 afterwards. It records a refusal, not a choice.
int HardwareRenderSet(int flag) {
    if (LibSystemStateGet().initialised) return -1;
    g_graphicsState.hardwareRefused = flag ? 0 : 1;
    return 0;
}

// Before start-up it reports the request. After start-up it reports whether a hardware back end is
// actually running.
int HardwareRenderGet() {
    if (!LibSystemStateGet().initialised) return g_graphicsState.hardwareRefused ? 0 : 1;
    return g_graphicsState.hardwareActive ? 1 : 0;
}

// Accepted only before the library starts. Otherwise it returns -1 and the setting is unchanged.
int VSyncWaitSet(int flag) {
    if (LibSystemStateGet().initialised) return -1;
    g_graphicsState.vsyncOff = flag ? 0 : 1;
    return 0;
}

int VSyncWaitGet() {
    return g_graphicsState.vsyncOff ? 0 : 1;
}

int PixelCentreFlagGet() {
    return g_graphicsState.pixelCentre;
}

namespace {
// -1 means no test override. Any value of 0 or more is answered as it stands.
int g_shaderModelTest = -1;
}  // namespace

// The software renderer runs no shaders; the hardware back ends answer for themselves.
int ShaderModelGet() {
    if (g_shaderModelTest >= 0) return g_shaderModelTest;
    return g_graphicsState.hardwareActive ? Gfx_ShaderModelGet() : 0;
}

int ShaderModelTestSet(int model) {
    const int previous = g_shaderModelTest;
    // Any negative value is stored as -1, which ends the override.
    g_shaderModelTest = model < 0 ? -1 : model;
    return previous;
}

// Indexes 0-2 only. A buffer only ever grows: with 100 bytes reserved, asking for 64 does nothing,
// while asking for 200 reallocates.
int WorkBufferReserve(int index, uint32_t size) {
    if (index < 0 || index > 2) return -1;
    GRAPHICS_STATE& g = g_graphicsState;
    if (g.workBufferSizes[index] >= size) return 0;
    void* grown = MemReallocDefault(g.workBuffers[index], size, __FILE__, __LINE__);
    // The record is written only on success, so a failed growth leaves the previous pointer and
    // size in place.
    if (!grown) return -1;
    g.workBuffers[index] = grown;
    g.workBufferSizes[index] = size;
    return 0;
}

const COLOR_FORMAT* StandardColorFormatGet(int index) {
    struct StandardFormats {
        COLOR_FORMAT formats[5];
        StandardFormats() {
            ColorFormatSetup(&formats[0], 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0);
            ColorFormatSetup(&formats[1], 16, 0xF800, 0x07C0, 0x003E, 0, 0, 0, 0);
            ColorFormatSetup(&formats[2], 16, 0x7C00, 0x03E0, 0x001F, 0, 0, 0, 0);
            ColorFormatSetup(&formats[3], 32, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, 0);
            ColorFormatSetup(&formats[4], 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0);
        }
    };
    // Built once on the first call. Indexes 0-2 are 16-bit formats and 3-4 are 32-bit formats.
    static const StandardFormats table;
    // Any index outside 0-4 gets nullptr.
    if (index < 0 || index > 4) return nullptr;
    return &table.formats[index];
}

// No vertex batch exists while the software renderer draws; a back end flushes its own.
int DrawBatchFlush() {
    // Flushes the back end's vertex batch first, then pending model draws. It always returns 0.
    Gfx_VertexBatchFlush(0);
    MV1_PendingDrawFlush();
    return 0;
}

void SinCosFast(float angle, float* sine, float* cosine) {
    // Outside ±10 the float rounding trick loses precision, so the exact routine is used.
    if (angle < -10.0f || angle > 10.0f) {
        SinCosFloat(angle, sine, cosine);
        return;
    }
    // Adding 1.5 x 2^23 leaves the nearest integer in the float's low mantissa bits.
    const float shifted = angle * 10430.378f + 12582912.0f;
    uint32_t bits;
    std::memcpy(&bits, &shifted, sizeof bits);
    // The low 16 bits of the rounded value index the table, so any angle wraps into the table's
    // 0x10000 range.
    const uint32_t index = bits & 0xFFFF;
    const float* table = SinTable();
    *sine = table[index];
    *cosine = table[(index + 0x4000) & 0xFFFF];
}

// The text must not be null. It counts the UTF-16 units before the terminating zero.
int WideStrLen(const char16_t* text) {
    int n = 0;
    while (text[n] != 0) ++n;
    return n;
}

namespace {
// The on-screen log could draw: the main window exists with the object it would draw
// through (the Direct3D 11 device, else the display's vertical-blank object).
int GfxScreenLogDeviceReady() {
    // A check made before any drawing: with no main window the log cannot draw.
    if (WindowStateGet().mainWindow == 0) return 0;
    return GraphicsApiType == kGraphicsApiD3D11 ? (Gfx_DeviceExists() != 0 ? 1 : 0) : DirectDrawObjectExists();
}
}  // namespace

// Sets the screen-log check unconditionally. Each window hook is set only where it is still null.
void GraphicsHooksInstall() {
    ScreenLogDeviceCheckSet(&GfxScreenLogDeviceReady);
    // An entry already set (a recording hook of a test) is left in place.
    WINDOW_PART_HOOKS& hooks = WindowPartHooksGet();
    if (!hooks.FullScreenModeGet) hooks.FullScreenModeGet = &FullScreenModeGet;
    if (!hooks.ChosenDisplayDesktopGet) hooks.ChosenDisplayDesktopGet = &ChosenDisplayDesktopGet;
    if (!hooks.MainScreenSizeGet) hooks.MainScreenSizeGet = &MainScreenSizeGet;
    if (!hooks.ScreenColorBitsGet) hooks.ScreenColorBitsGet = &ScreenColorBitsGet;
    if (!hooks.ScreenModeChange) hooks.ScreenModeChange = &GfxScreenModeChangeHook;
    if (!hooks.ScreenModeChangingGet) hooks.ScreenModeChangingGet = &GfxScreenModeChangingHook;
    if (!hooks.FramePresentForWindow) hooks.FramePresentForWindow = &FramePresentForWindow;
    if (!hooks.GraphRestoreHandlerIsSet) hooks.GraphRestoreHandlerIsSet = &GraphRestoreHandlerIsSet;
    if (!hooks.WindowToScreenPos) hooks.WindowToScreenPos = &WindowToScreenPos;
    if (!hooks.ScreenToWindowPos) hooks.ScreenToWindowPos = &ScreenToWindowPos;
    if (!hooks.DeviceRecoverCheck) hooks.DeviceRecoverCheck = &GfxDeviceRecoverHook;
    if (!hooks.FullScreenOutputSet) hooks.FullScreenOutputSet = &GfxFullScreenOutputHook;
    if (!hooks.Direct3DDeviceExists) hooks.Direct3DDeviceExists = &Gfx_DeviceExists;
    if (!hooks.DirectDrawObjectExists) hooks.DirectDrawObjectExists = &DirectDrawObjectExists;
    if (!hooks.GraphicsStartingOrPresenting) hooks.GraphicsStartingOrPresenting = &GfxStartingOrPresentingHook;
    if (!hooks.DrawScreenGet) hooks.DrawScreenGet = &DrawScreenGet;
    if (!hooks.VSyncWaitGet) hooks.VSyncWaitGet = &VSyncWaitGet;
    if (!hooks.VSyncWaitSet) hooks.VSyncWaitSet = &GfxVSyncWaitSetHook;
    if (!hooks.GdiUseGet) hooks.GdiUseGet = &GdiUseFlagGet;
    if (!hooks.GdiUseSet) hooks.GdiUseSet = &GfxGdiUseSetHook;
    if (!hooks.SysMemPoolsTrim) hooks.SysMemPoolsTrim = &Gfx_SysMemPoolsTrim;
    if (!hooks.MaskScreenUseGet) hooks.MaskScreenUseGet = &MaskScreenUseGet;
    if (!hooks.MaskScreenUseSet) hooks.MaskScreenUseSet = [](int use) { MaskScreenUseSet(use); };
}

}  // namespace MxLib
