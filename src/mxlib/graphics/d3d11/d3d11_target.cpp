// The draw area, its viewport and its screen matrix.
#include "mxlib/graphics/d3d11/d3d11_target.h"

#include <cstring>

#include "mxlib/core/log.h"
#include "mxlib/core/math.h"
#include "mxlib/graphics/d3d11/d3d11_constants.h"
#include "mxlib/graphics/d3d11/d3d11_device.h"
#include "mxlib/graphics/d3d11/d3d11_prepare.h"
#include "mxlib/graphics/d3d11/d3d11_state.h"
#include "mxlib/graphics/d3d11/d3d11_texture.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/image/base_image.h"

namespace MxLib {

namespace {

ID3D11Texture2D* g_lockStaging = nullptr;

int MatrixStore(const MAT4F* matrix, int offset) {
    D3D11ConstantBuffer* buffer = D3D11StandardConstantsGet().baseVS;
    if (!buffer) return -1;
    float* out = reinterpret_cast<float*>(static_cast<uint8_t*>(buffer->data) + offset);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) out[column * 4 + row] = matrix->m[row][column];
    buffer->dirty = 1;
    return 0;
}

}  // namespace

int D3D11Gfx_StateScreenMatrixSet(const MAT4F* matrix) {
    return MatrixStore(matrix, 0);
}

int D3D11Gfx_StateProjectionMatrixSet(const MAT4F* matrix) {
    return MatrixStore(matrix, 64);
}

void D3D11Gfx_ScreenMatrixBuild(float left, float top, float width, float height, MAT4F* out) {
    std::memset(out, 0, sizeof(*out));
    out->m[0][0] = 2.0f / width;
    out->m[1][1] = -2.0f / height;
    out->m[2][2] = 1.0f;
    out->m[3][0] = -1.0f - 2.0f * left / width;
    out->m[3][1] = 1.0f + 2.0f * top / height;
    out->m[3][3] = 1.0f;
}

int D3D11Gfx_DrawAreaApply() {
    if (!D3D11Api_DeviceExists()) return -1;
    const MX_RECT& area = DrawSettingsGet().drawArea;
    const int width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0) return -1;
    const D3D11_VIEWPORT viewport{float(area.left), float(area.top), float(width), float(height), 0.0f, 1.0f};
    D3D11Gfx_StateViewportSet(&viewport);
    // The 2D vertex shaders take pixel positions through this matrix to the viewport's clip space.
    MAT4F screen;
    D3D11Gfx_ScreenMatrixBuild(viewport.TopLeftX, viewport.TopLeftY, viewport.Width, viewport.Height, &screen);
    return D3D11Gfx_StateScreenMatrixSet(&screen);
}

int D3D11Gfx_DrawAddColorApply(int r, int g, int b) {
    const float colour[4] = {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, 0.0f};
    return D3D11Gfx_StateAddColorSet(colour);
}

int D3D11Gfx_ShaderResourceUnbindRelease(ID3D11ShaderResourceView* view) {
    if (!view) return 0;
    D3D11DeviceState& s = D3D11DeviceStateGet();
    bool held = false;
    for (int slot = 0; slot < kD3D11ShaderResourceSlots; ++slot) {
        if (s.views[slot] != view) continue;
        ID3D11ShaderResourceView* none = nullptr;
        D3D11Gfx_StateShaderResourcesSet(slot, 1, &none);  // flushes before the first
        held = true;
    }
    if (held) {
        // The draw texture may have been this view: the next draw sets its texture again.
        D3D11DrawPrepState& prep = D3D11DrawPrepStateGet();
        if (prep.texture && !s.force) Gfx_VertexBatchFlush(0);
        prep.setupNeeded = 1;
        prep.texture = nullptr;
        prep.textureView = nullptr;
        prep.shaderStale = 1;
    }
    D3D11Api_ShaderResourceViewRelease(view);
    return 0;
}

int D3D11Gfx_ScreenTargetBind() {
    if (!D3D11Api_DeviceExists()) return -1;
    const D3D11GfxState& g = D3D11GfxStateGet();
    if (g.subBackBuffer.texture) {
        ID3D11Texture2D* texture =
            g.subBackBuffer.multisampleTexture ? g.subBackBuffer.multisampleTexture : g.subBackBuffer.texture;
        return D3D11Gfx_StateRenderTargetSet(texture, g.subBackBuffer.target, 0);
    }
    const D3D11OutputWindow& main = g.outputWindows[g.mainOutputWindow];
    return D3D11Gfx_StateRenderTargetSet(main.backBuffer, main.backBufferTarget, 0);
}

int D3D11Gfx_DrawScreenClear() {
    if (!D3D11Api_DeviceExists()) return 0;
    const GRAPHICS_STATE& gs = GraphicsStateGet();
    const FLOAT colour[4] = {float(gs.backgroundR) / 255.0f, float(gs.backgroundG) / 255.0f,
                             float(gs.backgroundB) / 255.0f, float(gs.backgroundA) / 255.0f};
    const D3D11DeviceState& s = D3D11DeviceStateGet();
    for (ID3D11RenderTargetView* view : s.targetViews) {
        if (!view) continue;
        Gfx_VertexBatchFlush(0);
        D3D11Api_ClearRenderTargetView(view, colour);
    }
    if (s.depthView) D3D11Api_ClearDepthStencilView(s.depthView, D3D11_CLEAR_DEPTH, 1.0f, 0);
    return 0;
}

int D3D11Gfx_DrawScreenLock(const RECT* rect, BASEIMAGE* out) {
    if (!D3D11Api_DeviceExists() || g_lockStaging) return -1;
    Gfx_VertexBatchFlush(0);
    const D3D11GfxState& g = D3D11GfxStateGet();
    ID3D11Texture2D* screen =
        g.subBackBuffer.texture ? g.subBackBuffer.texture : g.outputWindows[g.mainOutputWindow].backBuffer;
    if (!screen || D3D11Gfx_TextureReadbackMap(screen, 0, 0, rect, out, &g_lockStaging) != 0) {
        LogPutUtf16(u"描画対象バッファのロックに失敗しました\n");
        return -1;
    }
    return 0;
}

int D3D11Gfx_DrawScreenUnlock() {
    D3D11Gfx_TextureReadbackUnmap(g_lockStaging);
    g_lockStaging = nullptr;
    return 0;
}

int D3D11Gfx_DrawScreenPixelGet(int x, int y) {
    const RECT one{x, y, x + 1, y + 1};
    BASEIMAGE image{};
    if (D3D11Gfx_DrawScreenLock(&one, &image) != 0) return -1;
    const uint32_t colour = D3D11Gfx_PixelColorRead(image);
    D3D11Gfx_DrawScreenUnlock();
    return int(colour);
}

}  // namespace MxLib
