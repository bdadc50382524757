#pragma once
// The Direct3D 11 back end's global record, its start-up (adapter, device, formats,
// capabilities) and its shut-down.
#include "mxlib/graphics/d3d11/d3d11_api.h"
#include "mxlib/graphics/d3d11/d3d11_output.h"
#include "mxlib/graphics/d3d11/d3d11_transfer.h"

namespace MxLib {

struct COLOR_FORMAT;

inline constexpr int kD3D11TextureFormatCount = 51;
inline constexpr int kD3D11AdapterMax = 16;
inline constexpr int kD3D11AdapterOutputMax = 32;

struct D3D11AdapterInfo {
    DXGI_ADAPTER_DESC description;
    int outputCount;
    DXGI_OUTPUT_DESC outputs[kD3D11AdapterOutputMax];
};

// One depth bit count's formats: the texture, its shader-resource view, its depth-stencil view.
struct D3D11DepthFormats {
    DXGI_FORMAT texture, shaderResource, depthStencil;
};

struct D3D11DefaultDepthBuffer {
    ID3D11Texture2D* texture;
    ID3D11DepthStencilView* view;
    int width, height, bits;
};

struct D3D11GfxState {
    int shaderPath;        // never anything but 0 on this back end
    int perPixelLighting;  // 3D draws light per pixel even with fewer than four lights
    ID3D11Texture3D* maxBrightnessVolume;
    ID3D11ShaderResourceView* maxBrightnessVolumeView;
    D3D_FEATURE_LEVEL featureLevel;
    int adapterIndex;
    DXGI_FORMAT screenFormat;
    DXGI_FORMAT textureFormats[kD3D11TextureFormatCount];  // 0: no usable format for that kind
    D3D11DepthFormats depthFormats[3];                     // 16, 24, 32 bits
    int vertexColorBgra;                                   // colours are stored blue, green, red, alpha
    int maxTextureWidth, maxTextureHeight;
    int outputWindowCount;
    D3D11OutputWindow outputWindows[kD3D11OutputWindowMax];
    int mainOutputWindow;
    int mainFullScreen;
    D3D11SubBackBuffer subBackBuffer;
    D3D11SimpleTransferStates transfer;
    D3D11DefaultDepthBuffer depthBuffer;
    int adaptersEnumerated;
    int adapterCount;
    D3D11AdapterInfo adapters[kD3D11AdapterMax];
};
D3D11GfxState& D3D11GfxStateGet();

// The adapter whose outputs show the window `window` (desktop coordinates): the adapter in use
// when one of its outputs holds the window, else the first adapter with such an output, else the
// one whose last attached output overlaps the window most; the adapter in use when none overlaps.
int D3D11Gfx_AdapterChoose(const D3D11AdapterInfo* adapters, int count, int current, const RECT& window);

// Fills the texture format table and the depth formats with what `check` reports supported,
// logging each choice. `check` has CheckFormatSupport's form; `screenBits` picks index 49.
using D3D11FormatCheck = HRESULT (*)(DXGI_FORMAT format, UINT* support);
void D3D11Gfx_FormatTablesBuild(D3D11FormatCheck check, int screenBits, DXGI_FORMAT textureFormats[51],
                                D3D11DepthFormats depthFormats[3]);
// The name of a format ("DXGI_FORMAT_R8G8B8A8_UNORM"); "DXGI_FORMAT_UNKNOWN" for others.
const char16_t* D3D11Gfx_FormatName(DXGI_FORMAT format);
const COLOR_FORMAT* D3D11Gfx_FormatToColorData(DXGI_FORMAT format);

int D3D11Gfx_AdapterEnumerate();
int D3D11Gfx_DeviceSetup();
// The shader model of the device's feature level: 200, 400 or 500 (0 for any other level).
int D3D11Gfx_ShaderModelGet();
int D3D11Gfx_Startup();
int D3D11Gfx_Shutdown();
int D3D11Gfx_PlatformStartup();
// After the front end's own start-up: every cached state sent, the draw screen cleared.
int D3D11Gfx_StartupFinish();
int D3D11Gfx_PlatformShutdown();
int D3D11Gfx_ZBufferCreate();
// The device objects of every graph, shadow-map, vertex-buffer, index-buffer and shader handle
// released (the graphs' owners' lost flags set) and made again; the teardown before a new device
// and the screen-mode change onto one.
int D3D11Gfx_DeviceObjectsRelease();
int D3D11Gfx_DeviceObjectsCreate();
int D3D11Gfx_GraphSystemTeardown();
int D3D11Gfx_GraphSystemRestore(int changeSize, int width, int height, int colorBits, int refreshRate);

}  // namespace MxLib
