// Where the hardware back ends put a rotated graph.
#include "mxlib/graphics/rotate_map.h"

#include <cmath>

#include "mxlib/core/math.h"

namespace MxLib {

void RotateMap::Map(float px, float py, float* x, float* y) const {
    if (turnX) px = width - px;
    if (turnY) py = height - py;
    const float dx = (px - halfX) * scale, dy = (py - halfY) * scale;
    // Clockwise on screen (y grows downwards), as the software renderer turns.
    *x = cx + dx * cosine - dy * sine;
    *y = cy + dy * cosine + dx * sine;
}

RotateMap RotateMapMake(int x, int y, int width, int height, double scale, double angle, int turnX, int turnY,
                        float sampleAt) {
    RotateMap m{};
    m.sine = 0.0f, m.cosine = 1.0f;
    if (angle != 0.0) SinCosFloat(float(angle), &m.sine, &m.cosine);
    // The software renderer samples at a pixel's top-left corner, a device with pixel centres half
    // a pixel in at its centre: half a pixel further it reads the texel the software renderer
    // reads (a device sampling at whole coordinates needs no shift). Within 4 degrees of
    // a quarter turn the corner samples fall on texel edges: there the axes along which the
    // texture runs backwards move a whole pixel, the others none.
    float shiftX = 0.5f, shiftY = 0.5f;
    const double quarters = angle / 1.5707963267948966;
    const double nearest = std::round(quarters);
    const bool square = std::fabs(quarters - nearest) * 90.0 <= 4.0;
    const int turn = int(std::fmod(std::fmod(nearest, 4.0) + 4.0, 4.0));
    m.halfX = float(width / 2), m.halfY = float(height / 2);
    if (!turnX && !turnY) {
        if (square) {
            shiftX = turn == 1 || turn == 2 ? 1.0f : 0.0f;
            shiftY = turn == 2 || turn == 3 ? 1.0f : 0.0f;
        }
    } else if (square && turn == 0 && scale == std::floor(scale)) {
        // Unrotated and scaled by a whole number, the software renderer maps the image from its
        // corners at the integer point less and plus the exact half size, truncated: it covers
        // the rows (columns) from the near corner up to the far one, mirrored or not. The
        // device's samples go to the texel middles of those.
        const auto axis = [&](int at, int size, float* half) {
            *half = float(size) * 0.5f;
            const float reach = *half * float(scale);
            return std::trunc(float(at) - reach) - float(at) + reach;
        };
        shiftX = axis(x, width, &m.halfX);
        shiftY = axis(y, height, &m.halfY);
    } else {
        // A turned image otherwise is mapped corner to corner, as the software renderer maps it:
        // its middle is the exact one, and its samples are the corner samples of any quad.
        m.halfX = float(width) * 0.5f, m.halfY = float(height) * 0.5f;
    }
    m.cx = float(x) + shiftX - (0.5f - sampleAt), m.cy = float(y) + shiftY - (0.5f - sampleAt);
    m.width = float(width), m.height = float(height);
    m.scale = float(scale);
    m.turnX = turnX, m.turnY = turnY;
    return m;
}

}  // namespace MxLib
