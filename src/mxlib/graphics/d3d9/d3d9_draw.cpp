// Graph draws through the batch.
#include "mxlib/graphics/d3d9/d3d9_draw.h"

#include <algorithm>

#include "mxlib/graphics/draw_settings.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_device.h"
#include "mxlib/graphics/d3d9/d3d9_graph.h"
#include "mxlib/graphics/d3d9/d3d9_prepare.h"
#include "mxlib/graphics/d3d9/d3d9_state.h"

namespace MxLib {

namespace {

struct TexturedVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

// 0: the rectangle lies wholly outside the draw area; 1: wholly inside; 2: partly.
int AreaRelation(int left, int top, int right, int bottom) {
    const MX_RECT& a = DrawSettingsGet().drawArea;
    if (left >= a.left && right <= a.right && top >= a.top && bottom <= a.bottom) return 1;
    if (right <= a.left || left >= a.right || bottom <= a.top || top >= a.bottom) return 0;
    return 2;
}

// How a graph-space corner (px, py) lands on the screen: scaled by (sx, sy), then moved by
// (dx, dy); with `clip`, each corner is clamped to `area` (left, top, right, bottom) and its
// texture coordinates follow by the distance over the scaled texture size.
struct Placement {
    float sx, sy, dx, dy;
    bool clip;
    float area[4];
};

int PiecesDraw(GRAPH_RECORD* graph, GRAPH_RECORD* blend, int trans, uint32_t wholePixel, const Placement& at) {
    if (!D3D9Api_DeviceExists() || !graph->orig) return -1;
    if (blend) return -1;  // blend-textured vertices are not drawn by this back end yet
    if (!D3D9GfxStateGet().sceneOpen) D3D9Gfx_SceneBegin();
    uint32_t flags = kD3D9DrawTextured | (trans ? kD3D9DrawTransparent : 0u) | wholePixel;
    if (graph->orig->desc[kDescAlpha]) flags |= kD3D9DrawGraphAlpha;
    if (graph->orig->desc[kDescKeyAlpha]) flags |= kD3D9DrawGraphAlphaTest;
    const uint32_t colour = D3D9DeviceStateGet().batch.diffuse;
    const GRAPH_DRAW_PIECE* pieces = GraphDrawPiecesGet(graph);
    constexpr int kOrder[6] = {0, 1, 2, 3, 2, 1};
    for (int i = 0; i < graph->drawPieceCount; ++i) {
        const GRAPH_DRAW_PIECE& p = pieces[i];
        D3D9Gfx_DrawSettingTextureSet(D3D9Gfx_PieceTextureGet(p.origPiece)->texture);
        if (D3D9Gfx_DrawPrepareNeeded(flags)) D3D9Gfx_DrawPrepare(flags);
        const float texelU = 1.0f / (float(p.origPiece->textureWidth) * at.sx);
        const float texelV = 1.0f / (float(p.origPiece->textureHeight) * at.sy);
        TexturedVertex c[4];
        for (int k = 0; k < 4; ++k) {
            const GRAPH_DRAW_VERTEX& v = p.vertices[k];
            c[k] = {v.x * at.sx + at.dx, v.y * at.sy + at.dy, 0.0f, 1.0f, colour, v.u, v.v};
            if (!at.clip) continue;
            const float x = std::clamp(c[k].x, at.area[0], at.area[2]);
            const float y = std::clamp(c[k].y, at.area[1], at.area[3]);
            c[k].u += (x - c[k].x) * texelU;
            c[k].v += (y - c[k].y) * texelV;
            c[k].x = x, c[k].y = y;
        }
        auto* out = static_cast<TexturedVertex*>(D3D9Gfx_VertexBatchAppend(6, D3DPT_TRIANGLELIST));
        if (!out) return -1;
        for (int k = 0; k < 6; ++k) out[k] = c[kOrder[k]];
    }
    return 0;
}

}  // namespace

int D3D9Gfx_GraphDraw(int x, int y, float xf, float yf, GRAPH_RECORD* graph, GRAPH_RECORD* blend, int trans,
                      int wholePixel) {
    if (!D3D9Api_DeviceExists()) return -1;
    const int relation = AreaRelation(x, y, x + graph->width, y + graph->height);
    if (relation == 0) return 0;
    const float* f = DrawSettingsGet().drawAreaF;
    // Pixel centres lie on whole coordinates: the corners go half a pixel up and left.
    const Placement at{1.0f, 1.0f, xf - 0.5f, yf - 0.5f, relation == 2, {f[0], f[1], f[2], f[3]}};
    return PiecesDraw(graph, blend, trans, wholePixel ? kD3D9DrawWholePixelAlphaTest : 0u, at);
}

int D3D9Gfx_GraphExtendDraw(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                            GRAPH_RECORD* graph, GRAPH_RECORD* blend, int trans, int wholePixel) {
    if (!D3D9Api_DeviceExists() || x1 == x2 || y1 == y2) return -1;
    const int relation = AreaRelation(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
    if (relation == 0) return 0;
    const float* f = DrawSettingsGet().drawAreaF;
    // Taken before any ordering: a reversed rectangle mirrors the image.
    const Placement at{(x2f - x1f) / graph->widthF,
                       (y2f - y1f) / graph->heightF,
                       x1f - 0.5f,
                       y1f - 0.5f,
                       relation == 2,
                       {f[0] - 0.5f, f[1] - 0.5f, f[2] - 0.5f, f[3] - 0.5f}};
    const bool whole = wholePixel && DrawSettingsGet().drawMode != 1;
    return PiecesDraw(graph, blend, trans, whole ? kD3D9DrawWholePixelAlphaTest : 0u, at);
}

}  // namespace MxLib
