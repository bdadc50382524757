// Where the hardware back ends put a rotated graph.
#include "mxlib/graphics/rotate_map.h"

#include <cmath>

#include "mxlib/core/math.h"
#include "mxlib/graphics/graphics_state.h"

namespace MxLib {

namespace {

// An angle within this of a multiple of kQuarterTurn counts as a right-angle turn when snapping
// odd sizes.
constexpr double kQuarterSnap = 0.06981317007977318;  // 4 degrees
// A quarter turn in radians.
constexpr double kQuarterTurn = 1.5707963267948966;

// A turn flag of 1 negates that axis's scale, mirroring it; the centre is left at 0 for the caller
// to set.
RotatePlacement Base(float widthF, float heightF, float scale, float sine, float cosine, int turnX, int turnY) {
    RotatePlacement p{};
    p.hw = widthF * 0.5f, p.hh = heightF * 0.5f;
    p.sx = turnX == 1 ? -scale : scale;
    p.sy = turnY == 1 ? -scale : scale;
    p.sine = sine, p.cosine = cosine;
    return p;
}

// Angle 0 gives exactly sine 0 and cosine 1 without computing them; the table version below does
// the same.
void SinCosExact(double angle, float* sine, float* cosine) {
    *sine = 0.0f, *cosine = 1.0f;
    if (angle != 0.0) SinCosFloat(float(angle), sine, cosine);
}

void SinCosTable(float angle, float* sine, float* cosine) {
    *sine = 0.0f, *cosine = 1.0f;
    if (angle != 0.0f) SinCosFast(angle, sine, cosine);
}

// Used to find an edge that runs straight along an axis.
bool Equal(float a, float b) {
    return std::fabs(a - b) < 0.01f;
}

// Within a thousandth of a whole number.
bool Whole(float v) {
    // 3.9995 gives d 0.9995 and counts as whole; 3.5 does not.
    const float d = std::fabs(v - std::trunc(v));
    return d < 0.001f || d > 0.999f;
}

}  // namespace

// The point is taken relative to (hw, hh), scaled, then rotated about (cx, cy): with hw and hh 1,
// scale 1, a quarter turn and centre 0, (2, 1) maps to (0, 1).
void RotatePlacement::Point(float px, float py, float* x, float* y) const {
    const float dx = (px - hw) * sx, dy = (py - hh) * sy;
    *x = dx * cosine - dy * sine + cx;
    *y = dy * cosine + dx * sine + cy;
}

void RotatePlacement::Corners(const float px[4], const float py[4], bool onePiece, float x[4], float y[4]) const {
    // Reflecting corners 0 and 1 through the centre matches rotating 3 and 2 only when those
    // corners lie opposite them around (hw, hh); the mirror saves two rotations.
    const bool mirror = shortcut && onePiece;
    Point(px[0], py[0], &x[0], &y[0]);
    Point(px[1], py[1], &x[1], &y[1]);
    if (mirror) {
        x[3] = 2.0f * cx - x[0], y[3] = 2.0f * cy - y[0];
        x[2] = 2.0f * cx - x[1], y[2] = 2.0f * cy - y[1];
    } else {
        Point(px[2], py[2], &x[2], &y[2]);
        Point(px[3], py[3], &x[3], &y[3]);
    }
    // An edge that runs along a pixel boundary moves half a pixel; through the shortcut an edge
    // that runs straight is enough.
    if (snapX && (Equal(x[0], x[2]) || Equal(x[0], x[1])) && (mirror || Whole(x[0])))
        for (int i = 0; i < 4; ++i) x[i] -= 0.5f;
    // As for x: the shift needs snapY, corner 0 level with corner 1 or 2, and either the mirror or
    // y[0] within a thousandth of a whole number.
    if (snapY && (Equal(y[0], y[1]) || Equal(y[0], y[2])) && (mirror || Whole(y[0])))
        for (int i = 0; i < 4; ++i) y[i] -= 0.5f;
}

RotatePlacement D3D11RotatePlacement(int x, int y, float cx, float cy, int width, int height, float widthF,
                                     float heightF, double scale, double angle, int turnX, int turnY, int exactCentre,
                                     int drawMode) {
    float sine, cosine;
    SinCosExact(angle, &sine, &cosine);
    RotatePlacement p = Base(widthF, heightF, float(scale), sine, cosine, turnX, turnY);
    bool edgeSnap = false;
    // With exactCentre 0 and a non-zero draw mode, the given centre is used as it is, with the
    // mirror.
    if (exactCentre == 0 && drawMode != 0) {
        p.cx = cx, p.cy = cy;
        p.shortcut = true;
    } else {
        // The other paths take their half sizes from the whole-pixel width and height instead of
        // widthF and heightF.
        p.hw = float(width) / 2.0f, p.hh = float(height) / 2.0f;
        // A centre off the whole pixel by 0.00001 or more moves to the pixel's middle, and any
        // rotation then snaps both edges.
        if (std::fabs(cx - float(x)) >= 0.00001f || std::fabs(cy - float(y)) >= 0.00001f) {
            p.cx = float(x) + 0.5f, p.cy = float(y) + 0.5f;
            edgeSnap = true;
        } else if (scale == 1.0) {
            const bool oddW = width % 2 != 0, oddH = height % 2 != 0;
            if (oddW && oddH) {
                p.cx = float(x) - 0.5f, p.cy = float(y) - 0.5f;
                p.shortcut = true;
            } else if (!oddW && !oddH) {
                p.cx = float(x), p.cy = float(y);
                p.hw = float(width >> 1), p.hh = float(height >> 1);
            } else {
                p.cx = float(x), p.cy = float(y);
                if (oddW) p.hw -= 0.5f;
                if (oddH) p.hh -= 0.5f;
            }
        } else {
            p.cx = float(x), p.cy = float(y);
            p.shortcut = true;
        }
    }
    // No rotation, no snapping.
    if (angle == 0.0) return p;
    if (edgeSnap) {
        p.snapX = p.snapY = true;
        return p;
    }
    const bool odd = width % 2 != 0 || height % 2 != 0;
    // An angle of 1.6 rounds to one quarter turn, 0.029 away, so each odd axis snaps; the range
    // check keeps this to at most a full turn either side.
    if (exactCentre == 1 && odd && angle >= -kQuarterSnap && angle <= 4.0 * kQuarterTurn + kQuarterSnap) {
        const double nearest = std::round(angle / kQuarterTurn) * kQuarterTurn;
        if (std::fabs(angle - nearest) <= kQuarterSnap) {
            p.snapX = width % 2 != 0;
            p.snapY = height % 2 != 0;
        }
    }
    return p;
}

// The fast path always uses the given centre and the mirror.
RotatePlacement D3D11RotateFastPlacement(float cx, float cy, float widthF, float heightF, float scale, float angle,
                                         int turnX, int turnY) {
    float sine, cosine;
    SinCosTable(angle, &sine, &cosine);
    RotatePlacement p = Base(widthF, heightF, scale, sine, cosine, turnX, turnY);
    p.cx = cx, p.cy = cy;
    p.shortcut = true;
    return p;
}

RotatePlacement D3D9RotatePlacement(int x, int y, float cx, float cy, int width, int height, float widthF,
                                    float heightF, double scale, double angle, int turnX, int turnY, int drawMode) {
    float sine, cosine;
    SinCosExact(angle, &sine, &cosine);
    RotatePlacement p = Base(widthF, heightF, float(scale), sine, cosine, turnX, turnY);
    // Here centres sit half a pixel lower than in the Direct3D 11 placement.
    if (drawMode != 0) {
        p.cx = cx - 0.5f, p.cy = cy - 0.5f;
        p.shortcut = true;
        return p;
    }
    p.hw = float(width) * 0.5f, p.hh = float(height) * 0.5f;
    // An off-pixel centre snaps both edges on any rotation, with no quarter-turn test.
    if (std::fabs(cx - float(x)) >= 0.00001f || std::fabs(cy - float(y)) >= 0.00001f) {
        p.cx = float(x), p.cy = float(y);
        p.snapX = p.snapY = angle != 0.0;
        return p;
    }
    if (scale != 1.0) {
        p.cx = float(x) - 0.5f, p.cy = float(y) - 0.5f;
        p.shortcut = true;
        return p;
    }
    // Unlike Direct3D 11 the even axis loses the half pixel: 5 x 4 gives hw 2.5 and hh 1.5.
    const bool oddW = width % 2 != 0, oddH = height % 2 != 0;
    if (oddW && oddH) {
        p.cx = float(x), p.cy = float(y);
        p.shortcut = true;
    } else if (!oddW && !oddH) {
        p.cx = float(x) - 0.5f, p.cy = float(y) - 0.5f;
        p.hw = float(width / 2), p.hh = float(height / 2);
    } else {
        p.cx = float(x), p.cy = float(y);
        if (!oddW) p.hw -= 0.5f;
        if (!oddH) p.hh -= 0.5f;
    }
    return p;
}

RotatePlacement D3D9RotateFastPlacement(float cx, float cy, float widthF, float heightF, float scale, float angle,
                                        int turnX, int turnY) {
    float sine, cosine;
    SinCosTable(angle, &sine, &cosine);
    RotatePlacement p = Base(widthF, heightF, scale, sine, cosine, turnX, turnY);
    // The same half-pixel shift as the exact path's draw-mode case.
    p.cx = cx - 0.5f, p.cy = cy - 0.5f;
    p.shortcut = true;
    return p;
}

}  // namespace MxLib
