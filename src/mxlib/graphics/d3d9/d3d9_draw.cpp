// Graph draws through the batch.
#include "mxlib/graphics/d3d9/d3d9_draw.h"

// After the layer's headers: <windows.h> defines some of their names as macros.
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

uint32_t GraphFlags(const GRAPH_RECORD* graph, int trans) {
    uint32_t flags = kD3D9DrawTextured | (trans ? kD3D9DrawTransparent : 0u);
    if (graph->orig->desc[kDescAlpha]) flags |= kD3D9DrawGraphAlpha;
    if (graph->orig->desc[kDescKeyAlpha]) flags |= kD3D9DrawGraphAlphaTest;
    return flags;
}

// Every draw piece as two triangles, its corners placed by `place` (graph coordinates to screen).
template <typename Place>
int PiecesDraw(GRAPH_RECORD* graph, GRAPH_RECORD* blend, int trans, Place place) {
    if (!D3D9Api_DeviceExists() || blend || !graph->orig) return -1;
    const uint32_t flags = GraphFlags(graph, trans);
    const GRAPH_DRAW_PIECE* pieces = GraphDrawPiecesGet(graph);
    // Pixel centres lie on whole coordinates: corners go half a pixel up and left.
    constexpr float kOffset = -0.5f;
    constexpr int kOrder[6] = {0, 1, 2, 3, 2, 1};
    for (int i = 0; i < graph->drawPieceCount; ++i) {
        const GRAPH_DRAW_PIECE& p = pieces[i];
        D3D9Gfx_DrawSettingTextureSet(D3D9Gfx_PieceTextureGet(p.origPiece)->texture);
        if (D3D9Gfx_DrawPrepareNeeded(flags)) D3D9Gfx_DrawPrepare(flags);
        D3D9Gfx_DiffuseColorRefresh();
        const uint32_t colour = D3D9DeviceStateGet().batch.diffuse;
        TexturedVertex c[4];
        for (int k = 0; k < 4; ++k) {
            const GRAPH_DRAW_VERTEX& v = p.vertices[k];
            float x = 0, y = 0;
            place(v.x, v.y, &x, &y);
            c[k] = {x + kOffset, y + kOffset, 0.0f, 1.0f, colour, v.u, v.v};
        }
        auto* at = static_cast<TexturedVertex*>(D3D9Gfx_VertexBatchAppend(6, D3DPT_TRIANGLELIST));
        if (!at) return -1;
        for (int k = 0; k < 6; ++k) at[k] = c[kOrder[k]];
    }
    return 0;
}

}  // namespace

int D3D9Gfx_GraphDraw(int x, int y, float xf, float yf, GRAPH_RECORD* graph, GRAPH_RECORD* blend, int trans,
                      int integerPosition) {
    const float left = integerPosition ? float(x) : xf, top = integerPosition ? float(y) : yf;
    return PiecesDraw(graph, blend, trans, [&](float px, float py, float* sx, float* sy) {
        *sx = px + left;
        *sy = py + top;
    });
}

int D3D9Gfx_GraphExtendDraw(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                            GRAPH_RECORD* graph, GRAPH_RECORD* blend, int trans, int integerPosition) {
    if (x1 == x2 || y1 == y2) return 0;
    const float left = integerPosition ? float(x1) : x1f, top = integerPosition ? float(y1) : y1f;
    const float right = integerPosition ? float(x2) : x2f, bottom = integerPosition ? float(y2) : y2f;
    // Taken before any ordering: a reversed rectangle mirrors the image.
    const float sx = (right - left) / graph->widthF, sy = (bottom - top) / graph->heightF;
    return PiecesDraw(graph, blend, trans, [&](float px, float py, float* x, float* y) {
        *x = left + px * sx;
        *y = top + py * sy;
    });
}

}  // namespace MxLib
