/*
 * Draws one-colour primitives (filled boxes, lines, line lists, circles and ovals) into software
 * images. Each public entry first turns away store kinds it cannot draw. It then builds a
 * PrimitiveRule from the shared blend mode, blend parameter and draw brightness in MemImgState.
 * The mode index that PrimitiveRuleMake returns picks one template instantiation from a constexpr
 * table, with separate tables for 32-bit and 16-bit colour types. Boxes walk rows, lines run an
 * integer error walk after their ends are clamped to the draw area, and curves hand a CurvePen to
 * the round_shape walkers.
 */
#include "mxlib/graphics/soft/memimg_primitive.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "mxlib/core/memory.h"
#include "mxlib/graphics/round_shape.h"
#include "mxlib/graphics/soft/memimg_blit_kernel.h"
#include "mxlib/graphics/soft/memimg_primitive_rule.h"
#include "mxlib/graphics/soft/memimg_rows.h"
#include "mxlib/graphics/soft/memimg_state.h"

namespace MxLib {

namespace memimg_primitive {

// Returns -1 when nothing can be drawn: a colour type other than 0 or 1, mode 1, 2 or 3 with
// parameter 0, or a mode ModeIndex rejects. Mode 1 at parameter 255 is demoted to the plain store
// of mode 0. With Shift tint and bright 0x808080, a 32-bit red of 255 becomes 255*128>>8 = 127,
// and the alpha byte is kept as it was.
int PrimitiveRuleMake(int colorType, uint32_t colour, PrimitiveTint tint, PrimitiveRule* r) {
    int mode = MemImgState.blendMode;
    // Only the low byte of the blend parameter is used, so it indexes the 256-row tables below.
    uint32_t p = uint32_t(MemImgState.blendParam) & 0xFF;
    if (colorType != 0 && colorType != 1) return -1;
    if (mode == 1 && p == 255) mode = 0;
    if ((mode == 1 || mode == 2 || mode == 3) && p == 0) return -1;
    int index = memimg_kernel::ModeIndex(mode);
    if (index < 0) return -1;
    uint32_t bright = MemImgState.drawBright;
    bool is32 = colorType == 1;
    // A 16-bit colour keeps only its low 16 bits, so the tinting, scaled and complement values
    // carry no stray high bits.
    if (!is32) colour &= 0xFFFF;
    if ((bright & 0xFFFFFF) != 0xFFFFFF) {
        uint32_t br = bright >> 16 & 0xFF, bg = bright >> 8 & 0xFF, bb = bright & 0xFF;
        auto tinted = [tint](uint32_t c, uint32_t b) {
            return tint == PrimitiveTint::Table ? uint32_t(MemImgMulTable[b][c]) : c * b >> 8;
        };
        if (is32) {
            colour = (colour & 0xFF000000u) | tinted(colour >> 16 & 0xFF, br) << 16 |
                     tinted(colour >> 8 & 0xFF, bg) << 8 | tinted(colour & 0xFF, bb);
        } else {
            // The 5/6/5 channels are tinted directly by the 8-bit brightness, so a 16-bit red of
            // 31 at bright 128 becomes 31*128>>8 = 15.
            colour = tinted(colour >> 11 & 31, br) << 11 | tinted(colour >> 5 & 63, bg) << 5 | tinted(colour & 31, bb);
        }
    }
    r->colour = colour;
    r->p = p;
    r->diffP = MemImgDiffTable[p] + 256;
    // Every channel is looked up in row p of MemImgMulTable. The complement covers only the colour
    // bits: 24 for 32-bit, 16 for 16-bit.
    const int32_t* mul = MemImgMulTable[p];
    if (is32) {
        r->scaled = uint32_t(mul[colour >> 16 & 0xFF]) << 16 | uint32_t(mul[colour >> 8 & 0xFF]) << 8 |
                    uint32_t(mul[colour & 0xFF]);
        r->complement = ~colour & 0xFFFFFFu;
    } else {
        r->scaled =
            uint32_t(mul[colour >> 11 & 31]) << 11 | uint32_t(mul[colour >> 5 & 63]) << 5 | uint32_t(mul[colour & 31]);
        r->complement = ~colour & 0xFFFFu;
    }
    return index;
}

}  // namespace memimg_primitive

namespace {

using memimg_primitive::PrimitiveApply;
using memimg_primitive::PrimitiveRule;
using memimg_primitive::PrimitiveRuleMake;
using memimg_primitive::PrimitiveTint;

// Holds what the line walk needs to address a pixel: origin + y * pitch + x * bytesPerPixel.
struct PrimitivePixels {
    uint8_t* origin;
    intptr_t pitch;
    int bytesPerPixel;
};

// Mode 0 fills each row without reading it. Every other mode reads each pixel, combines it through
// PrimitiveApply, and stores it back.
template <bool Is32, int Mode>
void PrimitiveFillRows(const PrimitiveRule& r, uint8_t* row, intptr_t pitch, int width, int height) {
    for (int y = 0; y < height; ++y, row += pitch) {
        if constexpr (Mode == 0) {
            if constexpr (Is32)
                memimg_rows::FillRow32(row, width, r.colour);
            else
                memimg_rows::FillRow16(row, width, uint16_t(r.colour));
            continue;
        }
        for (int x = 0; x < width; ++x) {
            uint8_t* p = row + x * (Is32 ? 4 : 2);
            if constexpr (Is32)
                memimg_kernel::Store32(p, PrimitiveApply<true, Mode>(r, Mode == 0 ? 0 : memimg_kernel::Load32(p)));
            else
                memimg_kernel::Store16(p, PrimitiveApply<false, Mode>(r, Mode == 0 ? 0 : memimg_kernel::Load16(p)));
        }
    }
}

// Holds the start point and the signed offsets to the end point. The end point itself is never
// drawn.
struct PrimitiveSpan {
    int64_t x, y, dx, dy;
    MX_RECT clip;  // pixels outside it are skipped
};

// Error-accumulating walk that plots max(|dx|, |dy|) pixels, starting at the first point and
// stopping before the end. With dx=4 and dy=2, the error starts at 2 and the pixels are (0,0),
// (1,1), (2,1) and (3,2). (4,2) is left out.
template <bool Is32, int Mode>
void PrimitiveLineWalk(const PrimitiveRule& r, const PrimitivePixels& px, const PrimitiveSpan& w) {
    int64_t ax = w.dx < 0 ? -w.dx : w.dx, ay = w.dy < 0 ? -w.dy : w.dy;
    int64_t sx = w.dx >= 0 ? 1 : -1, sy = w.dy >= 0 ? 1 : -1;
    int64_t x = w.x, y = w.y;
    bool xMajor = ax >= ay;
    int64_t count = xMajor ? ax : ay, major = count, minor = xMajor ? ay : ax;
    // Starting the error at half the major distance moves the minor axis step to the middle of
    // each run.
    int64_t error = major / 2;
    for (int64_t i = 0; i < count; ++i) {
        // The rounding of the walk can reach one row or column past the area: never drawn.
        if (x >= w.clip.left && x < w.clip.right && y >= w.clip.top && y < w.clip.bottom) {
            uint8_t* p = px.origin + y * px.pitch + x * px.bytesPerPixel;
            if constexpr (Is32)
                memimg_kernel::Store32(p, PrimitiveApply<true, Mode>(r, memimg_kernel::Load32(p)));
            else
                memimg_kernel::Store16(p, PrimitiveApply<false, Mode>(r, memimg_kernel::Load16(p)));
        }
        error += minor;
        if (xMajor) {
            x += sx;
            if (error >= major) {
                y += sy;
                error -= major;
            }
        } else {
            y += sy;
            if (error >= major) {
                x += sx;
                error -= major;
            }
        }
    }
}

using PrimitiveFillFn = void (*)(const PrimitiveRule&, uint8_t*, intptr_t, int, int);
using PrimitiveLineFn = void (*)(const PrimitiveRule&, const PrimitivePixels&, const PrimitiveSpan&);

// Each table has one instantiation per entry of memimg_kernel::kModes, in that order. The index
// from PrimitiveRuleMake is used directly as the position in these tables.
template <bool Is32, size_t... I>
constexpr std::array<PrimitiveFillFn, 7> PrimitiveFillTable(std::index_sequence<I...>) {
    return {&PrimitiveFillRows<Is32, memimg_kernel::kModes[I]>...};
}
template <bool Is32, size_t... I>
constexpr std::array<PrimitiveLineFn, 7> PrimitiveLineTable(std::index_sequence<I...>) {
    return {&PrimitiveLineWalk<Is32, memimg_kernel::kModes[I]>...};
}
constexpr auto kPrimitiveFill32 = PrimitiveFillTable<true>(std::make_index_sequence<7>());
constexpr auto kPrimitiveFill16 = PrimitiveFillTable<false>(std::make_index_sequence<7>());
constexpr auto kPrimitiveLine32 = PrimitiveLineTable<true>(std::make_index_sequence<7>());
constexpr auto kPrimitiveLine16 = PrimitiveLineTable<false>(std::make_index_sequence<7>());

// Truncates toward zero and saturates: 3.7 becomes 3, -3.7 becomes -3, and anything at or beyond
// ±2^31 gives the int32 limit. NaN fails the first comparison and gives INT32_MIN.
int32_t PrimitiveLineTrunc(double v) {
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (!(v < 2147483648.0)) return INT32_MAX;
    return int32_t(v);
}

// One circle or oval draw: its geometry, already widened so the walks cannot overflow.
struct CurveJob {
    bool oval;
    bool fill;
    int64_t cx, cy, rx, ry;  // the circle reads rx only
    // Each shift is 0 or 1, as set by the public entries.
    int64_t sx, sy;
    MX_RECT area;   // draw area inside the image
    uint8_t* rows;  // filled draws: one byte per row, set once the row has its span
    uint8_t* origin;
    intptr_t pitch;
};

template <bool Is32, int Mode>
struct CurvePen {
    const PrimitiveRule& r;
    const CurveJob& job;

    // Mode 0 stores the colour without loading the old pixel.
    void Pixel(uint8_t* p) const {
        if constexpr (Is32)
            memimg_kernel::Store32(p, PrimitiveApply<true, Mode>(r, Mode == 0 ? 0 : memimg_kernel::Load32(p)));
        else
            memimg_kernel::Store16(p, PrimitiveApply<false, Mode>(r, Mode == 0 ? 0 : memimg_kernel::Load16(p)));
    }
    // An outline point outside the draw area is dropped, not clipped.
    void Point(int64_t x, int64_t y) const {
        if (!round_shape::PointInside(job.area, x, y)) return;
        Pixel(job.origin + y * job.pitch + x * (Is32 ? 4 : 2));
    }
    // The first span to reach a row fills it; later ones are turned away by the row map.
    void Span(int64_t y, int64_t from, int64_t to) const {
        if (!round_shape::SpanTake(job.area, job.rows, y, from, to)) return;
        uint8_t* p = job.origin + y * job.pitch + from * (Is32 ? 4 : 2);
        // A span covers both ends, so from 3 to 7 is 5 pixels.
        int count = int(to - from + 1);
        if constexpr (Is32 && Mode == 0) {
            memimg_rows::FillRow32(p, count, r.colour);
        } else if constexpr (Mode == 0) {
            memimg_rows::FillRow16(p, count, uint16_t(r.colour));
        } else {
            for (int i = 0; i < count; ++i, p += Is32 ? 4 : 2) Pixel(p);
        }
    }
};

template <bool Is32, int Mode>
void CurveDraw(const PrimitiveRule& r, const CurveJob& j) {
    CurvePen<Is32, Mode> pen{r, j};
    if (j.oval)
        round_shape::OvalWalk(pen, j.cx, j.cy, j.rx, j.ry, j.sx, j.sy, j.fill);
    else if (j.fill)
        round_shape::CircleFillWalk(pen, j.cx, j.cy, j.rx, j.sx, j.sy);
    else
        round_shape::CircleOutlineWalk(pen, j.cx, j.cy, j.rx, j.sx, j.sy);
}

using CurveDrawFn = void (*)(const PrimitiveRule&, const CurveJob&);
template <bool Is32, size_t... I>
constexpr std::array<CurveDrawFn, 7> CurveDrawTable(std::index_sequence<I...>) {
    return {&CurveDraw<Is32, memimg_kernel::kModes[I]>...};
}
constexpr auto kCurveDraw32 = CurveDrawTable<true>(std::make_index_sequence<7>());
constexpr auto kCurveDraw16 = CurveDrawTable<false>(std::make_index_sequence<7>());

// Filled shapes get a zeroed row map, one byte per row up to area.bottom, with at least one byte.
// rowMapLine is only passed to the allocator along with the name. If the allocation fails, nothing
// is drawn. The map is freed even when the rule cannot be made.
void CurveRun(MEMIMG* dest, CurveJob& job, uint32_t colour, int rowMapLine) {
    MEMIMG_PIXELS* s = dest->store;
    // Pixels are addressed by colour type: a 32-bit store with alpha is drawn like any 32-bit one
    // (its alpha byte takes what the rule writes there), while a palette store or a 16-bit one
    // with alpha has another pixel size.
    if (s->paletteFlag || (s->alphaFlag && s->colorType != 1)) return;
    job.area = memimg_kernel::DrawAreaInside(dest);
    job.origin = dest->pixels;
    job.pitch = s->pitch;
    job.rows = nullptr;
    if (job.fill) {
        job.rows = static_cast<uint8_t*>(
            MemAllocZeroed(uint32_t(std::max(job.area.bottom, 1)), "MxMemImgDrawFunction3", rowMapLine));
        if (job.rows == nullptr) return;
    }
    PrimitiveRule r;
    // Curves use shift tinting, as boxes and lines do.
    int index = PrimitiveRuleMake(s->colorType, colour, PrimitiveTint::Shift, &r);
    if (index >= 0) (s->colorType == 1 ? kCurveDraw32 : kCurveDraw16)[size_t(index)](r, job);
    if (job.rows != nullptr) MemFree(job.rows);
}

}  // namespace

// Palette stores and stores with alpha are turned away here, even though curves accept a 32-bit
// store with alpha. The corners may come in any order: {10,5,2,8} becomes the box {2,5,10,8},
// which is 8 wide and 3 high, since right and bottom are exclusive.
void MemImgFillBox(MEMIMG* dest, const int* rect, uint32_t colour) {
    MEMIMG_PIXELS* s = dest->store;
    if (s->paletteFlag || s->alphaFlag) return;
    PrimitiveRule r;
    int index = PrimitiveRuleMake(s->colorType, colour, PrimitiveTint::Shift, &r);
    if (index < 0) return;
    MX_RECT box = {0, 0, dest->width, dest->height};
    if (rect != nullptr)
        box = {std::min(rect[0], rect[2]), std::min(rect[1], rect[3]), std::max(rect[0], rect[2]),
               std::max(rect[1], rect[3])};
    MX_RECT area = memimg_kernel::DrawAreaInside(dest);
    // The box is clipped to the draw area inside the image before any address is formed.
    RectClip(&box, &area);
    int width = box.right - box.left, height = box.bottom - box.top;
    // Only a zero width or height is tested after clipping.
    if (width == 0 || height == 0) return;
    int bpp = MemImgBytesPerPixel(s);
    uint8_t* first = dest->pixels + intptr_t(box.top) * s->pitch + intptr_t(box.left) * bpp;
    (s->colorType == 1 ? kPrimitiveFill32 : kPrimitiveFill16)[size_t(index)](r, first, s->pitch, width, height);
}

// The ends are clipped against MemImgState.drawArea by moving them along the line. The start lands
// on the first pixel inside the area. The end lands one pixel past the edge, because the walk
// stops before its end point. For (0,0)-(10,0) with the area right edge at 5, the end becomes
// (5,0), so x 0 to 4 is drawn.
void MemImgLine(MEMIMG* dest, int x1, int y1, int x2, int y2, uint32_t colour) {
    MEMIMG_PIXELS* s = dest->store;
    // One byte per pixel cannot hold what the rules write.
    if (s->paletteFlag) return;
    PrimitiveRule r;
    int index = PrimitiveRuleMake(s->colorType, colour, PrimitiveTint::Shift, &r);
    if (index < 0) return;
    const MX_RECT& a = MemImgState.drawArea;
    int64_t L = a.left, T = a.top, R = a.right, B = a.bottom;
    // An empty area has no pixel to clamp the ends into.
    if (R <= L || B <= T) return;
    // The line is rejected when both ends lie beyond the same side of the area.
    if (std::min(y1, y2) >= B || std::min(x1, x2) >= R || std::max(y1, y2) < T || std::max(x1, x2) < L) return;
    // The differences wrap in 32 bits before conversion, so extreme coordinates still give a
    // finite slope. m is dy/dx, o is dx/dy, and cy and cx are the matching intercepts.
    double m =
        x1 == x2 ? 0.0 : double(int32_t(uint32_t(y2) - uint32_t(y1))) / double(int32_t(uint32_t(x2) - uint32_t(x1)));
    double o =
        y1 == y2 ? 0.0 : double(int32_t(uint32_t(x2) - uint32_t(x1))) / double(int32_t(uint32_t(y2) - uint32_t(y1)));
    double cy = double(y1) - double(x1) * m, cx = double(x1) - double(y1) * o;
    auto yAt = [&](int64_t x) { return int64_t(PrimitiveLineTrunc(double(x) * m + cy)); };
    auto xAt = [&](int64_t y) { return int64_t(PrimitiveLineTrunc(double(y) * o + cx)); };
    int64_t sx = x1, sy = y1, ex = x2, ey = y2;
    // A start outside the area moves onto its left or right edge, and y is recomputed from the
    // line.
    if (sx < L)
        sx = L, sy = yAt(sx);
    else if (sx >= R)
        sx = R - 1, sy = yAt(sx);
    // An end outside the area moves one column past the edge, so the walk still reaches the edge
    // pixel.
    if (ex < L)
        ex = L - 1, ey = yAt(ex);
    else if (ex >= R)
        ex = R, ey = yAt(ex);
    if (sy < T)
        sy = T, sx = xAt(sy);
    else if (sy >= B)
        sy = B - 1, sx = xAt(sy);
    if (ey < T)
        ey = T - 1, ex = xAt(ey);
    else if (ey >= B)
        ey = B, ex = xAt(ey);
    // Moving one coordinate can push the other back out of the area, so both ends are clamped
    // again.
    sx = std::clamp(sx, L, R - 1);
    ex = ex < L ? L - 1 : (ex >= R ? R : ex);
    sy = std::clamp(sy, T, B - 1);
    ey = ey < T ? T - 1 : (ey >= B ? B : ey);
    // The walk also tests each pixel against the draw area inside the image. This catches rounding
    // that lands one step outside.
    PrimitiveSpan w{sx, sy, ex - sx, ey - sy, memimg_kernel::DrawAreaInside(dest)};
    // A line whose clamped ends meet draws nothing, since the end pixel is excluded.
    if (w.dx == 0 && w.dy == 0) return;
    PrimitivePixels px{dest->pixels, s->pitch, MemImgBytesPerPixel(s)};
    (s->colorType == 1 ? kPrimitiveLine32 : kPrimitiveLine16)[size_t(index)](r, px, w);
}

// Lines are drawn in list order, so a later line covers an earlier one. Each line's param field is
// not read.
void MemImgLineList(MEMIMG* dest, const MEMIMG_LINE* lines, int count) {
    for (int i = 0; i < count; ++i)
        MemImgLine(dest, lines[i].x1, lines[i].y1, lines[i].x2, lines[i].y2, uint32_t(lines[i].colour));
}

// The radius is passed on unchanged. Only the oval takes the magnitude of its radii.
void MemImgCircle(MEMIMG* dest, int cx, int cy, int radius, uint32_t colour, int fill, int xShift, int yShift) {
    CurveJob job{};
    job.oval = false;
    job.fill = fill != 0;
    job.cx = cx;
    job.cy = cy;
    job.rx = radius;
    job.sx = xShift != 0 ? 1 : 0;
    job.sy = yShift != 0 ? 1 : 0;
    CurveRun(dest, job, colour, 1357);
}

void MemImgOval(MEMIMG* dest, int x, int y, int xRadius, int yRadius, uint32_t colour, int fill, int xShift,
                int yShift) {
    // A zero radius returns before any row map is allocated.
    if (xRadius == 0 || yRadius == 0) return;
    CurveJob job{};
    job.oval = true;
    job.fill = fill != 0;
    job.cx = x;
    job.cy = y;
    // The negation is done in 64 bits, so INT_MIN still has a magnitude.
    job.rx = xRadius < 0 ? -int64_t(xRadius) : xRadius;
    job.ry = yRadius < 0 ? -int64_t(yRadius) : yRadius;
    // Only 0 and 1 are meaningful; anything else is taken as 1.
    job.sx = xShift != 0 ? 1 : 0;
    job.sy = yShift != 0 ? 1 : 0;
    CurveRun(dest, job, colour, 2022);
}

}  // namespace MxLib
