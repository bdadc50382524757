// Corner placement of the graph draws.
#include "mxlib/graphics/d3d11/d3d11_draw.h"

#include <cmath>

#include "mxlib/core/math.h"

namespace MxLib {

D3D11Corners D3D11Gfx_RotateCorners(int x, int y, int width, int height, double scale, double angle) {
    float sine = 0.0f, cosine = 1.0f;
    if (angle != 0.0) SinCosFloat(float(angle), &sine, &cosine);
    const float s = float(scale);
    const float left = float(-(width / 2)) * s, top = float(-(height / 2)) * s;
    const float right = left + float(width) * s, bottom = top + float(height) * s;
    const float px[4] = {left, right, left, right}, py[4] = {top, top, bottom, bottom};
    // The software renderer samples at a pixel's top-left corner, the device at its centre: half
    // a pixel further the device reads the texel the software renderer reads. Within 4 degrees of
    // a quarter turn the corner samples fall on texel edges: there the axes along which the
    // texture runs backwards move a whole pixel, the others none.
    float shiftX = 0.5f, shiftY = 0.5f;
    const double quarters = angle / 1.5707963267948966;
    const double nearest = std::round(quarters);
    if (std::fabs(quarters - nearest) * 90.0 <= 4.0) {
        const int turn = int(std::fmod(std::fmod(nearest, 4.0) + 4.0, 4.0));
        shiftX = turn == 1 || turn == 2 ? 1.0f : 0.0f;
        shiftY = turn == 2 || turn == 3 ? 1.0f : 0.0f;
    }
    const float cx = float(x) + shiftX, cy = float(y) + shiftY;
    D3D11Corners out;
    for (int i = 0; i < 4; ++i) {
        // Clockwise on screen (y grows downwards), as the software renderer turns.
        out.x[i] = cx + px[i] * cosine - py[i] * sine;
        out.y[i] = cy + py[i] * cosine + px[i] * sine;
    }
    return out;
}

}  // namespace MxLib
