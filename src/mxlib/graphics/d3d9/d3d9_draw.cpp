// Graph draws through the batch.
#include "mxlib/graphics/d3d9/d3d9_draw.h"

#include <algorithm>
#include <cmath>

#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/rotate_map.h"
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
struct BlendVertex {
    float x, y, z, rhw;
    uint32_t colour, specular;
    float bu, bv, u, v;
};
static_assert(sizeof(TexturedVertex) == 28 && sizeof(BlendVertex) == 40, "the batch's textured layouts");

// A quad's corner: screen position, draw-texture and blend-texture coordinates.
struct Corner {
    float x, y, u, v, bu, bv;
};

// Top-left, top-right, bottom-left, bottom-right as two triangles; the second order turns both
// round for a quad whose corners run the other way.
constexpr int kOrderPositive[6] = {0, 1, 2, 3, 2, 1};
constexpr int kOrderNegative[6] = {0, 2, 1, 3, 1, 2};

// 0: the rectangle lies wholly outside the draw area; 1: wholly inside; 2: partly.
int AreaRelation(int left, int top, int right, int bottom) {
    const MX_RECT& a = DrawSettingsGet().drawArea;
    if (left >= a.left && right <= a.right && top >= a.top && bottom <= a.bottom) return 1;
    if (right <= a.left || left >= a.right || bottom <= a.top || top >= a.bottom) return 0;
    return 2;
}

float Cross(const Corner c[4]) {
    return (c[1].x - c[0].x) * (c[2].y - c[0].y) - (c[2].x - c[0].x) * (c[1].y - c[0].y);
}

// Six vertices of a quad in the layout of the batch's texture mode; false without a device, and
// for a piece without a texture (one a rebuild could not make), which draws nothing: the batch is
// untextured then, its slots too small for these vertices.
bool QuadAppend(const Corner c[4], const int order[6], uint32_t colour, float z) {
    const int mode = D3D9DeviceStateGet().batch.textureMode;
    if (mode == 0) return false;
    void* at = D3D9Gfx_VertexBatchAppend(6, D3DPT_TRIANGLELIST);
    if (!at) return false;
    if (mode == 2) {
        auto* v = static_cast<BlendVertex*>(at);
        for (int k = 0; k < 6; ++k) {
            const Corner& s = c[order[k]];
            v[k] = {s.x, s.y, z, 1.0f, colour, 0xFFFFFFFFu, s.bu, s.bv, s.u, s.v};
        }
    } else {
        auto* v = static_cast<TexturedVertex*>(at);
        for (int k = 0; k < 6; ++k) {
            const Corner& s = c[order[k]];
            v[k] = {s.x, s.y, z, 1.0f, colour, s.u, s.v};
        }
    }
    return true;
}

// One graph draw: the textures of its pieces and of the blend graph's, the draw settings
// prepared once, and quads of corners into the batch.
class GraphDrawRun {
public:
    GraphDrawRun(GRAPH_RECORD* graph, GRAPH_RECORD* blend) : graph_(graph), blend_(blend) {}

    // Opens the scene, binds the first piece's textures and prepares; false without a device or
    // a piece.
    bool Begin(uint32_t flags) {
        if (!D3D9Api_DeviceExists() || !graph_->orig || graph_->drawPieceCount < 1) return false;
        if (!D3D9GfxStateGet().sceneOpen) D3D9Gfx_SceneBegin();
        if (blend_) {
            // The front end knows blend graphs as wipes only: its border parameter and range.
            const DRAW_SETTINGS& s = DrawSettingsGet();
            const int values[2] = {s.blendBorderParam, s.blendBorderRange};
            D3D9Gfx_BlendGraphSet(blend_, 1, values);
        } else {
            D3D9Gfx_DrawSettingBlendTextureSet(nullptr, 0, 0);
        }
        Textures(0);
        if (D3D9Gfx_DrawPrepareNeeded(flags)) D3D9Gfx_DrawPrepare(flags);
        // The front end's brightness and blend parameter as they are now (cheaper than watching them).
        D3D9Gfx_DiffuseColorRefresh();
        colour_ = D3D9DeviceStateGet().batch.diffuse;
        z_ = DrawSettingsGet().depthValue2D;
        return true;
    }
    int Count() const { return graph_->drawPieceCount; }
    const GRAPH_DRAW_PIECE& Piece(int i) const { return GraphDrawPiecesGet(graph_)[i]; }
    // Piece i's textures before its quad; the stages are bound again only when one changed.
    void Enter(int i) {
        if (i == 0) return;
        Textures(i);
        D3D9Gfx_DrawStateApply(nullptr, 0, 1, 1);
    }
    // The blend texel under the graph point (px, py) of piece i.
    void BlendCoordinates(int i, float px, float py, Corner* c) const {
        const GRAPH_DRAW_PIECE* b = BlendPiece(i);
        if (!b) return;
        const GRAPH_ORIG_PIECE* o = b->origPiece;
        c->bu = (px - b->destXF + b->sourceXF) / float(o->textureWidth);
        c->bv = (py - b->destYF + b->sourceYF) / float(o->textureHeight);
    }
    // Texels of the blend piece of piece i per graph pixel, across and down (0 without one).
    void BlendTexelSize(int i, float* across, float* down) const {
        const GRAPH_DRAW_PIECE* b = BlendPiece(i);
        *across = b ? 1.0f / float(b->origPiece->textureWidth) : 0.0f;
        *down = b ? 1.0f / float(b->origPiece->textureHeight) : 0.0f;
    }
    void Quad(const Corner c[4], const int order[6]) const { QuadAppend(c, order, colour_, z_); }

private:
    const GRAPH_DRAW_PIECE* BlendPiece(int i) const {
        if (!blend_ || blend_->drawPieceCount < 1) return nullptr;
        // A blend graph cut as the graph is follows it piece by piece; else its first piece serves.
        return &GraphDrawPiecesGet(blend_)[blend_->drawPieceCount == graph_->drawPieceCount ? i : 0];
    }
    void Textures(int i) {
        D3D9Gfx_DrawSettingTextureSet(D3D9Gfx_PieceDrawTextureGet(Piece(i).origPiece));
        if (const GRAPH_DRAW_PIECE* b = BlendPiece(i))
            D3D9Gfx_DrawSettingBlendTextureSet(D3D9Gfx_PieceDrawTextureGet(b->origPiece), b->origPiece->textureWidth,
                                               b->origPiece->textureHeight);
    }

    GRAPH_RECORD* graph_;
    GRAPH_RECORD* blend_;
    uint32_t colour_ = 0;
    float z_ = 0.0f;
};

// How a graph-space corner (px, py) lands on the screen: scaled by (sx, sy), then moved by
// (dx, dy); with `clip`, each corner is clamped to `area` (left, top, right, bottom) and its
// texture coordinates follow by the distance over the scaled texel size.
struct Placement {
    float sx, sy, dx, dy;
    bool clip;
    float area[4];
};

int UprightDraw(GRAPH_RECORD* graph, GRAPH_RECORD* blend, int trans, uint32_t wholePixel, const Placement& at) {
    GraphDrawRun run(graph, blend);
    if (!run.Begin(D3D9Gfx_GraphDrawFlags(graph, trans, wholePixel))) return -1;
    for (int i = 0; i < run.Count(); ++i) {
        run.Enter(i);
        const GRAPH_DRAW_PIECE& p = run.Piece(i);
        const float texelU = 1.0f / (float(p.origPiece->textureWidth) * at.sx);
        const float texelV = 1.0f / (float(p.origPiece->textureHeight) * at.sy);
        float blendU, blendV;
        run.BlendTexelSize(i, &blendU, &blendV);
        blendU /= at.sx, blendV /= at.sy;
        Corner c[4];
        for (int k = 0; k < 4; ++k) {
            const GRAPH_DRAW_VERTEX& v = p.vertices[k];
            c[k] = {v.x * at.sx + at.dx, v.y * at.sy + at.dy, v.u, v.v, 0.0f, 0.0f};
            run.BlendCoordinates(i, v.x, v.y, &c[k]);
            if (!at.clip) continue;
            const float x = std::clamp(c[k].x, at.area[0], at.area[2]);
            const float y = std::clamp(c[k].y, at.area[1], at.area[3]);
            c[k].u += (x - c[k].x) * texelU, c[k].bu += (x - c[k].x) * blendU;
            c[k].v += (y - c[k].y) * texelV, c[k].bv += (y - c[k].y) * blendV;
            c[k].x = x, c[k].y = y;
        }
        run.Quad(c, kOrderPositive);
    }
    return 0;
}

TexturedVertex g_grid[64];  // the grid of a quadrangle that is no parallelogram, reused by every draw

}  // namespace

uint32_t D3D9Gfx_GraphDrawFlags(const GRAPH_RECORD* graph, int trans, uint32_t extra) {
    uint32_t flags = kD3D9DrawTextured | (trans ? kD3D9DrawTransparent : 0u) | extra;
    if (graph->orig->desc[kDescAlpha]) flags |= kD3D9DrawGraphAlpha;
    if (graph->orig->desc[kDescKeyAlpha]) flags |= kD3D9DrawGraphAlphaTest;
    return flags;
}

int D3D9Gfx_GraphDraw(int x, int y, float xf, float yf, GRAPH_RECORD* graph, GRAPH_RECORD* blend, int trans,
                      int wholePixel) {
    if (!D3D9Api_DeviceExists()) return -1;
    const int relation = AreaRelation(x, y, x + graph->width, y + graph->height);
    if (relation == 0) return 0;
    const float* f = DrawSettingsGet().drawAreaF;
    // Pixel centres lie on whole coordinates: the corners go half a pixel up and left.
    const Placement at{1.0f, 1.0f, xf - 0.5f, yf - 0.5f, relation == 2, {f[0], f[1], f[2], f[3]}};
    return UprightDraw(graph, blend, trans, wholePixel ? kD3D9DrawWholePixelAlphaTest : 0u, at);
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
    return UprightDraw(graph, blend, trans, whole ? kD3D9DrawWholePixelAlphaTest : 0u, at);
}

int D3D9Gfx_GraphModifyDraw(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, GRAPH_RECORD* graph,
                            GRAPH_RECORD* blend, int trans, int flag) {
    if (x1 == x3 && x2 == x4 && y1 == y2 && y3 == y4)
        return D3D9Gfx_GraphExtendDraw(x1, y1, x4, y4, float(x1), float(y1), float(x4), float(y4), graph, blend, trans,
                                       1);
    if (!blend)
        return D3D9Gfx_GraphModifyDrawF(float(x1) - 0.5f, float(y1) - 0.5f, float(x2) - 0.5f, float(y2) - 0.5f,
                                        float(x3) - 0.5f, float(y3) - 0.5f, float(x4) - 0.5f, float(y4) - 0.5f, graph,
                                        blend, trans, flag);
    if (!D3D9Api_DeviceExists()) return -1;
    D3D9Gfx_VertexBatchFlush(0);
    D3D9Gfx_PendingModelDrawFlush();
    GraphDrawRun run(graph, blend);
    if (!run.Begin(D3D9Gfx_GraphDrawFlags(graph, trans, kD3D9DrawWholePixelAlphaTest))) return -1;
    // Two triangles split along the graph's top-right to bottom-left diagonal: the upper one
    // hangs from corner 1, the lower one from corner 4.
    const float w = graph->widthF, h = graph->heightF;
    auto place = [&](float gx, float gy, bool upper, Corner* c) {
        if (upper) {
            c->x = float(x1) - 0.5f + gx * float(x2 - x1) / w + gy * float(x3 - x1) / h;
            c->y = float(y1) - 0.5f + gx * float(y2 - y1) / w + gy * float(y3 - y1) / h;
        } else {
            c->x = float(x4) - 0.5f + (gx - w) * float(x4 - x3) / w + (gy - h) * float(x4 - x2) / h;
            c->y = float(y4) - 0.5f + (gx - w) * float(y4 - y3) / w + (gy - h) * float(y4 - y2) / h;
        }
    };
    for (int i = 0; i < run.Count(); ++i) {
        run.Enter(i);
        const GRAPH_DRAW_PIECE& p = run.Piece(i);
        Corner c[4];
        for (int k = 0; k < 4; ++k) {
            const GRAPH_DRAW_VERTEX& v = p.vertices[k];
            c[k] = {0.0f, 0.0f, v.u, v.v, 0.0f, 0.0f};
            place(v.x, v.y, p.cornerAbove[k] != 0, &c[k]);
            run.BlendCoordinates(i, v.x, v.y, &c[k]);
        }
        run.Quad(c, Cross(c) > 0.0f ? kOrderPositive : kOrderNegative);
    }
    return 0;
}

int D3D9Gfx_GraphModifyDrawF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                             GRAPH_RECORD* graph, GRAPH_RECORD* blend, int trans, int flag) {
    if (!D3D9Api_DeviceExists()) return -1;
    if (blend)
        return D3D9Gfx_GraphModifyDraw(int(x1), int(y1), int(x2), int(y2), int(x3), int(y3), int(x4), int(y4), graph,
                                       blend, trans, flag);
    GraphDrawRun run(graph, nullptr);
    if (!run.Begin(D3D9Gfx_GraphDrawFlags(graph, trans, 0))) return -1;
    if (run.Count() == 1) {
        D3D9Gfx_TextureModifyDraw(x1, y1, x2, y2, x3, y3, x4, y4, &run.Piece(0));
        return 0;
    }
    // Each piece's corners where the bilinear map of the four corners puts them.
    const float w = graph->widthF, h = graph->heightF;
    for (int i = 0; i < run.Count(); ++i) {
        const GRAPH_DRAW_PIECE& p = run.Piece(i);
        float px[4], py[4];
        for (int k = 0; k < 4; ++k) {
            const float t = p.vertices[k].y / h, s = p.vertices[k].x / w;
            const float lx = x1 + t * (x3 - x1), ly = y1 + t * (y3 - y1);
            const float rx = x2 + t * (x4 - x2), ry = y2 + t * (y4 - y2);
            px[k] = lx + s * (rx - lx), py[k] = ly + s * (ry - ly);
        }
        D3D9Gfx_TextureModifyDraw(px[0], py[0], px[1], py[1], px[2], py[2], px[3], py[3], &p);
    }
    return 0;
}

namespace {

// Every piece of the graph at the corners `place` gives it.
int RotatedDraw(GraphDrawRun& run, const RotatePlacement& place) {
    for (int i = 0; i < run.Count(); ++i) {
        run.Enter(i);
        const GRAPH_DRAW_PIECE& p = run.Piece(i);
        float px[4], py[4], x[4], y[4];
        for (int k = 0; k < 4; ++k) px[k] = p.vertices[k].x, py[k] = p.vertices[k].y;
        place.Corners(px, py, run.Count() == 1, x, y);
        Corner c[4];
        for (int k = 0; k < 4; ++k) {
            c[k] = {x[k], y[k], p.vertices[k].u, p.vertices[k].v, 0.0f, 0.0f};
            run.BlendCoordinates(i, px[k], py[k], &c[k]);
        }
        run.Quad(c, kOrderPositive);
    }
    return 0;
}

}  // namespace

int D3D9Gfx_GraphRotateDraw(int x, int y, float cx, float cy, double scale, double angle, GRAPH_RECORD* graph,
                            GRAPH_RECORD* blend, int trans, int turnX, int turnY, int flag) {
    (void)flag;
    if (!D3D9Api_DeviceExists() || scale == 0.0) return -1;
    GraphDrawRun run(graph, blend);
    if (!run.Begin(D3D9Gfx_GraphDrawFlags(graph, trans, 0))) return -1;
    return RotatedDraw(run, D3D9RotatePlacement(x, y, cx, cy, graph->width, graph->height, graph->widthF,
                                                graph->heightF, scale, angle, turnX, turnY,
                                                DrawSettingsGet().drawMode));
}

int D3D9Gfx_GraphRotateFastDraw(int x, int y, float cx, float cy, float scale, float angle, GRAPH_RECORD* graph,
                                GRAPH_RECORD* blend, int trans, int turnX, int turnY) {
    (void)x, (void)y;
    if (!D3D9Api_DeviceExists() || scale == 0.0f) return -1;
    GraphDrawRun run(graph, blend);
    if (!run.Begin(D3D9Gfx_GraphDrawFlags(graph, trans, 0))) return -1;
    return RotatedDraw(run,
                       D3D9RotateFastPlacement(cx, cy, graph->widthF, graph->heightF, scale, angle, turnX, turnY));
}

void D3D9Gfx_TextureModifyDraw(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                               const GRAPH_DRAW_PIECE* piece) {
    IDirect3DBaseTexture9* texture = D3D9Gfx_PieceDrawTextureGet(piece->origPiece);
    if (!texture) return;  // a piece without its texture (a rebuild could not make it) draws nothing
    D3D9Gfx_DrawSettingTextureSet(texture);
    D3D9Gfx_DrawStateApply(nullptr, 0, 1, 1);
    const uint32_t colour = D3D9DeviceStateGet().batch.diffuse;
    const float z = DrawSettingsGet().depthValue2D;
    const GRAPH_DRAW_VERTEX* v = piece->vertices;
    const bool parallelogram = std::fabs((x2 - x1) - (x4 - x3)) < 1.0f && std::fabs((y2 - y1) - (y4 - y3)) < 1.0f &&
                               std::fabs((x3 - x1) - (x4 - x2)) < 1.0f && std::fabs((y3 - y1) - (y4 - y2)) < 1.0f;
    if (!parallelogram) {
        // The grid's texture coordinates stay a thousandth of a pixel inside the piece, except
        // at the texture's own edges.
        const float du = 0.001f * (v[3].u - v[0].u) / (v[3].x - v[0].x);
        const float dv = 0.001f * (v[3].v - v[0].v) / (v[3].y - v[0].y);
        const float us = v[0].u < 0.000001f ? v[0].u : v[0].u + du;
        const float ue = v[3].u > 0.99999f ? v[3].u : v[3].u - du;
        const float vs = v[0].v < 0.000001f ? v[0].v : v[0].v + dv;
        const float ve = v[3].v > 0.99999f ? v[3].v : v[3].v - dv;
        float lx = x1, ly = y1, rx = x2, ry = y2, tv = vs;
        for (int r = 0; r < 8; ++r) {
            float x = lx, y = ly, tu = us;
            for (int c = 0; c < 8; ++c) {
                g_grid[r * 8 + c] = {x, y, z, 1.0f, colour, tu, tv};
                x += (rx - lx) / 7.0f, y += (ry - ly) / 7.0f, tu += (ue - us) / 7.0f;
            }
            lx += (x3 - x1) / 7.0f, ly += (y3 - y1) / 7.0f;
            rx += (x4 - x2) / 7.0f, ry += (y4 - y2) / 7.0f;
            tv += (ve - vs) / 7.0f;
        }
        D3D9Gfx_StripIndexDraw(g_grid, 8, 8);
        return;
    }
    // A sixteenth of a texel in from each edge, so the neighbouring texels stay out.
    const float inU = 0.0625f / float(piece->origPiece->textureWidth);
    const float inV = 0.0625f / float(piece->origPiece->textureHeight);
    const float left = v[0].u + inU, right = v[1].u - inU, top = v[0].v + inV, bottom = v[2].v - inV;
    const Corner c[4] = {{x1, y1, left, top, 0, 0},
                         {x2, y2, right, top, 0, 0},
                         {x3, y3, left, bottom, 0, 0},
                         {x4, y4, right, bottom, 0, 0}};
    const float first = Cross(c);
    const float second = (c[2].x - c[3].x) * (c[1].y - c[3].y) - (c[1].x - c[3].x) * (c[2].y - c[3].y);
    QuadAppend(c, first <= 0.0f && second <= 0.0f ? kOrderNegative : kOrderPositive, colour, z);
}

int D3D9Gfx_StripIndexDraw(const void* gridVertices, int columns, int rows) {
    constexpr int kIndexMax = 1000;
    if (!D3D9Api_DeviceExists()) return 0;
    // Each row pair must fit one index list, and every vertex a 16-bit index.
    if (columns < 2 || rows < 2 || 2 * (columns + 1) > kIndexMax || int64_t(columns) * rows > 65536) return -1;
    D3D9Gfx_VertexBatchFlush(0);
    D3D9Gfx_PendingModelDrawFlush();
    uint16_t list[kIndexMax];
    int n = 0;
    auto draw = [&] {
        if (n >= 3) {
            D3D9Gfx_VertexInputSelect(2);
            D3D9Api_DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, UINT(columns * rows), UINT(n - 2), list,
                                           D3DFMT_INDEX16, gridVertices, sizeof(TexturedVertex));
            ++GraphicsStateGet().drawCallCount;
        }
        n = 0;
    };
    for (int r = 0; r + 1 < rows; ++r) {
        if (n + 2 * (columns + 1) > kIndexMax) {
            draw();
        } else if (n > 0) {
            list[n++] = uint16_t((r + 1) * columns);  // a degenerate joint to the next row pair
        }
        for (int c = 0; c < columns; ++c) {
            list[n++] = uint16_t((r + 1) * columns + c);
            list[n++] = uint16_t(r * columns + c);
        }
        if (r + 2 < rows) {
            list[n] = list[n - 1];
            ++n;
        }
    }
    draw();
    return 0;
}

int D3D9Gfx_QuadrangleGraphDrawF(const GRAPH_QUAD_LIST* list, GRAPH_RECORD* graph, GRAPH_RECORD* blend) {
    if (!D3D9Api_DeviceExists() || graph->drawPieceCount != 1) return -1;
    GraphDrawRun run(graph, blend);
    if (!run.Begin(D3D9Gfx_GraphDrawFlags(graph, list->trans, 0))) return -1;
    const GRAPH_DRAW_PIECE& p = run.Piece(0);
    const float texW = float(p.origPiece->textureWidth), texH = float(p.origPiece->textureHeight);
    for (int q = 0; q < list->count; ++q) {
        const float* f = list->vertices + size_t(q) * 16;
        Corner c[4];
        for (int k = 0; k < 4; ++k) {
            c[k] = {f[k * 4], f[k * 4 + 1], f[k * 4 + 2], f[k * 4 + 3], 0.0f, 0.0f};
            // The blend texel under the graph texel the corner shows.
            run.BlendCoordinates(0, c[k].u * texW - p.sourceXF + p.destXF, c[k].v * texH - p.sourceYF + p.destYF,
                                 &c[k]);
        }
        run.Quad(c, kOrderPositive);
    }
    return 0;
}

}  // namespace MxLib
