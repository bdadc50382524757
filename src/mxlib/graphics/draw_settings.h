#pragma once
// DRAW_SETTINGS: the current settings every draw reads (blend mode, brightness, add colour,
// draw mode, alpha test, blend graph, fog, texture addressing, draw screen and draw area),
// their setters with clamps, the draw screen choice, the draw area, snapshots and clearing.
#include <cstdint>

#include "mxlib/core/handle.h"
#include "mxlib/graphics/soft/rect_clip.h"

namespace MxLib {

// The material of lit 3D draws: colours as r, g, b, a.
struct MATERIAL_PARAMS {
    float diffuse[4], ambient[4], specular[4], emissive[4];
    float power;
};

struct DRAW_SETTINGS {
    int32_t depth2D[4];
    int32_t depth3D[4];
    int32_t emptyArea;
    int32_t fillMode;
    int32_t cullMode;
    int32_t textureAddressU[16], textureAddressV[16], textureAddressW[16];
    int32_t fogEnable;
    int32_t fogMode;
    uint32_t fogColor;
    float fogStart, fogEnd;
    float depthValue2D;
    int32_t drawMode;
    int32_t maxAnisotropy;
    int32_t preserved;
    int32_t drawTargetAlpha;
    int32_t blendMode;
    int32_t blendParam;
    HANDLE_ID blendGraph;
    int32_t blendBorderParam, blendBorderRange;
    // The kind and first parameter the blend graph was set with, to set it again unchanged.
    int32_t blendGraphType, blendGraphParam;
    int32_t alphaTestMode;
    int32_t alphaTestRef;
    // Kept for the hardware back ends; nothing in the front end sets them yet, so both stay 0.
    int32_t keepDestAlpha;
    int32_t textureColorIgnore;
    uint8_t brightR, brightG, brightB;
    float addColorF[3];
    int32_t addColor[3];
    HANDLE_ID drawScreen;
    HANDLE_ID renderTargets[7];
    int32_t surfaceIndex[8], mipLevel[8];
    MX_RECT requestedArea;
    MX_RECT drawArea;
    float drawAreaF[4];
    int32_t drawScreenWidth, drawScreenHeight;
    int32_t setup2D;
    // 1 once the 3D matrices are on the device with the world matrix among them.
    int32_t setup3D;
    int32_t stateChanged;
    // The material the back ends light with, and its changed mark (cleared once a back end took
    // it); 0 in a source setting: the vertex colour stands for that material colour.
    MATERIAL_PARAMS material;
    int32_t materialChanged;
    int32_t diffuseMaterialSource, specularMaterialSource;
    float materialExtension[4];
};

struct GRAPHICS_SETTINGS {
    int32_t hardware;
    int32_t unused;
    int32_t backgroundR, backgroundG, backgroundB, backgroundA;
    int32_t blendMode, blendParam;
    int32_t drawMode;
    int32_t vsyncWait;
    HANDLE_ID drawScreen;
    MX_RECT drawArea;
    int32_t textureAddressU[16], textureAddressV[16], textureAddressW[16];
    int32_t maxAnisotropy;
    int32_t cullMode;
};

DRAW_SETTINGS& DrawSettingsGet();

// 1 while the font part draws a string's glyphs: the Direct3D 9 back end then always modulates
// glyph colours by the draw colour.
extern int TextDrawingFlag;

int DrawSettingsInit();
// The blend modes the back ends have a row for (0-37); BlendModeSet refuses any other.
inline constexpr int kBlendModeCount = 38;
int BlendModeSet(int mode, int param);
int BlendModeGet(int* mode, int* param);
int DrawBrightnessSet(int r, int g, int b);
int DrawAddColorSet(int r, int g, int b);
int DrawAddColorGet(int* r, int* g, int* b);
int DrawModeSet(int mode);
int AlphaTestSet(int mode, int ref);
int FogEnableSet(int flag);
int BlendGraphSet(HANDLE_ID handle, int type, int param1, int param2);
int BlendGraphWipeSet(HANDLE_ID handle, int borderParam, int borderRange);
int BlendGraphParamSet(HANDLE_ID handle, int type, int param1, int param2);
int DrawScreenSet(HANDLE_ID screen);
HANDLE_ID DrawScreenGet();
int DrawScreenSizeGet(int* width, int* height);
int DrawAreaSet(int left, int top, int right, int bottom);
int DrawAreaGet(MX_RECT* rect);
int ShaderRenderTargetSet(int slot, HANDLE_ID screen, int surfaceIndex, int mipLevel);
// After the graphics part restarted (a screen-mode change): binds the draw screen again and,
// with a hardware back end, empties every further render-target slot.
void DrawTargetsRebind();
int DrawScreenClear(const MX_RECT* rect);
int DrawScreenClearAll();
int GraphicsSettingsSave(GRAPHICS_SETTINGS* settings);
int GraphicsSettingsRestore(const GRAPHICS_SETTINGS* settings);

// Stores the draw area's int and float copies and the software renderer's area without telling
// the device (the back ends clip graph quads against the stored float area); the composite draws
// narrow the area around one draw with it.
void DrawAreaStore(const MX_RECT& area);
// As DrawAreaStore, then hands the area to the device while hardware drawing is on.
void DrawAreaSetDirect(const MX_RECT& area);

}  // namespace MxLib
