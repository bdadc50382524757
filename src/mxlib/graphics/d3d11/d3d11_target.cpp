// The draw area, its viewport and its screen matrix.
#include "mxlib/graphics/d3d11/d3d11_target.h"

#include <cstring>

#include "mxlib/core/math.h"
#include "mxlib/graphics/d3d11/d3d11_constants.h"
#include "mxlib/graphics/d3d11/d3d11_state.h"
#include "mxlib/graphics/draw_settings.h"

namespace MxLib {

namespace {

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

}  // namespace MxLib
