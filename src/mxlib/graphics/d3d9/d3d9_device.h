#pragma once
// The Direct3D 9 back end's global record, its start-up (object, device ladder, capabilities,
// formats, back-buffer lock test, pixel-offset probe), the scene bracket and its shut-down.
#include "mxlib/graphics/d3d9/d3d9_api.h"

namespace MxLib {

inline constexpr int kD3D9TextureFormatCount = 51;

struct D3D9GfxState {
    int exOff;  // 1 keeps the object creation from trying 9Ex
    IDirect3DVolumeTexture9* brightnessVolume;
    D3DCAPS9 caps;
    int mixedVertexProcessing;
    int maxTextureBlendStages;
    int tempRegister;
    int blendOp;
    int separateAlphaBlend;
    DWORD objectVertexShaderVersion;
    int vertexShader20, vertexShader30, pixelShader20, pixelShader30;
    int maxTextureWidth, maxTextureHeight;
    int maxPrimitiveCount, maxVertexIndex;
    int simultaneousRenderTargets;
    UINT adapter;  // the adapter in use
    IDirect3DSurface9* backBuffer;
    IDirect3DSurface9* depthBuffer;  // the main depth buffer
    D3DFORMAT screenFormat;
    D3DFORMAT textureFormats[kD3D9TextureFormatCount];  // 0: no usable format for that kind
    D3DFORMAT depthFormats[3];                          // 16, 24, 32 bits; 0 when none passed
    int backBufferLock;  // reading the back buffer by lock is faster than through a render target
    int multisampleCount, multisampleQuality;
    char16_t driver[256], description[256];
    float circleStartOffset, circleEndOffset;
    int sceneOpen;
    int shadersUsable;  // the standard shaders were made
    // Flips that still paint the window margins.
    int borderCountdown;
};
D3D9GfxState& D3D9GfxStateGet();
// The four shader-version flags from a device's capabilities.
void D3D9Gfx_ShaderVersionFlagsSet(D3D9GfxState& s, const D3DCAPS9& caps);

// Fills the texture format table and the depth formats with what the checks accept, logging
// each choice; -1 (logged) when a required 16- or 32-bit colour kind has no format.
// `check` has CheckDeviceFormat's form on the screen format, `depthCheck` D3D9Gfx_DepthFormatCheck's.
using D3D9FormatCheck = HRESULT (*)(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format);
using D3D9DepthCheck = int (*)(D3DFORMAT depthFormat);
int D3D9Gfx_FormatTablesBuild(D3D9FormatCheck check, D3D9DepthCheck depthCheck, D3DFORMAT screenFormat, int screenBits,
                              D3DFORMAT textureFormats[kD3D9TextureFormatCount], D3DFORMAT depthFormats[3]);
// Bytes per pixel of an uncompressed format; 0 for others.
int D3D9Gfx_FormatBytesPerPixel(D3DFORMAT format);
// The log lines naming the back buffer's format.
void D3D9Gfx_ScreenFormatLog(D3DFORMAT format);
int D3D9Gfx_DepthFormatCheck(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT targetFormat,
                             D3DFORMAT depthFormat);

// Whether a probe pixel read back as `pixel` shows something drawn over the background `background`
// (both as the screen read returns them: 0xFF000000 plus red, green, blue).
bool D3D9Gfx_ProbePixelLit(int pixel, int background);
// Runs the circle probe through `probe` (reads the pixels at (5, 16) and (26, 16) after drawing
// the white circle, and the background) and sets the circle offsets.
struct D3D9PixelProbe {
    int left, right, background;
};
using D3D9PixelProbeRun = D3D9PixelProbe (*)();
int D3D9Gfx_PixelOffsetCalibrateWith(D3D9PixelProbeRun probe);
int D3D9Gfx_PixelOffsetCalibrate();

int D3D9Gfx_Startup();
int D3D9Gfx_DeviceSetup();
int D3D9Gfx_Shutdown();
int D3D9Gfx_PlatformStartup();
int D3D9Gfx_ShaderModelGet();
int D3D9Gfx_UseDirect3D9ExSet(int flag);
int D3D9Gfx_DialogBoxModeSet(int flag);
int D3D9Gfx_ZBufferCreate();
void D3D9Gfx_SceneBegin();
void D3D9Gfx_SceneEnd();

}  // namespace MxLib
