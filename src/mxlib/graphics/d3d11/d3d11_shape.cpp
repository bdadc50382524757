// Untextured shapes of the Direct3D 11 back end.
#include "mxlib/graphics/d3d11/d3d11_shape.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "mxlib/core/log.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/round_shape.h"
#include "mxlib/graphics/soft/rect_clip.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_batch.h"
#include "mxlib/graphics/d3d11/d3d11_device.h"
#include "mxlib/graphics/d3d11/d3d11_prepare.h"

namespace MxLib {

namespace {

// The 2D untextured vertex the batch takes: a screen position with z from the draw settings and
// rhw always 1, then the packed colour; the assertion below holds it to the batch's 20-byte
// stride.
struct Vertex0 {
    float x, y, z, rhw;
    uint32_t colour;
};
static_assert(sizeof(Vertex0) == 20, "the batch's 2D untextured layout");

// No texture and the untextured preparation; the shape's colour scaled by the draw colour, in
// the device's colour order. False without a device.
bool Begin(uint32_t screenColour, uint32_t* packed) {
    // Without a device nothing is prepared and `packed` stays unwritten, so every caller returns
    // before using it.
    if (!D3D11Api_DeviceExists()) return false;
    D3D11Gfx_DrawSettingTextureSet(nullptr, nullptr);
    // The untextured preparation runs only when the preparation state says it is needed; the
    // standard set-up follows when it is still pending or the shader went stale.
    if (D3D11Gfx_DrawPrepareNeeded(kD3D11DrawUntextured)) D3D11Gfx_DrawPrepare(kD3D11DrawUntextured);
    const D3D11DrawPrepState& prep = D3D11DrawPrepStateGet();
    if (prep.setupNeeded || prep.shaderStale) D3D11Gfx_StandardDrawSetup();
    int r = 0, g = 0, b = 0;
    ScreenColorToRgb(screenColour, &r, &g, &b);
    // Channel by channel against the batch's colour, which is in the device's order already.
    const uint32_t d = D3D11VertexBatchGet().diffuse;
    const bool bgra = D3D11GfxStateGet().vertexColorBgra != 0;
    // With BGRA order the low byte holds blue, so blue scales the low byte and red the third. For
    // example, batch colour 0xFF808080 and shape colour r 255, g 0, b 128 in RGBA order give
    // 0xFF400080: alpha is the batch's, 0x80·128/255 = 0x40, 0x80·0/255 = 0, 0x80·255/255 = 0x80.
    const uint32_t first = uint32_t(bgra ? b : r), third = uint32_t(bgra ? r : b);
    *packed = (d & 0xFF000000u) | ((d >> 16 & 0xFF) * third / 255) << 16 | ((d >> 8 & 0xFF) * uint32_t(g) / 255) << 8 |
              (d & 0xFF) * first / 255;
    return true;
}

// Two triangles over the rectangle (a, b, c), (d, c, b) with a..d its corners in reading order.
void RectAppend(Vertex0* v, float left, float top, float right, float bottom, float z, uint32_t colour) {
    // a is top-left, b top-right, c bottom-left and d bottom-right, with the right and bottom
    // edges on the given coordinates.
    const Vertex0 a{left, top, z, 1.0f, colour}, b{right, top, z, 1.0f, colour}, c{left, bottom, z, 1.0f, colour},
        d{right, bottom, z, 1.0f, colour};
    // Both triangles turn the same way on screen: (a, b, c) and (d, c, b) each give a positive
    // cross product with y down, so culling treats the two halves alike.
    v[0] = a, v[1] = b, v[2] = c, v[3] = d, v[4] = c, v[5] = b;
}

// Round shapes: points, or spans as one-pixel lines slightly below the row's top so the line
// rule takes exactly the pixels xl to xr.
constexpr round_shape::VertexOffsets kRoundOffsets{0.1f, 0.1f, 0.1f, 0.1f, 0.2f};

// kOutline draws points; kFilled draws one line per row with a row map; kThick draws one line per
// row from the span table.
enum class Round { kOutline, kFilled, kThick };

// Flushes the batch and hands `walk` a pen over work buffer 0, drawn in chunks from the common
// buffer; filled shapes get a cleared row map in work buffer 1, thick outlines its cleared span
// table.
template <class Walk>
void RoundShapeDraw(uint32_t colour, Round kind, Walk walk) {
    if (!D3D11Api_DeviceExists()) return;
    // The shape goes through the common buffer, not the batch, so shapes already batched are drawn
    // first and keep their order.
    D3D11Gfx_VertexBatchFlush(0, 0);
    // Work buffer 0 holds one chunk of vertices; if it cannot be reserved the shape is dropped
    // without a log.
    if (WorkBufferReserve(0, round_shape::kVertexChunk * sizeof(round_shape::Vertex2D)) < 0) return;
    uint32_t packed = 0;
    // The colour is packed only after the reserve, so a failed reserve leaves the draw state
    // untouched.
    if (!Begin(colour, &packed)) return;
    const MX_RECT area = DrawSettingsGet().drawArea;
    void* work = nullptr;
    if (kind == Round::kFilled) {
        // The row map has one byte per row down to the draw area's bottom, at least one byte; a
        // bottom of 480 reserves 480 bytes.
        const uint32_t bytes = uint32_t(std::max(area.bottom, 1));
        if (WorkBufferReserve(1, bytes) < 0) {
            LogPutUtf16(u"メモリの確保に失敗しました in G_D3D_DrawCircle");
            return;
        }
        work = GraphicsStateGet().workBuffers[1];
        // The map must start all zero for each shape, since the reserved buffer keeps whatever an
        // earlier shape left in it.
        std::memset(work, 0, bytes);
    } else if (kind == Round::kThick && !(work = ThickSpanTableGet())) {
        return;
    }
    // Outlines are points, and filled or thick shapes are one-pixel horizontal lines, as the
    // offsets above expect.
    const D3D11_PRIMITIVE_TOPOLOGY topology =
        kind == Round::kOutline ? D3D11_PRIMITIVE_TOPOLOGY_POINTLIST : D3D11_PRIMITIVE_TOPOLOGY_LINELIST;
    // The pen writes into work buffer 0 and hands each full chunk to common buffer 0 with the
    // topology chosen here; only filled shapes get the row map.
    const round_shape::VertexPen pen(
        static_cast<round_shape::Vertex2D*>(GraphicsStateGet().workBuffers[0]), area,
        kind == Round::kFilled ? static_cast<uint8_t*>(work) : nullptr, DrawSettingsGet().depthValue2D, packed,
        kRoundOffsets,
        [topology](const round_shape::Vertex2D* v, int count) { D3D11Gfx_CommonBufferDraw(0, topology, v, count, 1); });
    // The walk gets the area and work buffer too; only the thick shapes use them.
    walk(pen, area, work);
    // The pen is finished only after the walk has produced all its vertices.
    pen.Finish();
}

}  // namespace

// Each trim becomes 0 or 1 whatever non-zero value was passed.
int D3D11Gfx_CircleDraw(int cx, int cy, int r, uint32_t colour, int fill, int trimX, int trimY) {
    const int64_t sx = trimX != 0, sy = trimY != 0;
    RoundShapeDraw(colour, fill ? Round::kFilled : Round::kOutline, [&](const auto& pen, const MX_RECT&, void*) {
        if (fill)
            round_shape::CircleFillWalk(pen, cx, cy, r, sx, sy);
        else
            round_shape::CircleOutlineWalk(pen, cx, cy, r, sx, sy);
    });
    return 0;
}

int D3D11Gfx_OvalDraw(int cx, int cy, int rx, int ry, uint32_t colour, int fill, int trimX, int trimY) {
    // An oval with a zero radius draws nothing. Negative radii are made positive in 64 bits, so
    // even the most negative int has a positive value.
    if (rx == 0 || ry == 0) return 0;
    RoundShapeDraw(colour, fill ? Round::kFilled : Round::kOutline, [&](const auto& pen, const MX_RECT&, void*) {
        round_shape::OvalWalk(pen, cx, cy, std::abs(int64_t(rx)), std::abs(int64_t(ry)), trimX != 0, trimY != 0,
                              fill != 0);
    });
    return 0;
}

int D3D11Gfx_CircleThickDraw(int cx, int cy, int r, uint32_t colour, int thickness) {
    // A thickness of 1 or less returns without drawing; these calls are for outlines thicker than
    // one pixel.
    if (thickness <= 1) return 0;
    RoundShapeDraw(colour, Round::kThick, [&](const auto& pen, const MX_RECT& area, void* work) {
        auto* table = static_cast<THICK_SPAN_ROW*>(work);
        // Spans are built for the rows area.top to area.bottom; a non-zero result from the builder
        // skips the walk.
        if (CircleThickSpansBuild(cx, cy, r, thickness, table, area.top, area.bottom) == 0)
            round_shape::ThickRowsWalk(pen, table, area.top, area.bottom);
    });
    return 0;
}

int D3D11Gfx_OvalThickDraw(int cx, int cy, int rx, int ry, uint32_t colour, int thickness) {
    if (thickness <= 1) return 0;
    RoundShapeDraw(colour, Round::kThick, [&](const auto& pen, const MX_RECT& area, void* work) {
        auto* table = static_cast<THICK_SPAN_ROW*>(work);
        // As for the circle: the spans come from the builder and are walked only when it returns
        // 0.
        if (OvalThickSpansBuild(cx, cy, rx, ry, thickness, table, area.top, area.bottom) == 0)
            round_shape::ThickRowsWalk(pen, table, area.top, area.bottom);
    });
    return 0;
}

// For (0,0), (10,0), (0,10) the cross product is 100. Mode 1 swaps only when it is 0 or less, so
// it keeps 1, 2, 3 here, while mode 2 swaps. A degenerate triangle (cross 0) is swapped in both
// modes.
bool D3D11Gfx_TriangleSecondThirdSwapped(int x1, int y1, int x2, int y2, int x3, int y3, int winding) {
    // In 64 bits from the start: a coordinate difference alone can overflow an int.
    const int64_t cross = (int64_t(x2) - x1) * (int64_t(y3) - y1) - (int64_t(x3) - x1) * (int64_t(y2) - y1);
    if (winding == 1) return cross < 1;
    if (winding == 2) return cross >= 0;
    return false;
}

int D3D11Gfx_LineDraw(int x1, int y1, int x2, int y2, uint32_t colour) {
    uint32_t packed = 0;
    // A zero-length line draws nothing, and the device check in Begin is skipped for it.
    if ((x1 == x2 && y1 == y2) || !Begin(colour, &packed)) return 0;
    // The half-pixel puts the ends on pixel centres.
    float fx1 = float(x1) + 0.5f, fy1 = float(y1) + 0.5f, fx2 = float(x2) + 0.5f, fy2 = float(y2) + 0.5f;
    // An axis-aligned line starts a little before its first pixel centre, so the diamond rule
    // takes the first pixel and leaves the last.
    if (x1 == x2) {
        // From (5,2) to (5,6), y runs from 2.4 to 6.4; from (5,6) to (5,2) it runs from 6.6 to
        // 2.6, shifted back towards the start.
        const float step = y1 < y2 ? -0.1f : 0.1f;
        fy1 += step, fy2 += step;
    } else if (y1 == y2) {
        const float step = x1 < x2 ? -0.1f : 0.1f;
        fx1 += step, fx2 += step;
    }
    // A null from the batch leaves the line undrawn.
    auto* v = static_cast<Vertex0*>(D3D11Gfx_VertexBatchAppend(2, D3D11_PRIMITIVE_TOPOLOGY_LINELIST));
    if (!v) return 0;
    const float z = DrawSettingsGet().depthValue2D;
    v[0] = {fx1, fy1, z, 1.0f, packed};
    v[1] = {fx2, fy2, z, 1.0f, packed};
    return 0;
}

int D3D11Gfx_LineBoxDraw(int x1, int y1, int x2, int y2, uint32_t colour) {
    uint32_t packed = 0;
    if (!Begin(colour, &packed)) return 0;
    // Both pairs are swapped together when either runs backwards.
    if (x1 > x2 || y1 > y2) std::swap(x1, x2), std::swap(y1, y2);
    // Four rectangles of six vertices each make the outline.
    auto* v = static_cast<Vertex0*>(D3D11Gfx_VertexBatchAppend(24, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST));
    if (!v) return 0;
    const float z = DrawSettingsGet().depthValue2D;
    const float l = float(x1), t = float(y1), r = float(x2), b = float(y2);
    // Box (0,0)-(4,3): the top row y 0 covers x 0-3; the right column x 3 and the left column x 0
    // cover y 1-2; the bottom row y 2 covers x 1-2. No pixel is covered twice, so blending does
    // not double any of them.
    RectAppend(v, l, t, r, t + 1, z, packed);
    RectAppend(v + 6, r - 1, t + 1, r, b, z, packed);
    RectAppend(v + 12, l, t + 1, l + 1, b, z, packed);
    RectAppend(v + 18, l + 1, b - 1, r - 1, b, z, packed);
    return 0;
}

int D3D11Gfx_FillBoxDraw(int x1, int y1, int x2, int y2, uint32_t colour) {
    // The corners are put in order before the clip.
    MX_RECT rect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    // With noClip set the rectangle is not clipped to the draw area.
    if (!GraphicsStateGet().noClip) RectClip(&rect, &DrawSettingsGet().drawArea);
    uint32_t packed = 0;
    // A rectangle left empty by the clip returns before Begin, so no draw state is prepared for
    // it.
    if (rect.right <= rect.left || rect.bottom <= rect.top || !Begin(colour, &packed)) return 0;
    auto* v = static_cast<Vertex0*>(D3D11Gfx_VertexBatchAppend(6, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST));
    if (!v) return 0;
    RectAppend(v, float(rect.left), float(rect.top), float(rect.right), float(rect.bottom),
               DrawSettingsGet().depthValue2D, packed);
    return 0;
}

int D3D11Gfx_TriangleDraw(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill) {
    uint32_t packed = 0;
    if (!Begin(colour, &packed)) return 0;
    const float z = DrawSettingsGet().depthValue2D;
    const Vertex0 a{float(x1), float(y1), z, 1.0f, packed}, b{float(x2), float(y2), z, 1.0f, packed},
        c{float(x3), float(y3), z, 1.0f, packed};
    if (!fill) {
        // The outline is three separate segments, each end appended once per edge.
        auto* v = static_cast<Vertex0*>(D3D11Gfx_VertexBatchAppend(6, D3D11_PRIMITIVE_TOPOLOGY_LINELIST));
        if (!v) return 0;
        v[0] = a, v[1] = b, v[2] = b, v[3] = c, v[4] = c, v[5] = a;
        return 0;
    }
    auto* v = static_cast<Vertex0*>(D3D11Gfx_VertexBatchAppend(3, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST));
    if (!v) return 0;
    v[0] = a;
    // Only a filled triangle follows the winding mode; the outline keeps the given order.
    if (D3D11Gfx_TriangleSecondThirdSwapped(x1, y1, x2, y2, x3, y3, GraphicsStateGet().triangleWinding))
        v[1] = c, v[2] = b;
    else
        v[1] = b, v[2] = c;
    return 0;
}

int D3D11Gfx_QuadrangleDrawF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                             uint32_t colour, int fill) {
    uint32_t packed = 0;
    if (!Begin(colour, &packed)) return 0;
    const float z = DrawSettingsGet().depthValue2D;
    const Vertex0 c[4] = {
        {x1, y1, z, 1.0f, packed}, {x2, y2, z, 1.0f, packed}, {x3, y3, z, 1.0f, packed}, {x4, y4, z, 1.0f, packed}};
    if (!fill) {
        for (int k = 0; k < 4; ++k) {
            // Each edge is appended on its own, so a failed append keeps the edges already added.
            auto* v = static_cast<Vertex0*>(D3D11Gfx_VertexBatchAppend(2, D3D11_PRIMITIVE_TOPOLOGY_LINELIST));
            if (!v) return 0;
            v[0] = c[k], v[1] = c[(k + 1) % 4];
        }
        return 0;
    }
    auto* v = static_cast<Vertex0*>(D3D11Gfx_VertexBatchAppend(6, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST));
    if (!v) return 0;
    // For the square (0,0), (1,0), (1,1), (0,1) this gives the triangles (0,0), (1,0), (0,1) and
    // (1,1), (0,1), (1,0), with the same winding as RectAppend.
    v[0] = c[0], v[1] = c[1], v[2] = c[3], v[3] = c[2], v[4] = c[3], v[5] = c[1];
    return 0;
}

}  // namespace MxLib
