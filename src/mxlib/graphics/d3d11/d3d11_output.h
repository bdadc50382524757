#pragma once
// Output windows with their swap chains, the sub back buffer and the present.
#include "mxlib/graphics/d3d11/d3d11_api.h"

namespace MxLib {

inline constexpr int kD3D11OutputWindowMax = 256;

struct D3D11OutputWindow {
    int used;
    HWND window;
    int main;
    int fullScreen;
    IDXGISwapChain* swapChain;
    DXGI_SWAP_CHAIN_DESC swapChainDesc;
    IDXGIOutput* output;
    IDXGIOutput1* output1;
    ID3D11Texture2D* backBuffer;
    D3D11_TEXTURE2D_DESC backBufferDesc;
    ID3D11ShaderResourceView* backBufferView;
    ID3D11RenderTargetView* backBufferTarget;
};

struct D3D11SubBackBuffer {
    int width, height;
    ID3D11Texture2D* multisampleTexture;
    ID3D11Texture2D* texture;
    ID3D11RenderTargetView* target;
    ID3D11ShaderResourceView* view;
    DXGI_FORMAT format;
};

int D3D11Gfx_OutputWindowAdd(HWND window, int main);
int D3D11Gfx_OutputWindowRemove(HWND window, int index);
int D3D11Gfx_SwapChainCreate(int index);
int D3D11Gfx_OutputWindowBufferSetup(int index);
int D3D11Gfx_OutputWindowBufferRelease(int index);
int D3D11Gfx_OutputWindowBufferResize(int index, int width, int height);
// A new swap chain and buffers for the record (after the screen's size or sampling changed).
int D3D11Gfx_OutputWindowRecreate(int index);
int D3D11Gfx_FullscreenStateSet(int flag);
// The screen's sample description: the front end's multisample count and quality fitted to the
// device (and written back), one sample when it asks for fewer than two.
DXGI_SAMPLE_DESC D3D11Gfx_ScreenSamplesFit();
int D3D11Gfx_SubBackBufferCreate();
// Before a present for the window part and at a draw-screen change: the sub back buffer of the
// full-screen modes.
int D3D11Gfx_SubBackBufferPrepare();
int D3D11Gfx_SubBackBufferRelease();

// Where the present puts the W x H sub back buffer in a back buffer of BW x BH.
struct D3D11PresentInput {
    int width, height;          // the main screen (sub back buffer)
    int backWidth, backHeight;  // the swap chain's buffer
    int windowed;               // 0: full screen
    int fullScreenMode;         // in effect, full screen only
    RECT fit;                   // the front end's fit rectangle, full-screen modes 0, 1, 3
    int emulation320x240;       // windowed only
    double scaleX, scaleY;      // window scale, windowed only
    int centred;                // maximised, stretching the picture to fit
    RECT maximisedClient;       // the client rectangle kept for the maximised window
    int toolbarHeight;          // 0 without a tool bar
    int toolbarTop;             // resizable or stretched: the picture starts below the bar
    int clientHeight;
};
struct D3D11PresentRects {
    RECT source, dest;
};
D3D11PresentRects D3D11Gfx_PresentRectsCalc(const D3D11PresentInput& in);

// The frame's picture in the main window's back buffer: the sub back buffer made when the mode
// asks for it, the batch drawn, the back buffer sized to the window's client area and the sub back
// buffer copied into it by the window scale or the full-screen fit; 0, -1 without a device, 1 when
// the main window is gone.
int D3D11Gfx_BackBufferCompose();
// Composes the back buffer and presents it.
int D3D11Gfx_FramePresent();

}  // namespace MxLib
