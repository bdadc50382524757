// Untextured shapes and caller vertex lists of the Direct3D 9 back end.
#include "mxlib/graphics/d3d9/d3d9_shape.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "mxlib/core/log.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/round_shape.h"
#include "mxlib/graphics/soft/rect_clip.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_device.h"
#include "mxlib/graphics/d3d9/d3d9_draw.h"
#include "mxlib/graphics/d3d9/d3d9_graph.h"
#include "mxlib/graphics/d3d9/d3d9_prepare.h"
#include "mxlib/graphics/d3d9/d3d9_state.h"

namespace MxLib {

namespace {

using Vertex0 = round_shape::Vertex2D;

// Opens the scene, no texture and the untextured preparation; the shape's colour scaled by the
// draw colour, with the draw alpha. False without a device.
bool Begin(uint32_t screenColour, uint32_t* packed) {
    // Without a device it returns before `packed` is written, so each caller tests the result
    // before using the colour; the callers also start `packed` at 0.
    if (!D3D9Api_DeviceExists()) return false;
    // The scene is begun only while the front end's state says it is closed, so many shapes in one
    // frame open it once.
    if (!D3D9GfxStateGet().sceneOpen) D3D9Gfx_SceneBegin();
    D3D9Gfx_DrawSettingTextureSet(nullptr);
    // The preparation for an untextured diffuse-colour draw runs only when
    // D3D9Gfx_DrawPrepareNeeded reports it is due; the texture was cleared just above, so it is
    // checked for that state.
    if (D3D9Gfx_DrawPrepareNeeded(kD3D9DrawDiffuseColour)) D3D9Gfx_DrawPrepare(kD3D9DrawDiffuseColour);
    D3D9Gfx_DiffuseColorRefresh();
    // The batch diffuse, refreshed by the line above, carries the draw colour and alpha; bits
    // 24-31 are taken whole, bits 16-23, 8-15 and 0-7 are scaled by red, green and blue.
    const uint32_t d = D3D9DeviceStateGet().batch.diffuse;
    int r = 0, g = 0, b = 0;
    // Each channel is scaled by integer division, rounding down. Example: diffuse 0x80FF8040 with
    // screen colour red 255, green 128, blue 0 gives red 255, green 128 * 128 / 255 = 64, blue 0,
    // and packed 0x80FF4000.
    ScreenColorToRgb(screenColour, &r, &g, &b);
    *packed = (d & 0xFF000000u) | ((d >> 16 & 0xFF) * uint32_t(r) / 255) << 16 |
              ((d >> 8 & 0xFF) * uint32_t(g) / 255) << 8 | (d & 0xFF) * uint32_t(b) / 255;
    return true;
}

// Room for `count` vertices at the batch's write position, or null without a device. A different
// primitive type or a batch that would fill draws what was gathered first, so consecutive shapes
// of one type share a draw call.
Vertex0* Append(int count, D3DPRIMITIVETYPE type) {
    return static_cast<Vertex0*>(D3D9Gfx_VertexBatchAppend(count, type));
}

// Two triangles over the rectangle: (a, b, c), (d, c, b) with a..d its corners in reading order.
void RectAppend(Vertex0* v, float left, float top, float right, float bottom, float z, uint32_t colour) {
    // Positions are already screen positions: rhw is 1 and z is the 2D depth the caller passes.
    const Vertex0 a{left, top, z, 1.0f, colour}, b{right, top, z, 1.0f, colour}, c{left, bottom, z, 1.0f, colour},
        d{right, bottom, z, 1.0f, colour};
    // Six slots are written, so the callers reserve six vertices per rectangle with Append.
    v[0] = a, v[1] = b, v[2] = c, v[3] = d, v[4] = c, v[5] = b;
}

// Outline walks are drawn as points; filled and thick walks as horizontal lines (see the draw
// callback in RoundShapeDraw).
enum class Round { kOutline, kFilled, kThick };

// Flushes the batch and hands `walk` a pen over work buffer 0, drawn in chunks straight from it;
// filled shapes get a cleared row map in work buffer 1, thick outlines their cleared span table.
// Points sit on pixel centres; row lines run from the calibrated start offset before their first
// pixel to the end offset after their last, thick outlines' lines from edge to edge.
template <class Walk>
int RoundShapeDraw(uint32_t colour, Round kind, Walk walk) {
    // The pen draws with DrawPrimitiveUP directly, outside the batch, so batched vertices and
    // queued model draws go out first to keep the drawing order.
    D3D9Gfx_VertexBatchFlush(0);
    D3D9Gfx_PendingModelDrawFlush();
    if (!D3D9Api_DeviceExists()) return -1;
    // Work buffer 0 must hold one chunk of pen vertices before any state is set.
    if (WorkBufferReserve(0, round_shape::kVertexChunk * sizeof(Vertex0)) < 0) return -1;
    uint32_t packed = 0;
    if (!Begin(colour, &packed)) return -1;
    // Input type 1 is the format the untextured batch (texture mode 0, 20-byte vertices) is drawn
    // with, the layout of the Vertex2D arrays the pen fills.
    D3D9Gfx_VertexInputSelect(1);
    const MX_RECT area = DrawSettingsGet().drawArea;
    void* work = nullptr;
    if (kind == Round::kFilled) {
        // One byte per row from 0 to the draw area's bottom, at least one. Example: a draw area
        // ending at row 480 reserves and clears 480 bytes.
        const uint32_t bytes = uint32_t(std::max(area.bottom, 1));
        if (WorkBufferReserve(1, bytes) < 0) {
            LogPutUtf16(u"メモリの確保に失敗しました in G_D3D_DrawCircle");
            return -1;
        }
        work = GraphicsStateGet().workBuffers[1];
        // Cleared so the row map starts with no row marked.
        std::memset(work, 0, bytes);
    } else if (kind == Round::kThick && !(work = ThickSpanTableGet())) {
        return -1;
    }
    const D3D9GfxState& s = D3D9GfxStateGet();
    // Thick outlines' lines already run from edge to edge, so they take zero offsets; outlines and
    // filled shapes use the device's calibrated circle start and end offsets.
    const round_shape::VertexOffsets offsets =
        kind == Round::kThick ? round_shape::VertexOffsets{0, 0, 0, 0, 0}
                              : round_shape::VertexOffsets{0, 0, s.circleStartOffset, s.circleEndOffset, 0};
    const bool points = kind == Round::kOutline;
    // The row map goes only to filled shapes; outlines and thick outlines give the pen null.
    const round_shape::VertexPen pen(static_cast<Vertex0*>(GraphicsStateGet().workBuffers[0]), area,
                                     kind == Round::kFilled ? static_cast<uint8_t*>(work) : nullptr,
                                     DrawSettingsGet().depthValue2D, packed, offsets,
                                     [points](const Vertex0* v, int count) {
                                         // A point list makes one primitive per vertex, a line
                                         // list one per pair: a chunk of 40 vertices draws 40
                                         // points or 20 lines, each chunk counted as one draw
                                         // call.
                                         D3D9Api_DrawPrimitiveUP(points ? D3DPT_POINTLIST : D3DPT_LINELIST,
                                                                 UINT(points ? count : count / 2), v, sizeof(Vertex0));
                                         ++GraphicsStateGet().drawCallCount;
                                     });
    // The walk hands every row to the pen; Finish is called once after it.
    walk(pen, area, work);
    pen.Finish();
    return 0;
}

// The primitives a caller's list of `count` vertices makes; 0 for an unknown type or too few.
UINT CallerPrimitiveCount(int type, int count) {
    // Counts below a whole primitive give 0, which CallerListDraw turns into -1. Example: 7
    // vertices make 2 triangles as a list, 5 as a strip or fan, 6 as a line strip, 3 as a line
    // list.
    switch (type) {
        case D3DPT_POINTLIST: return UINT(std::max(count, 0));
        case D3DPT_LINELIST: return UINT(std::max(count / 2, 0));
        case D3DPT_LINESTRIP: return UINT(std::max(count - 1, 0));
        case D3DPT_TRIANGLELIST: return UINT(std::max(count / 3, 0));
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN: return UINT(std::max(count - 2, 0));
        default: return 0;
    }
}

int CallerListDraw(const void* vertices, int count, int primitive, GRAPH_RECORD* graph, int trans, uint32_t base,
                   int pieceIndex, bool fixedFormat) {
    if (!D3D9Api_DeviceExists()) return -1;
    const UINT primitives = CallerPrimitiveCount(primitive, count);
    if (primitives == 0 || !vertices) return -1;
    // A graph needs its original and a piece index within 0 to drawPieceCount - 1; the checks come
    // before any flush.
    if (graph && (!graph->orig || pieceIndex < 0 || pieceIndex >= graph->drawPieceCount)) return -1;
    // The list is drawn outside the batch, so what is gathered or queued is drawn first.
    D3D9Gfx_VertexBatchFlush(0);
    D3D9Gfx_PendingModelDrawFlush();
    if (!D3D9GfxStateGet().sceneOpen) D3D9Gfx_SceneBegin();
    // No blend graph: the record is built for the draw texture alone.
    D3D9Gfx_DrawSettingBlendTextureSet(nullptr, 0, 0);
    uint32_t flags = base | (trans ? kD3D9DrawTransparent : 0u);
    if (graph) {
        // The graph may change the flags; the texture is the draw texture of the chosen piece's
        // original piece.
        flags = D3D9Gfx_GraphDrawFlags(graph, trans, flags);
        D3D9Gfx_DrawSettingTextureSet(D3D9Gfx_PieceDrawTextureGet(GraphDrawPiecesGet(graph)[pieceIndex].origPiece));
    } else {
        D3D9Gfx_DrawSettingTextureSet(nullptr);
    }
    if (D3D9Gfx_DrawPrepareNeeded(flags)) D3D9Gfx_DrawPrepare(flags);
    if (fixedFormat)
        D3D9Gfx_StateFvfSet(0x144);
    else
        D3D9Gfx_VertexInputSelect(0);
    // The type passed CallerPrimitiveCount, so it is one of the six known ones; 28 is the size of
    // the caller vertex the header describes.
    D3D9Api_DrawPrimitiveUP(D3DPRIMITIVETYPE(primitive), primitives, vertices, 28);
    ++GraphicsStateGet().drawCallCount;
    return 0;
}

// The base flags of caller lists; alphaBlend chooses the second set.
constexpr uint32_t kCallerListFlags = 0x5078, kCallerListAlphaFlags = 0x58F8;

}  // namespace

int D3D9Gfx_CircleDraw(int cx, int cy, int r, uint32_t colour, int fill, int trimX, int trimY) {
    // Each trim becomes 0 or 1 in 64 bits before it reaches the walkers.
    const int64_t sx = trimX != 0, sy = trimY != 0;
    return RoundShapeDraw(colour, fill ? Round::kFilled : Round::kOutline, [&](const auto& pen, const MX_RECT&, void*) {
        if (fill)
            round_shape::CircleFillWalk(pen, cx, cy, r, sx, sy);
        else
            round_shape::CircleOutlineWalk(pen, cx, cy, r, sx, sy);
    });
}

int D3D9Gfx_OvalDraw(int cx, int cy, int rx, int ry, uint32_t colour, int fill, int trimX, int trimY) {
    // A zero radius is refused before any flush or state change.
    if (rx == 0 || ry == 0) return -1;
    return RoundShapeDraw(colour, fill ? Round::kFilled : Round::kOutline, [&](const auto& pen, const MX_RECT&, void*) {
        // The radii are made positive in 64 bits, so a radius of INT_MIN does not overflow when
        // negated.
        round_shape::OvalWalk(pen, cx, cy, std::abs(int64_t(rx)), std::abs(int64_t(ry)), trimX != 0, trimY != 0,
                              fill != 0);
    });
}

int D3D9Gfx_CircleThickDraw(int cx, int cy, int r, uint32_t colour, int thickness) {
    // Thickness 0 and 1 are refused before the batch is flushed.
    if (thickness < 2) return -1;
    int built = 0;
    const int drawn = RoundShapeDraw(colour, Round::kThick, [&](const auto& pen, const MX_RECT& area, void* work) {
        auto* table = static_cast<THICK_SPAN_ROW*>(work);
        // The span table is filled for the draw area's rows first; any non-zero result skips the
        // walk.
        built = CircleThickSpansBuild(cx, cy, r, thickness, table, area.top, area.bottom);
        if (built == 0) round_shape::ThickRowsWalk(pen, table, area.top, area.bottom);
    });
    // A negative builder result gives -1; a positive one drew nothing and still returns 0.
    return drawn < 0 || built < 0 ? -1 : 0;
}

int D3D9Gfx_OvalThickDraw(int cx, int cy, int rx, int ry, uint32_t colour, int thickness) {
    if (thickness < 2) return -1;
    int built = 0;
    const int drawn = RoundShapeDraw(colour, Round::kThick, [&](const auto& pen, const MX_RECT& area, void* work) {
        auto* table = static_cast<THICK_SPAN_ROW*>(work);
        built = OvalThickSpansBuild(cx, cy, rx, ry, thickness, table, area.top, area.bottom);
        if (built == 0) round_shape::ThickRowsWalk(pen, table, area.top, area.bottom);
    });
    return drawn < 0 || built < 0 ? -1 : 0;
}

int D3D9Gfx_FillBoxDraw(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (!D3D9Api_DeviceExists()) return -1;
    // Corners may come in any order: the rectangle is normalised before it is clipped to the draw
    // area.
    MX_RECT rect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    RectClip(&rect, &DrawSettingsGet().drawArea);
    uint32_t packed = 0;
    // A box clipped away entirely returns 0 before the scene is opened or any state set.
    if (rect.right <= rect.left || rect.bottom <= rect.top || !Begin(colour, &packed)) return 0;
    Vertex0* v = Append(6, D3DPT_TRIANGLELIST);
    if (!v) return -1;
    // Right and bottom are used as given, not moved in: a box from (2, 3) to (5, 4) spans 3 units
    // across and 1 down.
    RectAppend(v, float(rect.left), float(rect.top), float(rect.right), float(rect.bottom),
               DrawSettingsGet().depthValue2D, packed);
    return 0;
}

int D3D9Gfx_LineDraw(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (!D3D9Api_DeviceExists()) return -1;
    uint32_t packed = 0;
    // A zero-length line returns 0 with nothing drawn.
    if ((x1 == x2 && y1 == y2) || !Begin(colour, &packed)) return 0;
    // The last pixel of an upright or level line is left out, as lines end before their end point.
    float ex = float(x2), ey = float(y2);
    // Only upright and level lines are shortened, by a tenth toward the start. Example: (5, 0) to
    // (5, 10) ends at y 9.9, (5, 10) to (5, 0) at y 0.1; diagonal lines keep their end.
    if (x1 == x2) ey += y1 < y2 ? -0.1f : 0.1f;
    if (y1 == y2) ex += x2 > x1 ? -0.1f : 0.1f;
    Vertex0* v = Append(2, D3DPT_LINELIST);
    if (!v) return -1;
    const float z = DrawSettingsGet().depthValue2D;
    v[0] = {float(x1), float(y1), z, 1.0f, packed};
    v[1] = {ex, ey, z, 1.0f, packed};
    return 0;
}

int D3D9Gfx_LineBoxDraw(int x1, int y1, int x2, int y2, uint32_t colour) {
    uint32_t packed = 0;
    if (!Begin(colour, &packed)) return -1;
    // Both corners are exchanged as a whole when either coordinate runs backwards.
    if (x2 < x1 || y2 < y1) std::swap(x1, x2), std::swap(y1, y2);
    Vertex0* v = Append(24, D3DPT_TRIANGLELIST);
    if (!v) return -1;
    const float z = DrawSettingsGet().depthValue2D;
    const float l = float(x1), t = float(y1), r = float(x2), b = float(y2);
    // Four strips with no overlap. Example: (0, 0) to (10, 5) gives top 0-10 by 0-1, right 9-10 by
    // 1-5, left 0-1 by 1-5 and bottom 1-9 by 4-5.
    RectAppend(v, l, t, r, t + 1, z, packed);
    RectAppend(v + 6, r - 1, t + 1, r, b, z, packed);
    RectAppend(v + 12, l, t + 1, l + 1, b, z, packed);
    RectAppend(v + 18, l + 1, b - 1, r - 1, b, z, packed);
    return 0;
}

int D3D9Gfx_TriangleDraw(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill) {
    uint32_t packed = 0;
    // Unlike the box and line, a missing device gives -1 here, through Begin.
    if (!Begin(colour, &packed)) return -1;
    const float z = DrawSettingsGet().depthValue2D;
    const Vertex0 a{float(x1), float(y1), z, 1.0f, packed}, b{float(x2), float(y2), z, 1.0f, packed},
        c{float(x3), float(y3), z, 1.0f, packed};
    if (!fill) {
        Vertex0* v = Append(6, D3DPT_LINELIST);
        if (!v) return -1;
        // The outline is three separate segments of two vertices, so it shares a line-list batch
        // with plain lines.
        v[0] = a, v[1] = b, v[2] = b, v[3] = c, v[4] = c, v[5] = a;
        return 0;
    }
    Vertex0* v = Append(3, D3DPT_TRIANGLELIST);
    if (!v) return -1;
    v[0] = a;
    // Only the filled triangle is reordered by the winding mode; the outline keeps the given
    // order.
    if (D3D9Gfx_TriangleSecondThirdSwapped(x1, y1, x2, y2, x3, y3, GraphicsStateGet().triangleWinding))
        v[1] = c, v[2] = b;
    else
        v[1] = b, v[2] = c;
    return 0;
}

bool D3D9Gfx_TriangleSecondThirdSwapped(int x1, int y1, int x2, int y2, int x3, int y3, int winding) {
    // In 64 bits: the products of two coordinate differences overflow an int.
    const int64_t cross = (int64_t(x2) - x1) * (int64_t(y3) - y1) - (int64_t(x3) - x1) * (int64_t(y2) - y1);
    // Example: (0, 0), (10, 0), (0, 10) gives cross 100: mode 1 keeps the order, mode 2 swaps. A
    // degenerate triangle (cross 0) is swapped under both modes.
    if (winding == 1) return cross <= 0;
    if (winding == 2) return cross >= 0;
    return false;
}

int D3D9Gfx_QuadrangleDrawF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                            uint32_t colour, int fill) {
    // The quadrangle is drawn outside the batch, so what is gathered or queued goes first.
    D3D9Gfx_VertexBatchFlush(0);
    D3D9Gfx_PendingModelDrawFlush();
    uint32_t packed = 0;
    if (!Begin(colour, &packed)) return -1;
    // The same format as input type 1 in the vertex-input table, the Vertex0 layout, set directly
    // since no batch is involved.
    D3D9Gfx_StateFvfSet(0x44);
    const float z = DrawSettingsGet().depthValue2D;
    // The fifth vertex repeats the first so the four-segment line strip closes the outline.
    Vertex0 c[5] = {{x1, y1, z, 1.0f, packed},
                    {x2, y2, z, 1.0f, packed},
                    {x3, y3, z, 1.0f, packed},
                    {x4, y4, z, 1.0f, packed},
                    {x1, y1, z, 1.0f, packed}};
    if (!fill) {
        D3D9Api_DrawPrimitiveUP(D3DPT_LINESTRIP, 4, c, sizeof(Vertex0));
        ++GraphicsStateGet().drawCallCount;
        return 0;
    }
    // A strip through 1, 2, 4, 3, its middle pair exchanged when the corners run the other way.
    const float c1 = (x2 - x1) * (y4 - y1) - (y2 - y1) * (x4 - x1);
    const float c2 = (y2 - y3) * (x4 - x3) - (x2 - x3) * (y4 - y3);
    Vertex0 strip[4] = {c[0], c[1], c[3], c[2]};
    // c2, at corner 3, decides only when c1 is 0.
    if (c1 < 0 || (c1 == 0 && c2 <= 0)) std::swap(strip[1], strip[2]);
    // Two triangles in strip order, (1, 2, 4) and (2, 4, 3), covering a convex quadrangle.
    D3D9Api_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(Vertex0));
    ++GraphicsStateGet().drawCallCount;
    return 0;
}

int D3D9Gfx_UserPrimitive2DDraw(const void* vertices, int count, int primitive, GRAPH_RECORD* graph, int trans,
                                int alphaBlend, int pieceIndex) {
    // Caller lists go through the vertex-input table; alphaBlend changes only the base flags.
    return CallerListDraw(vertices, count, primitive, graph, trans,
                          alphaBlend ? kCallerListAlphaFlags : kCallerListFlags, pieceIndex, false);
}

int D3D9Gfx_Primitive2DDraw(const void* vertices, int count, int primitive, GRAPH_RECORD* graph, int trans,
                            int pieceIndex) {
    // The fixed format path, with the plain flags whatever the vertex alpha.
    return CallerListDraw(vertices, count, primitive, graph, trans, kCallerListFlags, pieceIndex, true);
}

}  // namespace MxLib
