/*
 * Keeps the one DRAW_SETTINGS record that draws read, and pushes each change to both renderers:
 * the software renderer through the MemImg setters and the hardware back end through Gfx_ calls.
 * Most setters return at once when the value is unchanged, flush pending batched draws first when
 * the change would affect them, and raise stateChanged so the device state is rebuilt.
 * DrawSettingsInit rebuilds the record from zero and ends by selecting the draw screen and the
 * area, which DrawScreenSet refuses before initialisation. Changing the screen and changing the
 * area are separate steps: DrawScreenSet leaves the area alone, and DrawAreaSet clamps to
 * whichever screen is current.
 */
#include "mxlib/graphics/draw_settings.h"

#include <algorithm>
#include <cstring>

#include "mxlib/core/window_state.h"
#include "mxlib/graphics/graph_query.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/light.h"
#include "mxlib/graphics/mask_screen.h"
#include "mxlib/graphics/shadow_map.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "mxlib/graphics/texture_depth_state.h"
#include "mxlib/graphics/transform_state.h"
#include "mxlib/image/image_load.h"

namespace MxLib {

namespace {

DRAW_SETTINGS g_drawSettings{};

int Clamp255(int v) {
    return std::clamp(v, 0, 255);
}

bool IsScreenCode(HANDLE_ID screen) {
    // The codes -2, -3, -4 and -16 name screens rather than graph handles; any other value is
    // looked up as a graph.
    return screen == -2 || screen == -4 || screen == -3 || screen == -16;
}

uint32_t PackedBright(const DRAW_SETTINGS& s) {
    // Brightness is packed as 0xRRGGBB for the software renderer; e.g. 255, 128, 0 gives 0xFF8000.
    return (uint32_t(s.brightR) << 16) | (uint32_t(s.brightG) << 8) | uint32_t(s.brightB);
}

}  // namespace

DRAW_SETTINGS& DrawSettingsGet() {
    return g_drawSettings;
}

int DrawSettingsInit() {
    DRAW_SETTINGS& s = g_drawSettings;
    // The requested area and the preserved field survive the reset; everything else starts from
    // zero before the defaults below.
    const MX_RECT requested = s.requestedArea;
    const int32_t preserved = s.preserved;
    std::memset(&s, 0, sizeof s);
    LightSystemReset();
    TransformStateInit();
    s.requestedArea = requested;
    s.preserved = preserved;
    // Each of the 16 stages gets address mode 3 on all three axes.
    for (int i = 0; i < 16; ++i) s.textureAddressU[i] = s.textureAddressV[i] = s.textureAddressW[i] = 3;
    s.blendGraph = -1;
    s.depth2D[2] = 4;
    s.depth3D[2] = 4;
    s.stateChanged = 1;
    s.depthValue2D = 0.2f;
    s.material = MATERIAL_PARAMS{{0.8f, 0.8f, 0.8f, 1.0f}, {}, {0.8f, 0.8f, 0.8f, 0.0f}, {}, 20.0f};
    s.materialChanged = 1;
    ImageLoadSettings().transFlag.store(1);
    GraphicsStateGet().create.keyAlpha = 1;
    s.drawMode = 0;
    s.maxAnisotropy = 1;
    s.fillMode = 3;
    s.blendMode = 0;
    s.alphaTestMode = -1;
    s.brightR = s.brightG = s.brightB = 255;
    MemImgDrawBrightSet(0xFFFFFF);
    MemImgBlendModeSet(0, 0);
    Gfx_DiffuseColorRefresh();
    // Each differs in the zero-filled record, so the device is always handed the default fog.
    if (s.fogMode != 3) {
        DrawBatchFlush();
        s.fogMode = 3;
        Gfx_FogVertexModeSet(3);
    }
    if (s.fogColor != 0xFFFFFFFF) {
        DrawBatchFlush();
        s.fogColor = 0xFFFFFFFF;
        Gfx_FogColorSet(0xFFFFFFFF);
    }
    if (s.fogStart != 0.0f || s.fogEnd != 1500.0f) {
        DrawBatchFlush();
        s.fogStart = 0.0f;
        s.fogEnd = 1500.0f;
        Gfx_FogStartEndSet(0.0f, 1500.0f);
    }
    GraphicsStateGet().create.colorBits = 0;
    GraphicsStateGet().blendImage = nullptr;
    // A screen code goes in first, so DrawScreenSet sees a screen as the previous target rather
    // than handle 0 from the zeroed record, and does not present, since it is not -4.
    s.drawScreen = -2;
    DrawScreenSet(-4);
    int w = 0, h = 0;
    GraphSizeGet(s.drawScreen, &w, &h);
    // The area is then set to the whole new screen, since DrawScreenSet itself leaves the area
    // alone.
    DrawAreaSet(0, 0, w, h);
    GraphicsStateGet().defaultLight = DirLightHandleCreate(1.0f, -1.0f, 1.0f);
    TransformStateInit();
    s.stateChanged = 1;
    return 0;
}

int TextDrawingFlag = 0;

int BlendModeSet(int mode, int param) {
    DRAW_SETTINGS& s = g_drawSettings;
    // Both hardware back ends index their blend tables with the mode.
    if (mode < 0 || mode >= kBlendModeCount) return -1;
    // A repeat of the current mode and parameter returns before WindowInactiveWait.
    if (s.blendMode == mode && s.blendParam == param) return 0;
    WindowInactiveWait();
    // Only a new mode marks the device state changed; a new parameter alone reaches the renderers
    // through the two calls below.
    if (s.blendMode != mode) s.stateChanged = 1;
    s.blendMode = mode;
    s.blendParam = Clamp255(param);
    MemImgBlendModeSet(mode, s.blendParam);
    Gfx_DiffuseColorRefresh();
    return 0;
}

int BlendModeGet(int* mode, int* param) {
    if (mode) *mode = g_drawSettings.blendMode;
    if (param) *param = g_drawSettings.blendParam;
    return 0;
}

int DrawBrightnessSet(int r, int g, int b) {
    DRAW_SETTINGS& s = g_drawSettings;
    if (s.brightR == r && s.brightG == g && s.brightB == b) return 0;
    // Each channel is clamped to 0 .. 255 before it is stored and packed for the software
    // renderer.
    s.brightR = uint8_t(Clamp255(r));
    s.brightG = uint8_t(Clamp255(g));
    s.brightB = uint8_t(Clamp255(b));
    MemImgDrawBrightSet(PackedBright(s));
    Gfx_DiffuseColorRefresh();
    return 0;
}

int DrawAddColorSet(int r, int g, int b) {
    DRAW_SETTINGS& s = g_drawSettings;
    if (s.addColor[0] == r && s.addColor[1] == g && s.addColor[2] == b) return 0;
    // Pending batched draws are flushed first so they keep the old add colour; the float copies
    // are the same values over 255, e.g. 51 gives 0.2.
    DrawBatchFlush();
    s.addColor[0] = r;
    s.addColor[1] = g;
    s.addColor[2] = b;
    s.addColorF[0] = float(r) / 255.0f;
    s.addColorF[1] = float(g) / 255.0f;
    s.addColorF[2] = float(b) / 255.0f;
    Gfx_DrawAddColorApply(r, g, b);
    return 0;
}

int DrawAddColorGet(int* r, int* g, int* b) {
    if (r) *r = g_drawSettings.addColor[0];
    if (g) *g = g_drawSettings.addColor[1];
    if (b) *b = g_drawSettings.addColor[2];
    return 0;
}

int DrawModeSet(int mode) {
    DRAW_SETTINGS& s = g_drawSettings;
    if (s.drawMode == mode) return 0;
    s.drawMode = mode;
    s.stateChanged = 1;
    Gfx_DrawModeSet(mode);
    return 0;
}

int AlphaTestSet(int mode, int ref) {
    DRAW_SETTINGS& s = g_drawSettings;
    if (s.alphaTestMode == mode && s.alphaTestRef == ref) return 0;
    WindowInactiveWait();
    // The mode is stored as given; only the reference is clamped.
    s.alphaTestMode = mode;
    s.stateChanged = 1;
    s.alphaTestRef = Clamp255(ref);
    Gfx_DiffuseColorRefresh();
    return 0;
}

int FogEnableSet(int flag) {
    DRAW_SETTINGS& s = g_drawSettings;
    if (s.fogEnable == flag) return 0;
    // Flushed before the switch so batched draws keep the fog state they were made with.
    DrawBatchFlush();
    s.fogEnable = flag;
    s.stateChanged = 1;
    Gfx_FogEnableSet(flag);
    return 0;
}

int BlendGraphParamSet(HANDLE_ID handle, int type, int param1, int param2) {
    DRAW_SETTINGS& s = g_drawSettings;
    GRAPH_RECORD* record = nullptr;
    // A positive handle must name an existing graph, or the call fails with nothing changed; zero
    // or a negative handle clears the blend graph to -1.
    if (handle > 0) {
        record = GraphRecordGet(handle, 0);
        if (!record) return -1;
        s.blendGraph = handle;
    } else {
        s.blendGraph = -1;
    }
    WindowInactiveWait();
    int params[2] = {0, 0};
    // Type 0 hands the back end the clamped first parameter, and type 1 the clamped border
    // parameter and range, which also build the software renderer's blend table; other types hand
    // zeros.
    if (record && type == 0) params[0] = Clamp255(param1);
    s.blendGraphType = type;
    s.blendGraphParam = param1;
    if (record && type == 1) {
        s.blendBorderParam = params[0] = Clamp255(param1);
        s.blendBorderRange = params[1] = Clamp255(param2);
        MemImgBlendGraphTableSet(s.blendBorderParam, s.blendBorderRange);
    }
    // The device draws read the blend texture and its parameters from the back end.
    if (GraphicsStateGet().hardwareActive) Gfx_BlendGraphSet(record, type, params);
    // The software renderer blends from the graph's original image; without a graph or an
    // original, the blend image is cleared.
    GraphicsStateGet().blendImage = record && record->orig ? &record->orig->image : nullptr;
    return 0;
}

int BlendGraphSet(HANDLE_ID handle, int type, int param1, int param2) {
    // Types above 2 are refused here; BlendGraphWipeSet is type 1 with a border parameter and
    // range.
    if (type > 2) return -1;
    return BlendGraphParamSet(handle, type, param1, param2);
}

int BlendGraphWipeSet(HANDLE_ID handle, int borderParam, int borderRange) {
    return BlendGraphSet(handle, 1, borderParam, borderRange);
}

HANDLE_ID DrawScreenGet() {
    return g_drawSettings.drawScreen;
}

int DrawScreenSizeGet(int* width, int* height) {
    if (width) *width = g_drawSettings.drawScreenWidth;
    if (height) *height = g_drawSettings.drawScreenHeight;
    return 0;
}

int DrawScreenSet(HANDLE_ID screen) {
    GRAPHICS_STATE& g = GraphicsStateGet();
    DRAW_SETTINGS& s = g_drawSettings;
    if (!g.initialised) return -1;
    WindowInactiveWait();
    GRAPH_RECORD* record = nullptr;
    // A graph target must exist and be drawable; screen codes skip these checks.
    if (!IsScreenCode(screen)) {
        record = GraphRecordGet(screen, 0);
        if (!record || !record->orig || !record->orig->desc[kDescDrawable]) return -1;
        // Refused before anything is switched, so a refusal leaves the old screen fully in force.
        if (!g.hardwareActive && record->orig->image.store && record->orig->image.store->alphaFlag) return -1;
    }
    // Leaving the front screen shows what was drawn on it; in full screen the device first makes
    // the sub back buffer that present scales from.
    if (s.drawScreen == -4) {
        if (g.hardwareActive) Gfx_SubBackBufferPrepare();
        FramePresentBase();
    }
    // Masking is switched off across the change and back on over the new screen, whose size
    // the mask screen then covers.
    const int maskUse = MaskScreenUseGet();
    if (maskUse) MaskScreenUseSet(0);
    const HANDLE_ID previous = s.drawScreen;
    GRAPH_RECORD* previousRecord = IsScreenCode(previous) ? nullptr : GraphRecordGet(previous, 0);
    // From here the switch is committed, and the first surface and mip slots reset to 0.
    s.drawScreen = screen;
    s.surfaceIndex[0] = 0;
    s.mipLevel[0] = 0;
    int w = 0, h = 0;
    // A screen whose size cannot be read keeps the stored width and height of the old one, while
    // the mask screen below is sized 0 by 0.
    if (GraphSizeGet(screen, &w, &h) == 0) {
        s.drawScreenWidth = w;
        s.drawScreenHeight = h;
    } else {
        w = h = 0;
    }
    if (MaskScreenStateGet().created) MaskScreenCreateSized(1, w, h);
    // The hardware back end binds the new target itself, given both the new and the previous graph
    // records; the software renderer just points drawTarget at the graph's image or the main
    // screen.
    if (g.hardwareActive) {
        Gfx_DrawTargetAlphaUpdate();
        Gfx_DrawScreenSet(screen, 0, 0, record, previousRecord, nullptr, nullptr);
    } else {
        g.drawTarget = record ? &record->image : &g.mainScreen;
    }
    if (maskUse) MaskScreenUseSet(maskUse);
    // The camera is set up knowing which screen is being left.
    DrawScreenCameraSetup(previous);
    // The platform starts or keeps the front-screen refresh.
    Gfx_DrawScreenSetFinish(screen);
    return 0;
}

void DrawAreaStore(const MX_RECT& area) {
    // Stores the area as given, with no clamping, emptiness check or viewport, and tells the
    // software renderer; DrawAreaSetDirect also hands it to the device.
    DRAW_SETTINGS& s = g_drawSettings;
    s.drawArea = area;
    s.drawAreaF[0] = float(area.left);
    s.drawAreaF[1] = float(area.top);
    s.drawAreaF[2] = float(area.right);
    s.drawAreaF[3] = float(area.bottom);
    MemImgDrawAreaSet(&area);
}

void DrawAreaSetDirect(const MX_RECT& area) {
    DrawAreaStore(area);
    if (GraphicsStateGet().hardwareActive) Gfx_DrawAreaApply();
}

int DrawAreaSet(int left, int top, int right, int bottom) {
    DRAW_SETTINGS& s = g_drawSettings;
    // Batched draws and an open masked model draw are finished under the old area before it
    // changes.
    DrawBatchFlush();
    ModelMaskedDrawClose();
    s.requestedArea = {left, top, right, bottom};
    int width = 0, height = 0;
    const HANDLE_ID screen = s.drawScreen;
    // The size the area is clamped to depends on the target: the main screen size for -2 and -4,
    // refusal for other screen codes, a shadow map's own size, and otherwise the graph's size.
    if (screen == -2 || screen == -4) {
        MainScreenSizeGet(&width, &height);
    } else if (IsScreenCode(screen)) {
        return -1;
    } else if (const SHADOWMAP_RECORD* shadow = ShadowMapRecordGet(screen, 0)) {
        // A shadow map not yet set up has no size.
        if (shadow->width < 0 || shadow->height < 0) return -1;
        width = shadow->width;
        height = shadow->height;
    } else if (GraphSizeGet(screen, &width, &height) < 0) {
        return -1;
    } else if (s.mipLevel[0] > 0) {
        // A target bound at a mip level is that level's size.
        MipLevelSizeCalc(width, height, s.mipLevel[0], &width, &height);
    }
    // Reversed corners are swapped, then each edge is clamped to the target; e.g. on 640 by 480,
    // (700, -10, 100, 300) becomes (100, 0, 640, 300).
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    const MX_RECT area = {std::clamp(left, 0, width), std::clamp(top, 0, height), std::clamp(right, 0, width),
                          std::clamp(bottom, 0, height)};
    s.drawArea = area;
    s.drawAreaF[0] = float(area.left);
    s.drawAreaF[1] = float(area.top);
    s.drawAreaF[2] = float(area.right);
    s.drawAreaF[3] = float(area.bottom);
    MemImgDrawAreaSet(&area);
    // Nothing is drawn into an empty area, so the device keeps the area it has.
    s.emptyArea = (area.left == area.right || area.top == area.bottom) ? 1 : 0;
    if (s.emptyArea) return 0;
    const int areaWidth = area.right - area.left, areaHeight = area.bottom - area.top;
    MAT4D viewport;
    // The viewport is centred on the area: the full 640 by 480 screen gives the centre 320, 240.
    MatrixViewportD(&viewport, area.left + areaWidth / 2, area.top + areaHeight / 2, areaWidth, areaHeight);
    ViewportMatrixSet(&viewport);
    // Clearing the 2D and 3D setup flags makes the next draws redo their setup for the new
    // viewport.
    s.setup2D = 0;
    s.setup3D = 0;
    if (GraphicsStateGet().hardwareActive) Gfx_DrawAreaApply();
    return 0;
}

int DrawAreaGet(MX_RECT* rect) {
    if (rect) *rect = g_drawSettings.drawArea;
    return 0;
}

int ShaderRenderTargetSet(int slot, HANDLE_ID screen, int surfaceIndex, int mipLevel) {
    // The slot must be below the render target count, and slot 0 is allowed even when the count is
    // 0.
    if (slot < 0 || slot >= std::max(GraphicsStateGet().renderTargetCount, 1)) return -1;
    // A plain slot 0 bind goes through the full DrawScreenSet; other binds only swap the device
    // target and move neither the software draw target nor the mask screen.
    if (slot == 0 && surfaceIndex == 0 && mipLevel == 0) return DrawScreenSet(screen);
    // The software renderer has one draw target.
    if (!GraphicsStateGet().hardwareActive) return -1;
    DRAW_SETTINGS& s = g_drawSettings;
    const HANDLE_ID previous = s.drawScreen;
    // A target the device refuses leaves the slot as it was.
    const int keptWidth = s.drawScreenWidth, keptHeight = s.drawScreenHeight;
    // The old target, size, surface and mip are kept so that a refusal by the device restores them
    // exactly.
    const HANDLE_ID keptTarget = slot > 0 ? s.renderTargets[slot - 1] : previous;
    const int keptSurface = s.surfaceIndex[slot], keptMip = s.mipLevel[slot];
    if (slot == 0) {
        s.drawScreen = screen;
        int w = 0, h = 0;
        if (GraphSizeGet(screen, &w, &h) == 0) {
            if (mipLevel > 0) MipLevelSizeCalc(w, h, mipLevel, &w, &h);
            s.drawScreenWidth = w;
            s.drawScreenHeight = h;
        }
    } else {
        s.renderTargets[slot - 1] = screen;
    }
    s.surfaceIndex[slot] = surfaceIndex;
    s.mipLevel[slot] = mipLevel;
    Gfx_DrawTargetAlphaUpdate();
    if (Gfx_ShaderRenderTargetSet(slot, screen, surfaceIndex, mipLevel) < 0) {
        if (slot == 0) {
            s.drawScreen = keptTarget;
            s.drawScreenWidth = keptWidth;
            s.drawScreenHeight = keptHeight;
        } else {
            s.renderTargets[slot - 1] = keptTarget;
        }
        s.surfaceIndex[slot] = keptSurface;
        s.mipLevel[slot] = keptMip;
        Gfx_DrawTargetAlphaUpdate();
        return -1;
    }
    if (slot == 0) DrawScreenCameraSetup(previous);
    return 0;
}

void DrawTargetsRebind() {
    DRAW_SETTINGS& s = g_drawSettings;
    ShaderRenderTargetSet(0, s.drawScreen, s.surfaceIndex[0], s.mipLevel[0]);
    const GRAPHICS_STATE& g = GraphicsStateGet();
    if (!g.hardwareActive) return;
    // Slots beyond the first are unbound up to the smaller of the device's count and the length of
    // the settings' slot arrays.
    constexpr int kSlots = int(sizeof s.surfaceIndex / sizeof s.surfaceIndex[0]);
    for (int slot = 1; slot < std::min(g.renderTargetCount, kSlots); ++slot) {
        s.renderTargets[slot - 1] = -1;
        s.surfaceIndex[slot] = 0;
        s.mipLevel[slot] = 0;
        Gfx_DrawTargetAlphaUpdate();
        Gfx_ShaderRenderTargetSet(slot, -1, 0, 0);
    }
}

int DrawScreenClear(const MX_RECT* rect) {
    GRAPHICS_STATE& g = GraphicsStateGet();
    ModelMaskedDrawClose();
    // A rectangle with a negative left or top clears the whole screen.
    if (rect && (rect->left < 0 || rect->top < 0)) rect = nullptr;
    if (g.hardwareActive) return Gfx_DrawScreenClear(rect);
    MEMIMG* target = &g.mainScreen;
    if (GRAPH_RECORD* record =
            IsScreenCode(g_drawSettings.drawScreen) ? nullptr : GraphRecordGet(g_drawSettings.drawScreen, 0))
        target = &record->image;
    if (!MemImgIsValid(target)) return 0;
    // The software clear fills with the background pixel in the target's own format; an invalid
    // image is left alone and the call still returns 0.
    MemImgClear(target, rect, BackgroundPixel(target->store->colorFormat));
    return 0;
}

int DrawScreenClearAll() {
    return DrawScreenClear(nullptr);
}

int GraphicsSettingsSave(GRAPHICS_SETTINGS* out) {
    const GRAPHICS_STATE& g = GraphicsStateGet();
    const DRAW_SETTINGS& s = g_drawSettings;
    std::memset(out, 0, sizeof *out);
    // Before initialisation the hardware field reports whether hardware is still allowed;
    // afterwards it reports whether hardware is in use.
    out->hardware = g.initialised ? g.hardwareActive : (g.hardwareRefused ? 0 : 1);
    out->backgroundR = g.backgroundR;
    out->backgroundG = g.backgroundG;
    out->backgroundB = g.backgroundB;
    out->backgroundA = g.backgroundA;
    out->blendMode = s.blendMode;
    out->blendParam = s.blendParam;
    out->drawMode = s.drawMode;
    out->vsyncWait = g.vsyncOff ? 0 : 1;
    out->drawScreen = s.drawScreen;
    out->drawArea = s.drawArea;
    std::memcpy(out->textureAddressU, s.textureAddressU, sizeof out->textureAddressU);
    std::memcpy(out->textureAddressV, s.textureAddressV, sizeof out->textureAddressV);
    std::memcpy(out->textureAddressW, s.textureAddressW, sizeof out->textureAddressW);
    out->maxAnisotropy = s.maxAnisotropy;
    out->cullMode = s.cullMode;
    return 0;
}

int GraphicsSettingsRestore(const GRAPHICS_SETTINGS* in) {
    GRAPHICS_STATE& g = GraphicsStateGet();
    DRAW_SETTINGS& s = g_drawSettings;
    g.backgroundR = in->backgroundR;
    g.backgroundG = in->backgroundG;
    g.backgroundB = in->backgroundB;
    g.backgroundA = in->backgroundA;
    g.backgroundSet = 1;
    BlendModeSet(in->blendMode, in->blendParam);
    DrawModeSet(in->drawMode);
    VSyncWaitSet(in->vsyncWait);
    // The screen is restored before the area, so DrawAreaSet clamps to the restored screen's size.
    DrawScreenSet(in->drawScreen);
    // The hardware choice takes effect only while the graphics are not yet initialised.
    if (!g.initialised) g.hardwareRefused = in->hardware ? 0 : 1;
    DrawAreaSet(in->drawArea.left, in->drawArea.top, in->drawArea.right, in->drawArea.bottom);
    for (int stage = 0; stage < kTextureStages; ++stage)
        TextureAddressModeSet(in->textureAddressU[stage], in->textureAddressV[stage], stage);
    // Cull mode and anisotropy are written straight into the record, and the state is marked
    // changed only when they differ.
    if (s.cullMode != in->cullMode) {
        s.cullMode = in->cullMode;
        s.stateChanged = 1;
    }
    if (s.maxAnisotropy != in->maxAnisotropy) {
        s.maxAnisotropy = in->maxAnisotropy;
        s.stateChanged = 1;
    }
    return 0;
}

}  // namespace MxLib
