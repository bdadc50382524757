#include "mxlib/graphics/draw_path.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mxlib/core/library.h"
#include "mxlib/core/math.h"
#include "mxlib/core/memory.h"
#include "mxlib/core/window_state.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_movie.h"
#include "mxlib/graphics/graph_query.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/mask_screen.h"
#include "mxlib/graphics/soft/memimg_blit.h"
#include "mxlib/graphics/soft/memimg_rotate_blit.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "mxlib/graphics/soft/memimg_triangle.h"
#include "mxlib/graphics/transform_state.h"

namespace MxLib {

bool GraphIsHardware(const GRAPH_RECORD* graph) {
    return graph->orig->desc[kDescHardware] != 0;
}

int DrawPathEnter(HANDLE_ID handle, bool libraryCheck, GRAPH_RECORD** record) {
    const GRAPHICS_STATE& g = GraphicsStateGet();
    if (libraryCheck && !LibSystemStateGet().initialised) return -1;
    // A draw before graphics start has no target to draw into.
    if (!g.initialised || (!g.hardwareActive && !g.drawTarget)) return -1;
    const DRAW_SETTINGS& s = DrawSettingsGet();
    if (s.emptyArea) return 0;
    WindowInactiveWait();
    GRAPH_RECORD* r = GraphRecordGet(handle, 0);
    if (!r || !r->orig || (!GraphIsHardware(r) && !MemImgIsValid(&r->image))) return -1;
    // The software renderer reads the blend image under the whole drawn graph.
    if (BlendGraphSizeCheck(r) < 0) return -1;
    GraphMovieUpdate(r);
    Draw2DSetup();
    *record = r;
    return 1;
}

namespace {

// One inversion of the rectangle, then the caller's parameter under `nextMode`.
int SubBlendInvert(const MX_RECT& rect, int nextMode) {
    DRAW_SETTINGS& s = DrawSettingsGet();
    const int param = s.blendParam;
    const int r = s.brightR, g = s.brightG, b = s.brightB;
    const bool white = r == 255 && g == 255 && b == 255;
    if (!white) DrawBrightnessSet(255, 255, 255);
    BlendModeSet(3, 255);
    Gfx_FillBoxDraw(rect.left, rect.top, rect.right, rect.bottom, ScreenColorFromRgb(255, 255, 255));
    if (!white) DrawBrightnessSet(r, g, b);
    return BlendModeSet(nextMode, param);
}

// The blend graph the back ends draw with, null for none.
GRAPH_RECORD* BlendGraphRecord() {
    const HANDLE_ID blend = DrawSettingsGet().blendGraph;
    return blend >= 1 ? GraphRecordGet(blend, 0) : nullptr;
}

MX_RECT GraphDrawBounds(int x, int y, const GRAPH_RECORD* graph) {
    return MaskDrawBounds({x, int64_t(x) + graph->width - 1}, {y, int64_t(y) + graph->height - 1}, 0);
}

// A rotated draw's bracket: the graph's corners around its integer halves, turned, scaled and
// moved to (x, y), their box grown by 5 on every side and truncated. The software renderer
// places a mirrored graph about its exact middle, which for an odd size lies half a texel
// before the integer half: the corners reach that far too, else at a strong zoom a turned,
// mirrored graph reaches past the bracket and loses pixels through the mask.
MX_RECT MaskRotatedBounds(float x, float y, double scale, float sine, float cosine, const GRAPH_RECORD* graph) {
    const int w = graph->width, h = graph->height, a = w / 2, b = h / 2;
    const double left = -w / 2.0, top = -h / 2.0;
    const double cornerX[4] = {left, double(w - a), left, double(w - a)};
    const double cornerY[4] = {top, top, double(h - b), double(h - b)};
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        const double px = (cornerX[i] * cosine - cornerY[i] * sine) * scale + x;
        const double py = (cornerX[i] * sine + cornerY[i] * cosine) * scale + y;
        minX = i == 0 ? px : std::min(minX, px), maxX = i == 0 ? px : std::max(maxX, px);
        minY = i == 0 ? py : std::min(minY, py), maxY = i == 0 ? py : std::max(maxY, py);
    }
    auto fit = [](double v) { return int32_t(std::clamp(v, -2147483648.0, 2147483647.0)); };
    return {fit(minX - 5), fit(minY - 5), fit(maxX + 5), fit(maxY + 5)};
}

MX_RECT MaskRotatedBounds(float x, float y, double scale, double angle, const GRAPH_RECORD* graph) {
    float sine = 0, cosine = 0;
    SinCosFloat(float(angle), &sine, &cosine);
    return MaskRotatedBounds(x, y, scale, sine, cosine, graph);
}

MX_RECT MaskRotatedFastBounds(float x, float y, float scale, float angle, const GRAPH_RECORD* graph) {
    float sine = 0, cosine = 0;
    SinCosFast(angle, &sine, &cosine);
    return MaskRotatedBounds(x, y, scale, sine, cosine, graph);
}

}  // namespace

// The software steps hand the graph's image over as it is: a 32-bit graph's alpha weighs its
// pixels in with or without transparency (the hardware back ends leave it out of opaque draws).
int SoftGraphDraw(int x, int y, GRAPH_RECORD* graph, int trans) {
    const GRAPHICS_STATE& g = GraphicsStateGet();
    const MaskDrawScope mask(GraphDrawBounds(x, y, graph));
    MemImgBlit(g.drawTarget, &graph->image, x, y, trans, g.blendImage);
    return 0;
}

int SoftGraphExtendDraw(int x1, int y1, int x2, int y2, GRAPH_RECORD* graph, int trans) {
    const GRAPHICS_STATE& g = GraphicsStateGet();
    const MaskDrawScope mask(MaskDrawBounds({x1, x2}, {y1, y2}, 0));
    const int rect[4] = {x1, y1, x2, y2};
    MemImgStretchBlit(g.drawTarget, &graph->image, rect, trans, g.blendImage);
    return 0;
}

int SoftGraphRotateDraw(float x, float y, double scale, double angle, GRAPH_RECORD* graph, int trans, int turnX,
                        int turnY) {
    const GRAPHICS_STATE& g = GraphicsStateGet();
    const MaskDrawScope mask(MaskRotatedBounds(x, y, scale, angle, graph));
    MemImgRotateBlit(g.drawTarget, &graph->image, int(x), int(y), float(angle), float(scale), float(scale), trans,
                     turnX, turnY, g.blendImage);
    return 0;
}

int SoftGraphRotateFastDraw(float x, float y, float scale, float angle, GRAPH_RECORD* graph, int trans, int turnX,
                            int turnY) {
    const GRAPHICS_STATE& g = GraphicsStateGet();
    const MaskDrawScope mask(MaskRotatedFastBounds(x, y, scale, angle, graph));
    MemImgRotateBlit(g.drawTarget, &graph->image, int(x), int(y), angle, scale, scale, trans, turnX, turnY,
                     g.blendImage);
    return 0;
}

int SoftGraphModifyDraw(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, GRAPH_RECORD* graph,
                        int trans) {
    const GRAPHICS_STATE& g = GraphicsStateGet();
    const int w = graph->width, h = graph->height;
    const MaskDrawScope mask(MaskDrawBounds({x1, x2, x3, x4}, {y1, y2, y3, y4}, 1));
    const MEMIMG_VERTEX first[3] = {{x1, y1, 0, 0}, {x2, y2, w, 0}, {x3, y3, 0, h}};
    const MEMIMG_VERTEX second[3] = {{x2, y2, w, 0}, {x3, y3, 0, h}, {x4, y4, w, h}};
    MemImgTriangle(g.drawTarget, &graph->image, first, trans, g.blendImage, 0);
    MemImgTriangle(g.drawTarget, &graph->image, second, trans, g.blendImage, 0);
    return 0;
}

int SoftGraphModifyDrawF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                         GRAPH_RECORD* graph, int trans) {
    return SoftGraphModifyDraw(int(x1), int(y1), int(x2), int(y2), int(x3), int(y3), int(x4), int(y4), graph, trans);
}

// Blend mode 3 on a device that cannot subtract: the draw runs between two inversions of the
// destination, each a white box in blend mode 3 (which such a device draws as source x (1 -
// destination)), and itself adds in blend mode 5: 1 - ((1 - d) + s) = d - s.
SubBlendEmulateScope::SubBlendEmulateScope(const MX_RECT& rect, bool hardwareDraw)
    : active_(hardwareDraw && DrawSettingsGet().blendMode == 3 && !GraphicsStateGet().blendOpsSupported) {
    if (!active_) return;
    const MX_RECT& area = DrawSettingsGet().drawArea;
    rect_ = {std::clamp(rect.left, area.left, area.right), std::clamp(rect.top, area.top, area.bottom),
             std::clamp(rect.right, area.left, area.right), std::clamp(rect.bottom, area.top, area.bottom)};
    SubBlendEmulateBegin(rect_);
}

SubBlendEmulateScope::SubBlendEmulateScope(const MX_RECT& rect, const GRAPH_RECORD* graph)
    : SubBlendEmulateScope(rect, GraphIsHardware(graph)) {}

SubBlendEmulateScope::~SubBlendEmulateScope() {
    if (active_) SubBlendEmulateEnd(rect_);
}

int SubBlendEmulateBegin(const MX_RECT& rect) {
    return SubBlendInvert(rect, 5);
}

int SubBlendEmulateEnd(const MX_RECT& rect) {
    return SubBlendInvert(rect, 3);
}

int GraphDraw(int x, int y, HANDLE_ID handle, int trans) {
    GRAPH_RECORD* r = nullptr;
    const int go = DrawPathEnter(handle, true, &r);
    if (go <= 0) return go;
    if (!GraphIsHardware(r)) return SoftGraphDraw(x, y, r, trans);
    const MaskDrawScope mask(GraphDrawBounds(x, y, r));
    const SubBlendEmulateScope emulate(GraphDrawBounds(x, y, r), r);
    return Gfx_GraphDraw(x, y, float(x), float(y), r, BlendGraphRecord(), trans, 1);
}

int GraphDrawF(float x, float y, HANDLE_ID handle, int trans) {
    GRAPH_RECORD* r = nullptr;
    const int go = DrawPathEnter(handle, false, &r);
    if (go <= 0) return go;
    if (!GraphIsHardware(r)) return SoftGraphDraw(int(x), int(y), r, trans);
    const MaskDrawScope mask(GraphDrawBounds(int(x), int(y), r));
    const SubBlendEmulateScope emulate(GraphDrawBounds(int(x), int(y), r), r);
    return Gfx_GraphDraw(int(x), int(y), x, y, r, BlendGraphRecord(), trans, 0);
}

int GraphExtendDraw(int x1, int y1, int x2, int y2, HANDLE_ID handle, int trans) {
    GRAPH_RECORD* r = nullptr;
    const int go = DrawPathEnter(handle, false, &r);
    if (go <= 0) return go;
    if (!GraphIsHardware(r)) return SoftGraphExtendDraw(x1, y1, x2, y2, r, trans);
    const MaskDrawScope mask(MaskDrawBounds({x1, x2}, {y1, y2}, 0));
    const SubBlendEmulateScope emulate(MaskDrawBounds({x1, x2}, {y1, y2}, 0), r);
    return Gfx_GraphExtendDraw(x1, y1, x2, y2, float(x1), float(y1), float(x2), float(y2), r, BlendGraphRecord(), trans,
                               1);
}

int GraphExtendDrawF(float x1, float y1, float x2, float y2, HANDLE_ID handle, int trans) {
    GRAPH_RECORD* r = nullptr;
    const int go = DrawPathEnter(handle, false, &r);
    if (go <= 0) return go;
    if (!GraphIsHardware(r)) return SoftGraphExtendDraw(int(x1), int(y1), int(x2), int(y2), r, trans);
    const MaskDrawScope mask(MaskDrawBounds({int(x1), int(x2)}, {int(y1), int(y2)}, 0));
    const SubBlendEmulateScope emulate(MaskDrawBounds({int(x1), int(x2)}, {int(y1), int(y2)}, 0), r);
    return Gfx_GraphExtendDraw(int(x1), int(y1), int(x2), int(y2), x1, y1, x2, y2, r, BlendGraphRecord(), trans, 0);
}

int GraphRotateDrawF(float x, float y, double scale, double angle, HANDLE_ID handle, int trans, int turnX, int turnY) {
    GRAPH_RECORD* r = nullptr;
    const int go = DrawPathEnter(handle, false, &r);
    if (go <= 0) return go;
    if (!GraphIsHardware(r)) return SoftGraphRotateDraw(x, y, scale, angle, r, trans, turnX, turnY);
    const MaskDrawScope mask(MaskRotatedBounds(x, y, scale, angle, r));
    const SubBlendEmulateScope emulate(MaskRotatedBounds(x, y, scale, angle, r), r);
    return Gfx_GraphRotateDraw(int(x), int(y), x, y, scale, angle, r, BlendGraphRecord(), trans, turnX, turnY, 0);
}

int GraphRotateFastDrawF(float x, float y, float scale, float angle, HANDLE_ID handle, int trans, int turnX,
                         int turnY) {
    GRAPH_RECORD* r = nullptr;
    const int go = DrawPathEnter(handle, false, &r);
    if (go <= 0) return go;
    if (!GraphIsHardware(r)) return SoftGraphRotateFastDraw(x, y, scale, angle, r, trans, turnX, turnY);
    const MaskDrawScope mask(MaskRotatedFastBounds(x, y, scale, angle, r));
    const SubBlendEmulateScope emulate(MaskRotatedFastBounds(x, y, scale, angle, r), r);
    return Gfx_GraphRotateFastDraw(int(x), int(y), x, y, scale, angle, r, BlendGraphRecord(), trans, turnX, turnY, 0);
}

int GraphModifyDrawBase(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                        HANDLE_ID handle, int trans, int intCoordinates) {
    GRAPH_RECORD* r = nullptr;
    const int go = DrawPathEnter(handle, false, &r);
    if (go <= 0) return go;
    // Both steps take the bottom corners left first, as the hardware quad does.
    if (!GraphIsHardware(r)) return SoftGraphModifyDrawF(x1, y1, x2, y2, x4, y4, x3, y3, r, trans);
    const MaskDrawScope mask(
        MaskDrawBounds({int(x1), int(x2), int(x3), int(x4)}, {int(y1), int(y2), int(y3), int(y4)}, 1));
    const SubBlendEmulateScope emulate(
        MaskDrawBounds({int(x1), int(x2), int(x3), int(x4)}, {int(y1), int(y2), int(y3), int(y4)}, 1), r);
    return Gfx_GraphModifyDrawF(x1, y1, x2, y2, x4, y4, x3, y3, r, BlendGraphRecord(), trans, intCoordinates);
}

int GraphModifyDrawF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, HANDLE_ID handle,
                     int trans) {
    return GraphModifyDrawBase(x1, y1, x2, y2, x3, y3, x4, y4, handle, trans, 0);
}

int QuadrangleGraphDrawF(const GRAPH_QUAD_LIST* list) {
    if (!list) return -1;
    GRAPH_RECORD* r = nullptr;
    const int go = DrawPathEnter(list->handle, true, &r);
    // A software image has no quad batch: nothing is drawn.
    if (go <= 0 || !GraphIsHardware(r)) return go < 0 ? -1 : 0;
    int64_t left = 0x0FFFFFFF, top = 0x0FFFFFFF, right = 0, bottom = 0;
    for (int i = 0; i < list->count * 4; ++i) {
        const int64_t x = int64_t(list->vertices[i * 4]), y = int64_t(list->vertices[i * 4 + 1]);
        left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
    }
    const MaskDrawScope mask(MaskDrawBounds({left, right}, {top, bottom}, 1));
    const SubBlendEmulateScope emulate(MaskDrawBounds({left, right}, {top, bottom}, 1), r);
    return Gfx_QuadrangleGraphDrawF(list, r, BlendGraphRecord());
}

namespace {

// A copy of the caller's 2D vertices (x, y, z, rhw, colour as blue, green, red, alpha bytes, u, v)
// with the colours scaled by the draw brightness and the alpha by the blend parameter; the
// caller's list stays as it was. Null when the copy cannot be made.
const void* VerticesShaded(const void* vertices, int count) {
    constexpr uint32_t kStride = 28, kColour = 16;
    GRAPHICS_STATE& g = GraphicsStateGet();
    const uint64_t bytes = uint64_t(count) * kStride;
    if (bytes > 0x7FFFFFFFu) return nullptr;
    if (g.vertexCopySize < bytes) {
        MX_FREE(g.vertexCopy);
        g.vertexCopySize = 0;
        g.vertexCopy = MX_ALLOC(size_t(bytes));
        if (!g.vertexCopy) return nullptr;
        g.vertexCopySize = uint32_t(bytes);
    }
    auto* out = static_cast<uint8_t*>(g.vertexCopy);
    std::memcpy(out, vertices, size_t(bytes));
    const DRAW_SETTINGS& d = DrawSettingsGet();
    const int alpha = d.blendMode != 0 ? d.blendParam & 0xFF : 255;
    for (int i = 0; i < count; ++i) {
        uint8_t* c = out + size_t(i) * kStride + kColour;
        c[0] = uint8_t(MemImgMulTable[c[0]][d.brightB]);
        c[1] = uint8_t(MemImgMulTable[c[1]][d.brightG]);
        c[2] = uint8_t(MemImgMulTable[c[2]][d.brightR]);
        c[3] = uint8_t(MemImgMulTable[c[3]][alpha]);
    }
    return out;
}

}  // namespace

int UserPrimitive2DDraw(const void* vertices, int count, int primitiveType, HANDLE_ID handle, int trans) {
    WindowInactiveWait();
    GRAPH_RECORD* r = nullptr;
    if (handle != -5) {
        r = GraphRecordGet(handle, 0);
        if (!r || !r->orig) return -1;
    }
    // Vertex lists are drawn by the hardware back ends only.
    const bool hardware = r ? GraphIsHardware(r) : GraphicsStateGet().hardwareActive != 0;
    if (!hardware) return 0;
    GraphMovieUpdate(r);
    const DRAW_SETTINGS& d = DrawSettingsGet();
    const bool white = d.brightR == 255 && d.brightG == 255 && d.brightB == 255;
    if (count > 0 && (!white || (d.blendMode != 0 && d.blendParam != 255))) {
        vertices = VerticesShaded(vertices, count);
        if (!vertices) return -1;
    }
    Draw2DSetup();
    // The vertices may land anywhere: the brackets take the whole draw area.
    const MaskDrawScope mask(d.drawArea);
    const SubBlendEmulateScope emulate(d.drawArea, true);
    return Gfx_UserPrimitive2DDraw(vertices, count, primitiveType, r, trans, 0, 0, 0, 0);
}

int Draw2DSetup() {
    DRAW_SETTINGS& s = DrawSettingsGet();
    if (!GraphicsStateGet().hardwareActive || s.setup2D) return 0;
    DrawBatchFlush();
    s.setup2D = 1;
    s.setup3D = 0;
    TransformStateGet().projectionSynced = 0;
    return Gfx_ProjectionMatrixApply();
}

int Draw3DSetup(int skipWorld) {
    if (!GraphicsStateGet().hardwareActive || DrawSettingsGet().setup3D) return 0;
    return TransformsApply(skipWorld);
}

int TransformsApply(int skipWorld) {
    DRAW_SETTINGS& s = DrawSettingsGet();
    TRANSFORM_STATE& t = TransformStateGet();
    if (!skipWorld && !t.worldSynced) {
        Gfx_WorldMatrixSet(&t.worldF);
        t.worldSynced = 1;
    }
    if (!t.viewSynced) {
        Gfx_ViewMatrixSet(&t.viewF);
        t.viewSynced = 1;
    }
    if (!t.projectionSynced) {
        DrawBatchFlush();
        s.setup2D = 0;
        t.projectionSynced = 1;
        Gfx_ProjectionMatrixApply();
    }
    if (!t.textureTransformSynced) {
        // The front end has no texture transform of its own: what the model part set is
        // turned off on every stage.
        MAT4F identity;
        MatrixIdentityF(&identity);
        Gfx_TextureTransformSet(0, &identity, -1);
        t.textureTransformSynced = 1;
    }
    s.setup3D = t.worldSynced ? 1 : 0;
    return 0;
}

int FogEnableApply() {
    Gfx_FogEnableRefresh();
    return 0;
}

}  // namespace MxLib
